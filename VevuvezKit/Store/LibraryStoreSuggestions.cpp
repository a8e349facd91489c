#include <algorithm>
#include <atomic>

#include <sqlcipher/sqlite3.h>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/SuggestionEngine.hpp"
#include "VevuvezKit/Store/Calls/Suggestions.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Everything the engine reads, in one read transaction so the loans, ratings and shelf agree.
SuggestionSources readSources(LibraryStore& store, SQLiteDatabase& db) {
    SuggestionSources sources;
    LibrarySettings settings = store.settings();
    sources.limitByReadingLevel = settings.limitByReadingLevel;
    sources.region = settings.region;
    store.readConsistently([&] {
        db.forEachRow("SELECT id, title_key, title, authors, subjects, dewey, reading_level FROM books", {},
                      [&](const SQLiteDatabase::RowView& row) {
                          sources.books.push_back({.id = row.int_(0),
                                                   .titleKey = row.text(1),
                                                   .title = row.text(2),
                                                   .authors = row.text(3),
                                                   .subjects = row.text(4),
                                                   .dewey = row.text(5),
                                                   .readingLevel = row.text(6)});
                      });
        db.forEachRow(
            "SELECT student_id, book_id, loaned_at FROM loans ORDER BY id", {},
            [&](const SQLiteDatabase::RowView& row) {
                sources.loans.push_back({.studentID = row.int_(0), .bookID = row.int_(1), .loanedAt = row.int_(2)});
            });
        db.forEachRow("SELECT student_id, title_key, rating, rated_at, id FROM book_ratings ORDER BY id", {},
                      [&](const SQLiteDatabase::RowView& row) {
                          sources.ratings.push_back({.studentID = row.int_(0),
                                                     .titleKey = row.text(1),
                                                     .rating = row.int_(2),
                                                     .ratedAt = row.int_(3),
                                                     .id = row.int_(4)});
                      });
        sources.tallies = store.ratingTallies();
        // Every title, so that a copy given back is listed without reading the shelf again.
        sources.onShelf = store.listings("", false, true, std::nullopt);
    });
    return sources;
}

}  // namespace

LibraryStore::Internals::ReadingStamp LibraryStore::Internals::readingStamp() {
    // The activity log's rows aside: a lend noted there keeps what the lend folded in.
    return {store.dataVersion(), sqlite3_total_changes64(db_.handle()) - store.working_->tableWrites.activity};
}

LibraryStore::Working::Reading& LibraryStore::Internals::readingState() {
    Working::Reading& kept = store.working_->reading;
    const int64_t held = store.working_->snapshotCommits;
    ReadingStamp stamp = readingStamp();
    if (kept.stamp == stamp && !(kept.uncommittedFolds != 0 && !db_.inTransaction())) {
        if (kept.commitsHeld < 0) kept.commitsHeld = held;  // the same snapshot as it was read from
        return kept;
    }
    if (kept.stamp.second == stamp.second && foldWritersCommits(kept)) {
        kept.stamp = stamp;
        return kept;
    }
    if (const auto& ledger = store.working_->ledger;
        ledger && db_.isReadOnly() && held >= 0 && kept.commitsHeld == held && kept.stamp.first >= 0) {
        // The library changed with no commit of this process's writers: another program's. The
        // readers' engine is built again off the pages.
        std::lock_guard guard(ledger->readersEngine.lock);
        ledger->readersEngine.commits = -1;
    }
    kept = {.stamp = stamp, .commitsHeld = held};
    return kept;
}

void LibraryStore::Internals::foldInto(Working::Reading& kept, const Loan* returned, const Loan* lent,
                                       const std::function<std::shared_ptr<const SuggestionChange>()>& change) {
    try {
        if (returned) foldReturn(kept, *returned);
    } catch (...) {
        kept.boardReaders.clear();  // read again on need
    }
    if (lent) {
        // A loan begun: counted from its start, and once more for its title of all time.
        const int64_t at = lent->loanedAt.databaseValue();
        const auto key = kept.titleKeys ? kept.titleKeys->find(lent->bookID)
                                        : std::unordered_map<int64_t, std::string>::const_iterator();
        if (auto& recent = kept.recentLoans; recent && at >= recent->from) {
            const std::pair<int64_t, int64_t> loan{at, lent->bookID};
            recent->loans.insert(std::upper_bound(recent->loans.begin(), recent->loans.end(), loan), loan);
            if (!kept.titleKeys) kept.titleWindows.clear();
            for (auto& window : kept.titleWindows) {
                if (at < window.from) {
                    ++window.first;  // before the window, so its first loan moved on by one
                } else if (key != kept.titleKeys->end()) {
                    auto& counted = window.counts[key->second];
                    ++counted.n;
                    counted.latest = std::max(counted.latest, at);
                }
            }
        }
        if (kept.allTimeCounts && kept.titleKeys && key != kept.titleKeys->end())
            ++(*kept.allTimeCounts)[key->second];
        else
            kept.allTimeCounts.reset();
        kept.mostLentEver.clear();
    }
    // The genres' lists rank by the all-time counts a lend moves; "loved" follows the ratings.
    const bool rated = !lent && !returned;
    std::erase_if(kept.autoLists, [&](const auto& list) {
        return list.first.first == "loved" ? rated : lent && list.first.first.starts_with("genre-");
    });
    if (auto engine = std::move(kept.engine)) {
        try {
            if (auto made = change()) {
                // Readers still holding the engine keep theirs unchanged.
                if (engine.use_count() > 1) engine = std::make_shared<SuggestionEngine>(*engine);
                if (engine->apply(*made)) kept.engine = std::move(engine);
            }
        } catch (...) {
            // Built again on need.
        }
    }
}

void LibraryStore::Internals::readingChanged(ReadingStamp before, const std::function<SuggestionChange()>& change,
                                             const Loan* returned, const Loan* lent) {
    Working::Reading& kept = store.working_->reading;
    ReadingStamp after = readingStamp();
    // Made once, for this connection's engine and the readers'.
    std::shared_ptr<const SuggestionChange> made;
    bool tried = false;
    auto madeChange = [&] {
        if (!tried) {
            tried = true;
            try {
                made = std::make_shared<const SuggestionChange>(change());
            } catch (...) {
            }
        }
        return made;
    };
    if (const auto& ledger = store.working_->ledger) {
        // Readers opened beside this store may hold an engine of their own.
        describeCommit(before, after, returned, lent, ledger.use_count() > 1 ? madeChange() : nullptr);
    }
    if (kept.stamp != before || (kept.uncommittedFolds != 0 && !db_.inTransaction())) return;
    if (after.first != before.first) return;
    kept.stamp = after;
    foldInto(kept, returned, lent, madeChange);
    if (db_.inTransaction()) {
        // Stands once the enclosing transaction commits; taken back with it otherwise.
        ++kept.uncommittedFolds;
        db_.afterCommit([&working = *store.working_] {
            if (working.reading.uncommittedFolds > 0) --working.reading.uncommittedFolds;
        });
    }
}

void LibraryStore::Internals::readingUntouched(ReadingStamp before) {
    Working::Reading& kept = store.working_->reading;
    ReadingStamp after = readingStamp();
    if (store.working_->ledger) describeCommit(before, after, nullptr, nullptr, nullptr);
    if (kept.stamp != before) return;
    if (after.first == before.first) kept.stamp = after;
}

namespace {

// Whether the writer's folds so far make up the whole of its commit `entry`: they follow on from
// the commit before with nothing between and end at the commit's last change.
bool describes(const ReadingLedger::Entry& entry,
               const std::vector<std::shared_ptr<const ReadingLedger::Fold>>& folds) {
    if (!entry.followsOn || folds.empty()) return false;
    int64_t changes = entry.changesBefore;
    for (const auto& fold : folds) {
        if (fold->before.second != changes) return false;
        changes = fold->after.second;
    }
    return changes == entry.changesAfter;
}

}  // namespace

void LibraryStore::Internals::describeCommit(ReadingStamp before, ReadingStamp after, const Loan* returned,
                                             const Loan* lent, std::shared_ptr<const SuggestionChange> change) {
    auto fold = std::make_shared<ReadingLedger::Fold>();
    fold->before = before;
    fold->after = after;
    if (lent) fold->lent = *lent;
    if (returned) fold->returned = *returned;
    fold->touchesEngine = lent || returned || change;
    fold->change = std::move(change);
    // Known once it has committed: taken back with a rollback, or a savepoint, that drops it.
    db_.afterCommit([&working = *store.working_, fold = std::shared_ptr<const ReadingLedger::Fold>(fold)] {
        ReadingLedger& ledger = *working.ledger;
        auto& me = working.ledgerWriter;
        std::lock_guard guard(ledger.lock);
        me.folds.push_back(fold);
        // A commit that wrote no page isn't counted, and nothing of it needs telling.
        if (!me.lastCommitCounted || ledger.entries.empty() || me.lastCommit < ledger.entries.front().commit) return;
        ReadingLedger::Entry& entry = ledger.entries[size_t(me.lastCommit - ledger.entries.front().commit)];
        if (entry.writer == &me && describes(entry, me.folds)) {
            entry.described = true;
            entry.folds = me.folds;
        }
    });
}

void LibraryStore::Internals::readingLedgerLost() {
    Working& working = *store.working_;
    if (!working.ledger) return;
    std::lock_guard guard(working.ledger->lock);
    working.ledgerWriter.pagerVersion = -2;
}

bool LibraryStore::Internals::foldWritersCommits(Working::Reading& kept) {
    Working& working = *store.working_;
    const int64_t held = working.snapshotCommits;
    if (!working.ledger || held < 0 || kept.commitsHeld < 0 || held <= kept.commitsHeld) return false;
    std::vector<std::shared_ptr<const ReadingLedger::Fold>> folds;
    {
        ReadingLedger& ledger = *working.ledger;
        std::lock_guard guard(ledger.lock);
        if (ledger.entries.empty() || kept.commitsHeld + 1 < ledger.entries.front().commit) return false;
        for (int64_t commit = kept.commitsHeld + 1; commit <= held; ++commit) {
            const ReadingLedger::Entry& entry = ledger.entries[size_t(commit - ledger.entries.front().commit)];
            if (!entry.described) return false;
            folds.insert(folds.end(), entry.folds.begin(), entry.folds.end());
        }
    }
    for (const auto& fold : folds) {
        if (!fold->touchesEngine) continue;
        foldInto(kept, fold->returned ? &*fold->returned : nullptr, fold->lent ? &*fold->lent : nullptr,
                 [&] { return fold->change; });
    }
    kept.commitsHeld = held;
    return true;
}

std::optional<Book> LibraryStore::Internals::shelfCopy(const std::string& titleKey) {
    auto rows = db_.query(
        "SELECT id FROM books WHERE title_key = ? AND NOT EXISTS (SELECT 1 FROM loans WHERE "
        "loans.book_id = books.id AND loans.returned_at IS NULL) AND NOT EXISTS (SELECT 1 FROM reservations WHERE "
        "reservations.book_id = books.id AND reservations.state = 'ready') ORDER BY id LIMIT 1",
        {titleKey});
    if (rows.empty()) return std::nullopt;
    return bookForListing(rows.front().int_("id"));
}

std::shared_ptr<const SuggestionEngine> LibraryStore::Internals::suggestionEngine() {
    if (store.working_->ledger && db_.isReadOnly()) return readersEngine();
    // The stamp is taken before the reads, so a change made while they run is seen next time.
    Working::Reading& kept = readingState();
    if (!kept.engine) kept.engine = std::make_shared<SuggestionEngine>(readSources(store, db_));
    return kept.engine;
}

namespace {

using Folds = std::vector<std::shared_ptr<const ReadingLedger::Fold>>;

// The folds of the writers' commits after `after` up to `upTo`, none when one of them wasn't
// described or the ledger no longer holds it.
std::optional<Folds> foldsBetween(ReadingLedger& ledger, int64_t after, int64_t upTo) {
    Folds folds;
    std::lock_guard guard(ledger.lock);
    if (after < 0 || upTo < after) return std::nullopt;
    if (upTo == after) return folds;
    if (ledger.entries.empty() || after + 1 < ledger.entries.front().commit || upTo > ledger.entries.back().commit)
        return std::nullopt;
    for (int64_t commit = after + 1; commit <= upTo; ++commit) {
        const ReadingLedger::Entry& entry = ledger.entries[size_t(commit - ledger.entries.front().commit)];
        if (!entry.described) return std::nullopt;
        for (const auto& fold : entry.folds)
            if (fold->touchesEngine) folds.push_back(fold);
    }
    return folds;
}

// False, with the engine half changed, when a fold has no change to give or one it can't take.
bool applyAll(SuggestionEngine& engine, const Folds& folds) {
    for (const auto& fold : folds)
        if (!fold->change || !engine.apply(*fold->change)) return false;
    return true;
}

}  // namespace

bool LibraryStore::Internals::readersEngineFollows(int64_t upTo) {
    ReadingLedger::ReadersEngine& shared = store.working_->ledger->readersEngine;
    return shared.engine && foldsBetween(*store.working_->ledger, shared.commits, upTo).has_value();
}

std::shared_ptr<const SuggestionEngine> LibraryStore::Internals::readersEngine() {
    Working& working = *store.working_;
    ReadingLedger& ledger = *working.ledger;
    // Before the engine's lock: taking the writers' commits in takes the ledger's.
    const int64_t held = readingState().commitsHeld;
    const bool preparing = working.preparingSuggestions;
    auto& shared = ledger.readersEngine;
    std::shared_ptr<const SuggestionEngine> copyOf;
    std::optional<Folds> folds;
    {
        std::lock_guard guard(shared.lock);
        if (shared.engine) {
            // A snapshot of unknown commits, or older than the engine's: the engine as it stands.
            if (held < 0 || held <= shared.commits) return shared.engine;
            folds = foldsBetween(ledger, shared.commits, held);
            if (folds && folds->empty()) {
                shared.commits = held;
                return shared.engine;
            }
            if (folds && shared.engine.use_count() == 1) {
                // Nobody scores with it now: brought up to date in place, after the last page's
                // reads of it (its hand-back released them, the count read above is relaxed).
                std::atomic_thread_fence(std::memory_order_acquire);
                if (applyAll(*shared.engine, *folds)) {
                    shared.commits = held;
                    return shared.engine;
                }
                shared.engine.reset();
                shared.commits = -1;
                folds.reset();
            } else if (folds && !preparing) {
                // Pages use it as it stands, a lend or a rating behind at most until nobody holds
                // it or the readers' keeper copies it.
                return shared.engine;
            } else if (folds) {
                copyOf = shared.engine;
            }
            // Else a commit it can't take in: built again, by the keeper before the server lets a
            // page with picks through (ReadStores::borrowForPupils).
        }
    }
    std::shared_ptr<SuggestionEngine> made;
    if (copyOf) {
        made = std::make_shared<SuggestionEngine>(*copyOf);
        copyOf.reset();
        if (!applyAll(*made, *folds)) made.reset();
    }
    if (!made) {
        if (working.picksLeftUnbuilt && !preparing) throw std::runtime_error("the readers' suggestions are not ready");
        made = std::make_shared<SuggestionEngine>(readSources(store, db_));
    }
    std::lock_guard guard(shared.lock);
    if (!shared.engine || (held >= 0 && held > shared.commits)) {
        shared.engine = made;
        shared.commits = held;
    }
    return made;
}

const std::unordered_map<int64_t, std::string>& LibraryStore::Internals::titleKeysByCopy() {
    Working::Reading& kept = readingState();
    if (!kept.titleKeys) {
        std::unordered_map<int64_t, std::string> keys;
        db_.forEachRow("SELECT id, title_key FROM books", {},
                       [&](const SQLiteDatabase::RowView& row) { keys.emplace(row.int_(0), row.text(1)); });
        kept.titleKeys = std::move(keys);
    }
    return *kept.titleKeys;
}

SuggestionChange LibraryStore::Internals::shelfChanged(int64_t bookID) {
    SuggestionChange change;
    if (auto copy = store.book(bookID)) {
        std::string key = copy->titleKey();
        change.shelf.emplace_back(key, shelfCopy(key));
    }
    return change;
}

SuggestionInsight LibraryStore::buildSuggestions(int64_t studentID, int64_t limit, Date now) {
    if (remote_) return remoteCall(calls::suggestionInsight, studentID, limit);
    auto pupil = student(studentID);
    if (!pupil) return {};
    return internals().suggestionEngine()->build(*pupil, limit, now);
}

SuggestionInsight LibraryStore::suggestionInsight(int64_t studentID, int64_t limit, Date now) {
    if (remote_) return remoteCall(calls::suggestionInsight, studentID, limit);
    return buildSuggestions(studentID, limit, now);
}

std::vector<BookSuggestion> LibraryStore::suggestions(int64_t studentID, int64_t limit, Date now) {
    if (remote_) return remoteCall(calls::suggestions, studentID, limit);
    auto picks = buildSuggestions(studentID, limit, now).picks;
    for (auto& pick : picks) pick.details.clear();
    return picks;
}

std::map<int64_t, std::vector<BookSuggestion>> LibraryStore::suggestionsFor(const std::vector<int64_t>& studentIDs,
                                                                            int64_t limit, Date now) {
    std::map<int64_t, std::vector<BookSuggestion>> all;
    if (remote_) {
        for (int64_t id : studentIDs) all[id] = suggestions(id, limit, now);
        return all;
    }
    std::shared_ptr<const SuggestionEngine> engine;
    for (int64_t id : studentIDs) {
        auto& picks = all[id];
        auto pupil = student(id);
        if (!pupil) continue;
        if (!engine) engine = internals().suggestionEngine();
        picks = engine->build(*pupil, limit, now).picks;
        for (auto& pick : picks) pick.details.clear();
    }
    return all;
}

std::vector<Book> LibraryStore::booksFiltered(const std::string& readingLevel, std::optional<int64_t> age,
                                              const std::string& search, std::optional<int64_t> limit) {
    if (remote_) return remoteCall(calls::booksFiltered, readingLevel, age, search, limit);
    std::string needle = text::lowercased(text::trimmedSpacesAndTabs(readingLevel));
    auto suits = [&](const Book& book) {
        if (!age || (book.ageFrom <= 0 && book.ageTo <= 0)) return true;
        int64_t from = book.ageFrom > 0 ? book.ageFrom : 0;
        int64_t to = book.ageTo > 0 ? book.ageTo : 99;
        return from <= *age && *age <= to;
    };
    std::vector<Book> kept;
    if (limit && *limit < 0) limit = std::nullopt;  // as SQL's LIMIT -1
    if (limit == 0) return kept;
    // In the search's order, so that the search stops at the last book wanted.
    internals().forEachListedBook(search, std::nullopt, false, [&](Book& book, std::string_view) {
        if ((needle.empty() || text::lowercased(book.readingLevel).find(needle) != std::string::npos) && suits(book))
            kept.push_back(std::move(book));
        return !limit || int64_t(kept.size()) < *limit;
    });
    return kept;
}

std::vector<std::string> LibraryStore::readingLevels() {
    if (remote_) return remoteCall(calls::readingLevels);
    std::vector<std::string> levels;
    for (const auto& row : db_.query("SELECT DISTINCT reading_level FROM books WHERE reading_level != '' ORDER BY "
                                     "reading_level COLLATE NOCASE"))
        levels.push_back(row.string("reading_level"));
    return levels;
}

}  // namespace vevuvez
