// The student window's search, tabs, home feed, reading sheet and top readers.

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "Vevuvez/Model/OwnStore.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

namespace {

std::string notFoundText() { return tr("We couldn't find that ID. Check it and try again, or ask a librarian."); }

// Finds the row whose title key equals the given one and hands back a copy, so the result stays
// usable after the rows are replaced. The first match wins; no match gives nullopt, which callers
// take as "look further" or "no longer there".
std::optional<BookListing> sameTitle(const std::vector<BookListing>& rows, const std::string& key) {
    for (const auto& row : rows)
        if (row.book.titleKey() == key) return row;
    return std::nullopt;
}

}  // namespace

std::string title(KioskAction action) {
    switch (action) {
        case KioskAction::borrow:
            return tr("Borrow");
        case KioskAction::giveBack:
            return tr("Give back");
        case KioskAction::reserve:
            return tr("Reserve");
    }
    // Reached only by a value that none of the cases names; it gets an empty label.
    return {};
}

// Everything starts from the store given here. Without one the model still builds, since the reads
// test for a null store and fall back to default settings, no rows and an empty feed. A store over
// a server makes the final reload a background one, so the rows may arrive after construction.
KioskModel::KioskModel(std::shared_ptr<LibraryStore> given) : store(std::move(given)) {
    cancelPendingCoverFetches = [] { CoverCache::cancelPendingFetches(); };
    if (store) logoData = store->schoolLogo();
    reload();
}

void KioskModel::reload() {
    // Over a server on a worker, so a search typed or a tab changed never waits for it here.
    if (store && store->isRemote()) return readInBackground();
    read(false);
}

// Reads everything on the calling thread, in an order that matters: the settings come first
// because they decide whether a book of the week is asked for. Counting readsAsked_ up makes a
// background read still under way drop its answer instead of overwriting this newer one.
void KioskModel::read(bool feedInBackground) {
    ++readsAsked_;
    reloads = reloads.peek() + 1;
    stale_ = false;
    settings = store ? readOrEmpty([&] { return store->settings(); }) : LibrarySettings{};
    const LibrarySettings& current = settings.peek();
    schoolName = current.schoolName;
    listings = store
                   ? readOrEmpty([&] { return store->listings(search.peek(), onShelfOnly.peek(), true, listingLimit); })
                   : std::vector<BookListing>{};
    if (store && current.bookOfTheWeek != BookOfTheWeekMode::off)
        featured = readOrEmpty([&] { return store->bookOfTheWeek(now()); });
    else
        featured = std::nullopt;
    // The feed is read only while the home tab shows; select(StudentTab) loads it when the pupil
    // comes back to that tab.
    if (tab.peek() == StudentTab::home) feedInBackground ? loadFeedInBackground() : loadFeed();
    // Keeps an open title in step with the fresh rows. The key is copied out before selected is
    // assigned, because open refers into the value being replaced. A title found neither in the
    // rows nor by its own search leaves selected empty.
    if (const auto& open = selected.peek()) {
        const std::string key = open->book.titleKey();
        std::optional<BookListing> fresh = sameTitle(listings.peek(), key);
        // Beyond the rows shown: searched for by its title, on the shelf or not, every row.
        if (!fresh && store)
            fresh = sameTitle(readOrEmpty([&] { return store->listings(open->book.title, false, true); }), key);
        selected = std::move(fresh);
    }
}

// An open window reads again at once. A closed one takes over only the settings and school name
// and is marked stale, so the costlier rows and feed wait for windowAppeared.
void KioskModel::refresh() {
    if (windowOpen_ && store && store->isRemote()) {
        readInBackground();
        return;
    }
    if (windowOpen_) {
        reload();
        return;
    }
    stale_ = true;
    settings = store ? readOrEmpty([&] { return store->settings(); }) : LibrarySettings{};
    schoolName = settings.peek().schoolName;
}

// Takes what the read needs from the model here, lets a worker read through a store of its own,
// and writes the answer back in the second function. Without a worker store it reads on the
// calling thread instead.
void KioskModel::readInBackground() {
    std::shared_ptr<LibraryStore> own = storeForWorker();
    if (!own) return read(false);
    reloads = reloads.peek() + 1;
    stale_ = false;
    // The settings are the store's as last fetched: they ask the server nothing.
    settings = readOrEmpty([&] { return store->settings(); });
    schoolName = settings.peek().schoolName;
    // Each read carries its number. If reads 5 and 6 are both under way, the answer to 5 finds
    // readsAsked_ at 6 and is dropped, whichever comes back first.
    const int64_t asked = ++readsAsked_;
    const bool home = tab.peek() == StudentTab::home;
    // The feed has a count of its own, as it can also be loaded alone. Zero means this read brings
    // no feed. If a separate feed load starts meanwhile, the rows of this read are still taken but
    // its feed is not.
    const int64_t feedAsked = home ? ++feedAsked_ : 0;
    const std::optional<BookListing> open = selected.peek();
    // Carries the whole answer from the worker. The first function captures no model pointer and
    // fills only this, so the model's fields are written in the second function alone.
    struct Read {
        std::vector<BookListing> listings;
        std::optional<BookOfTheWeek> featured;
        HomeFeed feed = HomeFeed::empty();
        std::optional<BookListing> selected;
    };
    ui::runInBackground<Read>(
        [own, search = search.peek(), shelf = onShelfOnly.peek(),
         featuring = settings.peek().bookOfTheWeek != BookOfTheWeekMode::off, home, pupil = homeStudentID.peek(), open,
         at = now()] {
            Read read;
            read.listings = readOrEmpty([&] { return own->listings(search, shelf, true, listingLimit); });
            if (featuring) read.featured = readOrEmpty([&] { return own->bookOfTheWeek(at); });
            if (home) read.feed = readOrEmpty([&] { return own->homeFeed(pupil, at, LibraryStore::homeFeedLimit); });
            // The open title is looked for among the rows just read, and only if it isn't there by
            // a second search on its title, without the shelf filter or the row limit.
            if (open) {
                const std::string key = open->book.titleKey();
                read.selected = sameTitle(read.listings, key);
                if (!read.selected)
                    read.selected =
                        sameTitle(readOrEmpty([&] { return own->listings(open->book.title, false, true); }), key);
            }
            return read;
        },
        [this, alive = std::weak_ptr<int>(alive_), asked, feedAsked, open,
         forStore = std::weak_ptr<LibraryStore>(store)](Read read) {
            // The alive test must stay first: once the model is gone, reading store would touch
            // freed memory. The second test drops an answer from a library that has since been
            // replaced.
            if (alive.expired() || forStore.lock() != store) return;
            // A search, a tab or a read since has the last word.
            if (asked != readsAsked_) return;
            listings = std::move(read.listings);
            featured = std::move(read.featured);
            if (feedAsked && feedAsked == feedAsked_) {
                feedReading = false;
                feed = std::move(read.feed);
            }
            const std::optional<BookListing>& shown = selected.peek();
            // Taken only if the same title is still open. If the pupil closed the details or
            // opened another title while the worker read, the answer neither reopens the old one
            // nor replaces the new one.
            if (open && shown && shown->book.titleKey() == open->book.titleKey()) selected = std::move(read.selected);
        });
}

// With the window open, a change that affects what is read leads to a reload, which fetches the
// settings from the store itself. In the other cases the given settings are taken over directly.
void KioskModel::settingsChanged(const LibrarySettings& current) {
    if (changesWhatIsRead(settings.peek(), current) && windowOpen_) {
        reload();
        return;
    }
    // Must come before the assignment below, after which the old and new settings would be equal
    // and no change could be seen.
    if (changesWhatIsRead(settings.peek(), current)) stale_ = true;
    settings = current;
    schoolName = current.schoolName;
}

// Copies the new settings, puts the old value back in each field named below, and compares. A
// change of loanDays from 14 to 21 is undone in the copy and gives false; a change of
// readingJourney stays and gives true. A setting that isn't named here therefore counts as a
// change that needs a read.
bool KioskModel::changesWhatIsRead(const LibrarySettings& before, const LibrarySettings& after) {
    // Everything but what only staff see, which the window never shows or reads through: the
    // language and region (shelf names, dates) and the reading programme's choices still count.
    LibrarySettings shown = after;
    // Takes a pointer to member, so one helper serves fields of differing types.
    auto keep = [&](auto member) { shown.*member = before.*member; };
    using S = LibrarySettings;
    keep(&S::loanDays), keep(&S::maxLoansPerStudent), keep(&S::onlineBookLookup), keep(&S::askToAddMissingBooks);
    keep(&S::familyLinks), keep(&S::familyBaseURL), keep(&S::remindParents), keep(&S::holidaysJSON);
    keep(&S::studentSyncSource), keep(&S::wondeSchoolID), keep(&S::wondeRegion), keep(&S::wondeIDField);
    keep(&S::wondeLegalNames), keep(&S::wondeIncludeEmails), keep(&S::cleverIDField), keep(&S::oneRosterBaseURL);
    keep(&S::oneRosterTokenURL), keep(&S::oneRosterClientID), keep(&S::oneRosterIDField);
    keep(&S::oneRosterHomerooms), keep(&S::syncAutomatically), keep(&S::syncIntervalHours);
    // The school name can be left out of the comparison because settingsChanged copies it into
    // schoolName without a read.
    keep(&S::syncReturnsBooks), keep(&S::syncLocksFields), keep(&S::schoolName), keep(&S::schoolColour);
    keep(&S::onboardingDone), keep(&S::soundsEnabled), keep(&S::soundVolume), keep(&S::backupsEnabled);
    keep(&S::backupFolder), keep(&S::backupIntervalHours), keep(&S::backupKeepDays), keep(&S::reservationHoldDays);
    keep(&S::studentIDPrefix), keep(&S::studentIDDigits), keep(&S::studentIDStart), keep(&S::finesEnabled);
    keep(&S::finePerDay), keep(&S::fineGraceDays), keep(&S::fineMaxPerLoan), keep(&S::fineBlockAt);
    keep(&S::currencySymbol), keep(&S::receiptsAuto), keep(&S::receiptSize), keep(&S::receiptPrinter);
    keep(&S::receiptFooter), keep(&S::remindersAuto), keep(&S::smtpHost), keep(&S::smtpPort);
    keep(&S::smtpSecurity), keep(&S::smtpUser), keep(&S::fromName), keep(&S::fromAddress);
    keep(&S::remindDueSoonDays), keep(&S::remindOverdueAfterDays), keep(&S::remindOverdueEveryDays);
    keep(&S::remindTeachers), keep(&S::remindReservations), keep(&S::remindFromHour), keep(&S::summaryAuto);
    keep(&S::summaryDates), keep(&S::summaryNote), keep(&S::dueSoonSubject), keep(&S::dueSoonBody);
    keep(&S::overdueSubject), keep(&S::overdueBody), keep(&S::readySubject), keep(&S::readyBody);
    return !(shown == before);
}

// Marks the model stale so that windowAppeared reads everything and not just the feed. It has to
// be called before windowAppeared, which sets windowOpen_ and so turns this into a no-op.
void KioskModel::opening() {
    if (!windowOpen_) stale_ = true;
}

void KioskModel::windowAppeared() {
    windowOpen_ = true;
    // Over a server everything is read on a worker, so a stalled server never holds the desk.
    if (store && store->isRemote()) {
        stale_ ? readInBackground() : loadFeedInBackground();
        return;
    }
    // A window that missed changes while closed (every first opening) reads everything, its feed
    // on a worker; one that missed nothing still shows a fresh feed.
    if (stale_)
        read(true);
    else
        loadFeed();
}

// From here on refresh and settingsChanged no longer read rows; they mark the model stale where
// needed.
void KioskModel::windowClosed() { windowOpen_ = false; }

void KioskModel::languageChanged() { languageRevision = languageRevision.peek() + 1; }

void KioskModel::loadFeed() {
    if (store && store->isRemote()) return loadFeedInBackground();
    loadFeedHere();
}

// Counting feedAsked_ up drops a feed still being read by a worker. That dropped answer never
// clears feedReading, so it is cleared here.
void KioskModel::loadFeedHere() {
    ++feedAsked_;
    feedReading = false;
    feed = store
               ? readOrEmpty([&] { return store->homeFeed(homeStudentID.peek(), now(), LibraryStore::homeFeedLimit); })
               : HomeFeed::empty();
}

void KioskModel::loadFeedInBackground() {
    std::shared_ptr<LibraryStore> own = storeForWorker();
    // Calls loadFeedHere and not loadFeed: for a server's store loadFeed would come straight back
    // here, and with no worker store to be had the two would call each other without end.
    if (!own) return loadFeedHere();
    const int64_t asked = ++feedAsked_;
    feedReading = true;
    std::weak_ptr<int> alive = alive_;
    ui::runInBackground<HomeFeed>(
        [own, pupil = homeStudentID.peek(), at = now()] {
            return readOrEmpty([&] { return own->homeFeed(pupil, at, LibraryStore::homeFeedLimit); });
        },
        [this, alive, asked, own, forStore = std::weak_ptr<LibraryStore>(store)](HomeFeed read) {
            // The order of these tests matters. A reader of a replaced library is not kept, while
            // an overtaken read of the current one still hands its reader back before its feed is
            // dropped.
            if (alive.expired() || forStore.lock() != store) return;
            // Back for the next read; one used meanwhile was opened afresh.
            if (!own->isRemote() && !feedReader_ && feedReaderFor_.lock() == store) feedReader_ = own;
            // A later read, or another library, has the last word.
            if (asked != feedAsked_) return;
            feedReading = false;
            feed = std::move(read);
        });
}

// Gives a worker a store apart from the model's own. Null, whether for no store, an unfamiliar
// kind of server connection or an exception, tells the caller to read on its own thread.
std::shared_ptr<LibraryStore> KioskModel::storeForWorker() {
    if (!store) return nullptr;
    try {
        // A server's store is made afresh, with the sign-in of the moment, from what this one
        // knows of the server, so making it asks the server nothing.
        if (store->isRemote()) {
            auto backend = std::dynamic_pointer_cast<HTTPRemoteBackend>(store->remote());
            if (!backend) return nullptr;
            // With the connection's own limit, as the desk's workers have.
            auto own = std::make_shared<HTTPRemoteBackend>(backend->baseURL(), backend->token());
            own->setTimeout(backend->timeout());
            return std::make_shared<LibraryStore>(own, store->remoteCache());
        }
        // The kept reader belongs to one library. When the store has been replaced, the old reader
        // is let go before a new one is opened.
        if (feedReaderFor_.lock() != store) {
            feedReader_ = nullptr;
            feedReaderFor_ = store;
        }
        // The worker holds it alone until its answer is back.
        if (!feedReader_) return store->openReader();
        // Taking the reader out leaves null behind, so a second read that starts before the first
        // is back opens another reader and the two never share one.
        return std::exchange(feedReader_, nullptr);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Home and search are there under any settings. Reading appears if either the journey or pupils'
// requests are on, so switching one off need not remove the tab.
std::vector<std::pair<StudentTab, std::string>> KioskModel::tabs() const {
    const LibrarySettings& current = settings.get();
    std::vector<std::pair<StudentTab, std::string>> out{{StudentTab::home, tr("Home")},
                                                        {StudentTab::search, tr("Search")}};
    if (current.readingJourney || current.studentRequests) out.emplace_back(StudentTab::reading, tr("Reading"));
    if (showsLeaderboards(current)) out.emplace_back(StudentTab::leaders, tr("Top readers"));
    return out;
}

// Choosing the tab already showing still runs its case: home loads a fresh feed and reading starts
// with an empty sheet. Only a real change cancels the pending cover fetches.
void KioskModel::select(StudentTab newTab) {
    const bool changed = tab.peek() != newTab;
    tab = newTab;
    if (changed) cancelPendingCoverFetches();
    switch (newTab) {
        case StudentTab::home:
            loadFeed();
            break;
        case StudentTab::search:
            break;
        case StudentTab::reading:
            openReading();
            break;
        case StudentTab::leaders:
            openLeaders();
            break;
    }
}

// Starts the details at their first step with no code typed, so nothing entered for an earlier
// title carries over.
void KioskModel::select(BookListing listing) {
    step = KioskStep::details();
    studentCode = std::string();
    if (store && store->isRemote()) {
        // Shown at once; the worker's read brings its fresh counts.
        selected = std::move(listing);
        // Must follow the assignment to selected, because the read notes the open title as it
        // starts and looks up fresh counts for that one.
        readInBackground();
        return;
    }
    reload();
    std::optional<BookListing> fresh = sameTitle(listings.peek(), listing.book.titleKey());
    // A title beyond the rows just read isn't found among them, so the listing that was passed in
    // is shown as it is.
    selected = fresh ? std::move(*fresh) : std::move(listing);
}

// The selection is cleared before the reload, so the read has no open title to look up and bring
// back.
void KioskModel::closeDetails() {
    selected = std::nullopt;
    step = KioskStep::details();
    studentCode = std::string();
    ratingFor = std::nullopt;
    rated = false;
    reload();
}

// What the pupils' web pages offer for the title, in their order.
std::vector<KioskAction> KioskModel::actions(const BookListing& listing) const {
    // The cast in the loop below carries an action across by number alone. Renumbering either
    // enumeration stops the build here, where otherwise a pupil could be offered "Reserve" in
    // place of "Borrow".
    static_assert(int(KioskAction::borrow) == int(web::KidAction::borrow) &&
                  int(KioskAction::giveBack) == int(web::KidAction::giveBack) &&
                  int(KioskAction::reserve) == int(web::KidAction::reserve));
    std::vector<KioskAction> out;
    for (web::KidAction action : web::allowedKidActions(listing, settings.get())) out.push_back(KioskAction(action));
    return out;
}

// A pupil who has left is treated like an unknown code, so callers show the same message for both.
// It reads through the store it is handed, not the model's own.
std::optional<Student> KioskModel::activePupil(LibraryStore& on, const std::string& code) {
    std::optional<Student> found = readOrEmpty([&] { return on.studentScanned(code); });
    if (found && found->hasLeft()) return std::nullopt;
    return found;
}

// A blank code or a missing store does nothing. The outer function handed to forPupil does the
// lookup, and the function it returns writes the result into the model; code is captured by value
// because homeCode is emptied before the lookup.
void KioskModel::identifyHome() {
    const std::string code = text::trimmed(homeCode.peek());
    if (code.empty() || !store) return;
    homeCode = std::string();
    forPupil(PupilRoad::identifyHome, [this, code](LibraryStore& on) -> PupilApply {
        return [this, pupil = activePupil(on, code)] {
            if (pupil) {
                homeStudentID = pupil->id;
                homeProblem = std::string();
            } else {
                homeProblem = notFoundText();
            }
            loadFeed();
        };
    });
}

// Clears the pupil and the typed code, so each opening needs a new identification. Unlike
// closeReading, it leaves askTitle and askAuthors as they are.
void KioskModel::openReading() {
    readingOpen = true;
    readingCode = std::string();
    readingProblem = std::string();
    askNote = std::string();
    readingStudent = std::nullopt;
}

void KioskModel::closeReading() {
    readingOpen = false;
    readingStudent = std::nullopt;
    readingJourney = std::nullopt;
    readingCode = std::string();
    askTitle = std::string();
    askAuthors = std::string();
    askNote = std::string();
}

// Gathers the pupil, journey, goals and suggestions into one result before any of it is shown, so
// the sheet changes in one go. The journey setting and the time are taken when the code is
// entered.
void KioskModel::identifyReader() {
    if (!store) return;
    const std::string code = text::trimmed(readingCode.peek());
    if (code.empty()) return;
    readingCode = std::string();
    struct Read {
        std::optional<Student> pupil;
        std::optional<ReadingJourney> journey;
        std::vector<GoalProgress> goals;
        std::vector<BookSuggestion> picks;
    };
    forPupil(PupilRoad::identifyReader,
             [this, code, journeys = settings.peek().readingJourney, at = now()](LibraryStore& on) -> PupilApply {
                 Read read{activePupil(on, code)};
                 if (read.pupil) {
                     const Student& pupil = *read.pupil;
                     if (journeys)
                         read.journey = readOrEmpty([&] { return std::optional(on.readingJourney(pupil.id, at)); });
                     // A goal without a group is for everyone; otherwise the group must equal the
                     // pupil's form or year group, ignoring case. A goal for "7b" reaches a pupil
                     // in form "7B", but one for "8A" does not.
                     for (auto& goal : readOrEmpty([&] { return on.readingGoals(false, at); })) {
                         const std::string& group = goal.goal.group;
                         if (group.empty() || text::equalsIgnoringCase(group, pupil.form) ||
                             text::equalsIgnoringCase(group, pupil.yearGroup))
                             read.goals.push_back(std::move(goal));
                     }
                     read.picks = readOrEmpty([&] { return on.suggestions(pupil.id, 6, at); });
                 }
                 return [this, read = std::move(read)] {
                     // Returns before the reading fields are touched, so a failed code changes
                     // only the message and plays the error sound.
                     if (!read.pupil) {
                         readingProblem = notFoundText();
                         onSound(SoundEffect::error);
                         return;
                     }
                     readingProblem = std::string();
                     readingStudent = read.pupil;
                     readingJourney = read.journey;
                     readingGoals = read.goals;
                     readingPicks = read.picks;
                 };
             });
}

// The sheet opens only once its boards have been read and set, and choosing the tab again reads
// them afresh.
void KioskModel::openLeaders() {
    forPupil(PupilRoad::leaders, [this, at = now()](LibraryStore& on) -> PupilApply {
        return [this, boards = readOrEmpty([&] { return on.leaderboardSections(at); })] {
            leaderBoards = boards;
            leadersOpen = true;
        };
    });
}

}  // namespace vevuvez::desktop
