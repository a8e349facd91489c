// Pupils borrowing, giving back and reserving by the ID on their card, the sentences they are
// shown, asking for a book and rating one.

#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Pupils/LibraryPages.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

// Carries out what a pupil asks for in two halves: one works with the store, the other shows the
// outcome. Here the ID is looked up, the settings are read afresh, and performBorrow,
// performGiveBack or performReserve does the work; finishFor then shows the sentence. forPupil
// runs both halves at once on a local store, but queues them for a remote one, where
// startPupilWork sends one job at a time to the background. Exceptions from the store are carried
// to the second half and become words through pupilMessage. Without a store, a chosen book, the ID
// step and a non-blank code nothing happens.
void KioskModel::perform() {
    if (!store || !selected.peek() || step.peek().kind != KioskStep::Kind::enterID) return;
    const KioskAction action = step.peek().action;
    const std::string code = text::trimmed(studentCode.peek());
    if (code.empty()) return;
    forPupil(PupilRoad::perform,
             [this, action, code, listing = *selected.peek(), known = settings.peek(),
              at = now()](LibraryStore& on) -> PupilApply {
                 // A look-up the server never answered is no unknown ID: the pupil is told to ask.
                 std::optional<Student> pupil;
                 try {
                     pupil = on.studentScanned(code);
                 } catch (...) {
                     // The exception is carried along instead of being shown here, because this
                     // half may run in the background, away from the window.
                     return [this, listing, failure = std::current_exception()] {
                         try {
                             std::rethrow_exception(failure);
                         } catch (const std::exception& error) {
                             finishFor(listing, false, pupilMessage(error), SoundEffect::error);
                         }
                     };
                 }
                 // A pupil who has left is found: the store decides what they may do.
                 if (!pupil)
                     return [this, listing] {
                         finishFor(listing, false,
                                   tr("We couldn't find that ID. Check it and try again, or ask a librarian."),
                                   SoundEffect::error);
                     };
                 // Staff may have changed what pupils may do since the sheet opened.
                 LibrarySettings allowed = known;
                 // If the settings can't be read, the ones known when the pupil pressed still
                 // apply.
                 try {
                     allowed = on.settings();
                 } catch (const std::exception&) {
                 }
                 Performed done;
                 std::exception_ptr failure;
                 try {
                     switch (action) {
                         case KioskAction::borrow:
                             done = performBorrow(on, allowed, listing, *pupil, at);
                             break;
                         case KioskAction::giveBack:
                             done = performGiveBack(on, allowed, listing, *pupil, at);
                             break;
                         case KioskAction::reserve:
                             done = performReserve(on, allowed, listing, *pupil, at);
                             break;
                     }
                 } catch (...) {
                     failure = std::current_exception();
                 }
                 return [this, action, listing, pupil = *pupil, allowed, done, failure] {
                     // Taken over even when the action failed, so a switch turned off by staff
                     // shows in the window at once.
                     settings = allowed;
                     if (failure) {
                         try {
                             std::rethrow_exception(failure);
                         } catch (const std::exception& error) {
                             finishFor(listing, false, pupilMessage(error), SoundEffect::error);
                         }
                         return;
                     }
                     // Replaces the former prompt even when this return brings none, so the next
                     // pupil is not asked to rate somebody else's book.
                     if (action == KioskAction::giveBack) {
                         ratingFor = done.ratingFor;
                         rated = false;
                     }
                     // A reservation moves no copy, so there is nothing to report to the desk's
                     // side.
                     if (action != KioskAction::reserve)
                         onCirculation(action == KioskAction::borrow, pupil.admissionNumber, done.barcode);
                     const SoundEffect cue = action == KioskAction::borrow     ? SoundEffect::checkedOut
                                             : action == KioskAction::giveBack ? SoundEffect::checkedIn
                                                                               : SoundEffect::reserved;
                     // Comes last, as the finished step should find the rating prompt already in
                     // place.
                     finishFor(listing, true, sentence(action, done, listing, pupil), cue);
                 };
             });
}

// Takes out the very copy the listing names. The due date comes from the loan the store made and
// goes into the pupil's sentence; a refusal by the store leaves as an exception for perform to
// catch.
KioskModel::Performed KioskModel::performBorrow(LibraryStore& on, const LibrarySettings& allowed,
                                                const BookListing& listing, const Student& pupil, Date at) {
    // Switched off by staff while the sheet was open.
    if (!allowed.studentsCanBorrow) throw LibraryError::missingField("Borrowing");
    return {.dueAt = on.checkOut(listing.book.id, pupil.id, {}, at).dueAt, .barcode = listing.book.barcode};
}

// Finds the pupil's own loan among the copies of the title before giving anything back. If the
// listing shows copy 11 but the pupil holds copy 12, the loop stops at 12 and that one is checked
// in.
KioskModel::Performed KioskModel::performGiveBack(LibraryStore& on, const LibrarySettings& allowed,
                                                  const BookListing& listing, const Student& pupil, Date at) {
    if (!allowed.studentsCanReturn) throw LibraryError::missingField("Returning");
    std::optional<LoanDetail> theirs;
    for (const Book& copy : on.copies(listing.book.id)) {
        std::optional<LoanDetail> open = on.activeLoan(copy.id);
        // Being on loan is not enough: without comparing the student, a pupil could give back a
        // copy that someone else has.
        if (open && open->loan.studentID == pupil.id) {
            theirs = std::move(open);
            break;
        }
    }
    // Also reached when no copy is out at all.
    if (!theirs) throw LibraryError::notBorrower(listing.book.title);
    on.checkIn(theirs->loan.bookID, true, at);
    Performed done;
    // The barcode of the copy that came back, which may differ from the listing's.
    done.barcode = theirs->bookBarcode;
    // With ratings switched off the prompt stays empty, and perform clears any older one.
    if (allowed.bookRatings)
        done.ratingFor = RatePrompt{listing.book.id, pupil.id, pupil.firstName, listing.book.title};
    return done;
}

KioskModel::Performed KioskModel::performReserve(LibraryStore& on, const LibrarySettings& allowed,
                                                 const BookListing& listing, const Student& pupil, Date at) {
    if (!allowed.studentsCanReserve) throw LibraryError::missingField("Reserving");
    // Must succeed before the queue is read, since the pupil's place exists only afterwards.
    on.reserve(listing.book.id, pupil.id, at);
    // The reservation stands; a failed look at the queue only loses the number.
    std::vector<ReservationDetail> queue = readOrEmpty([&] { return on.reservations(listing.book.id, pupil.id); });
    // The queue was asked for this pupil, so its front holds their place. An empty answer gives 0,
    // for a place that isn't known.
    return {.position = queue.empty() ? 0 : queue.front().position};
}

// Builds the success sentence from the part of the result its action filled: the due date for
// borrowing, the position for reserving. Position 3 gives “number 3 in line”, while 1 gets the
// words for first in line.
std::string KioskModel::sentence(KioskAction action, const Performed& done, const BookListing& listing,
                                 const Student& pupil) {
    switch (action) {
        case KioskAction::borrow:
            return tr("Enjoy “%@”, %@! Please bring it back by %@.",
                      {listing.book.title, pupil.firstName, AppFormat::dateText(done.dueAt)});
        case KioskAction::giveBack:
            return tr("Thank you, %@! “%@” is back. Please put it on the returns shelf.",
                      {pupil.firstName, listing.book.title});
        case KioskAction::reserve:
            if (done.position >= 2)
                return tr("Done, %@! You're number %@ in line for “%@”.",
                          {pupil.firstName, std::to_string(done.position), listing.book.title});
            return tr("Done, %@! You're first in line for “%@”. A librarian will tell you when it's back.",
                      {pupil.firstName, listing.book.title});
    }
    return {};
}

// Closes the step on the open sheet. The typed ID is wiped after a failure as well, so it is not
// left standing for the next pupil.
void KioskModel::finish(bool success, const std::string& message, SoundEffect sound) {
    // A failure has the error sound whatever sound was passed in.
    onSound(success ? sound : SoundEffect::error);
    step = KioskStep::finished(success, message);
    studentCode = std::string();
    // The others are told only of a real change, while the lists here are reloaded in both cases.
    if (success) onChange();
    reload();
}

void KioskModel::finishFor(const BookListing& listing, bool success, const std::string& message, SoundEffect sound) {
    // Compared by title key and not by book id, so another copy of the same title still counts as
    // the same sheet.
    const std::optional<BookListing>& shown = selected.peek();
    if (shown && shown->book.titleKey() == listing.book.titleKey()) return finish(success, message, sound);
    // The sheet was closed, or another book opened, while the server answered: what was done shows
    // in the lists, not on another book's sheet.
    if (success) onChange();
    reload();
}

// The pupils' web pages say the same.
std::string KioskModel::pupilMessage(const std::exception& error) { return web::kidMessage(error); }

// Sends the pupil's wish with the title and authors as they stood at the press. The note shown
// depends on the outcome: already owned comes first, then already wanted by someone else, then a
// new idea.
void KioskModel::askForBook() {
    const std::optional<Student>& reader = readingStudent.peek();
    if (!store || !reader) return;
    forPupil(PupilRoad::ask,
             [this, reader = *reader, title = askTitle.peek(), authors = askAuthors.peek(),
              at = now()](LibraryStore& on) -> PupilApply {
                 BookRequestOutcome outcome;
                 std::exception_ptr failure;
                 try {
                     outcome = on.requestBook(reader.id, title, authors, "", "", at);
                 } catch (...) {
                     // Stored for the second half, because askNote belongs to the window.
                     failure = std::current_exception();
                 }
                 return [this, reader, title, authors, outcome, failure] {
                     if (failure) {
                         try {
                             std::rethrow_exception(failure);
                         } catch (const std::exception& error) {
                             // Title and authors stay in their fields, so the pupil can send them
                             // again without retyping.
                             askNote = pupilMessage(error);
                         }
                         return;
                     }
                     if (outcome.existing)
                         askNote = tr("Good news! We already have “%@”. Search for it in the library.",
                                      {outcome.existing->title});
                     else if (outcome.joinedExisting)
                         askNote = tr("Thanks! Someone else wanted this too, so it is more likely to be chosen.");
                     else
                         askNote = tr("Thanks, %@! The librarian will see your idea.", {reader.firstName});
                     // What was typed since the sending is the next request's.
                     if (askTitle.peek() == title && askAuthors.peek() == authors) {
                         askTitle = std::string();
                         askAuthors = std::string();
                     }
                     onChange();
                 };
             });
}

// Works on a copy of the prompt, so a new return that replaces ratingFor doesn't redirect this
// answer to another pupil or book. Without a prompt there is nothing to rate.
void KioskModel::rate(BookRating rating) {
    const std::optional<RatePrompt> prompt = ratingFor.peek();
    if (!prompt) return;
    if (!store) {
        rated = true;
        onChange();
        return;
    }
    forPupil(PupilRoad::rate, [this, prompt = *prompt, rating, at = now()](LibraryStore& on) -> PupilApply {
        try {
            on.rateBook(prompt.studentID, prompt.bookID, rating, at);
        } catch (const std::exception&) {
            // The pupil's answer is lost; nothing is shown for it.
        }
        return [this] {
            rated = true;
            onChange();
        };
    });
}

// Raises the given flag if the work is still out once pupilPatience has passed. The flag is a
// pointer to a member, so the same timer can serve several flags, and the caller's stillOut
// decides whether this timer still matters.
void KioskModel::sayWaitingAfterPatience(bool KioskModel::*waits, std::function<bool()> stillOut) {
    std::weak_ptr<int> alive = alive_;
    ui::after(pupilPatience, [this, alive, waits, stillOut = std::move(stillOut)] {
        // The test for being alive must come first: stillOut reads this object too, and the timer
        // may fire after the object is gone.
        if (alive.expired() || !stillOut()) return;
        this->*waits = true;
        sayWhetherWaiting();
    });
}

// A local store is done before this returns. For a remote one the job is queued, unless one of the
// same road is running or waiting: a second perform is dropped, while a rating may still line up
// behind the first.
void KioskModel::forPupil(PupilRoad road, PupilWork work) {
    if (!store) return;
    if (!store->isRemote()) {
        if (PupilApply apply = work(*store)) apply();
        return;
    }
    // Pressed again while the first press waits: sent once.
    if (pupilRunning_ == road) return;
    for (const PupilJob& job : pupilJobs_)
        if (job.road == road) return;
    // The store is noted with the job, so a change of library can be noticed before the work
    // starts and again when its answer comes.
    pupilJobs_.push_back({road, std::move(work), store});
    startPupilWork();
}

// Starts the next job if none is running. The loop goes round again only for jobs that were
// dropped or finished on the spot; once one is in the background, pupilRunning_ ends it.
void KioskModel::startPupilWork() {
    while (!pupilRunning_ && !pupilJobs_.empty()) {
        PupilJob job = std::move(pupilJobs_.front());
        pupilJobs_.pop_front();
        // An action for a library no longer in use is dropped.
        if (job.forStore.lock() != store) continue;
        // With no separate store for the worker, the job runs here and now on the window's own,
        // and pupilRunning_ is never set for it.
        std::shared_ptr<LibraryStore> own = storeForWorker();
        if (!own) {
            if (PupilApply apply = job.work(*store)) apply();
            continue;
        }
        pupilRunning_ = job.road;
        // Tells this job's timer from later ones. If job 4 was answered and job 5 is out when the
        // timer of 4 fires, 5 differs from 4 and no waiting notice is raised on its account.
        const int64_t number = ++pupilJobsStarted_;
        std::weak_ptr<int> alive = alive_;
        sayWaitingAfterPatience(&KioskModel::pupilWaits_,
                                [this, number] { return pupilRunning_ && pupilJobsStarted_ == number; });
        // The worker holds its own share of the store, which therefore lives until the work is
        // done, even if the window changes library meanwhile.
        ui::runInBackground<PupilApply>([own, work = std::move(job.work)] { return work(*own); },
                                        [this, alive, forStore = job.forStore](PupilApply apply) {
                                            // Nothing of this object may be touched before this
                                            // check, since the answer can outlast the window.
                                            if (alive.expired()) return;
                                            // Cleared whatever the answer was; left set, it would
                                            // keep startPupilWork from sending anything more.
                                            pupilRunning_ = std::nullopt;
                                            pupilWaits_ = false;
                                            sayWhetherWaiting();
                                            // An answer from a library that has since been
                                            // replaced is not shown, but the queue still moves on
                                            // below.
                                            if (forStore.lock() == store && apply) apply();
                                            startPupilWork();
                                        });
    }
}

}  // namespace vevuvez::desktop
