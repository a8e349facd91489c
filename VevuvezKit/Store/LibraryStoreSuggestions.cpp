#include <algorithm>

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
    ReadingStamp stamp = readingStamp();
    if (kept.stamp != stamp || (kept.uncommittedFolds != 0 && !db_.inTransaction())) kept = {.stamp = stamp};
    return kept;
}

void LibraryStore::Internals::readingChanged(ReadingStamp before, const std::function<SuggestionChange()>& change,
                                             const Loan* returned, const Loan* lent) {
    Working::Reading& kept = store.working_->reading;
    if (kept.stamp != before || (kept.uncommittedFolds != 0 && !db_.inTransaction())) return;
    ReadingStamp after = readingStamp();
    if (after.first != before.first) return;
    Working::Reading folded{.stamp = after,
                            .titleKeys = std::move(kept.titleKeys),
                            .allTimeCounts = std::move(kept.allTimeCounts),
                            .genresByCopy = std::move(kept.genresByCopy),
                            .boardBooks = std::move(kept.boardBooks),
                            .boardPupils = std::move(kept.boardPupils),
                            .boardReaders = std::move(kept.boardReaders),
                            .recentLoans = std::move(kept.recentLoans),
                            .uncommittedFolds = kept.uncommittedFolds};
    try {
        if (returned) foldReturn(folded, *returned);
    } catch (...) {
        folded.boardReaders.clear();  // read again on need
    }
    if (lent) {
        // A loan begun: counted from its start, and once more for its title of all time.
        const int64_t at = lent->loanedAt.databaseValue();
        if (auto& recent = folded.recentLoans; recent && at >= recent->from) {
            const std::pair<int64_t, int64_t> loan{at, lent->bookID};
            recent->loans.insert(std::upper_bound(recent->loans.begin(), recent->loans.end(), loan), loan);
        }
        const auto key = folded.titleKeys ? folded.titleKeys->find(lent->bookID)
                                          : std::unordered_map<int64_t, std::string>::const_iterator();
        if (folded.allTimeCounts && folded.titleKeys && key != folded.titleKeys->end())
            ++(*folded.allTimeCounts)[key->second];
        else
            folded.allTimeCounts.reset();
    } else {
        folded.mostLentEver = std::move(kept.mostLentEver);
    }
    if (db_.inTransaction()) {
        // Stands once the enclosing transaction commits; taken back with it otherwise.
        ++folded.uncommittedFolds;
        db_.afterCommit([&working = *store.working_] {
            if (working.reading.uncommittedFolds > 0) --working.reading.uncommittedFolds;
        });
    }
    if (auto engine = std::move(kept.engine)) {
        try {
            // Readers still holding the engine keep theirs unchanged.
            if (engine.use_count() > 1) engine = std::make_shared<SuggestionEngine>(*engine);
            if (engine->apply(change())) folded.engine = std::move(engine);
        } catch (...) {
            // Built again on need.
        }
    }
    kept = std::move(folded);
}

void LibraryStore::Internals::readingUntouched(ReadingStamp before) {
    Working::Reading& kept = store.working_->reading;
    if (kept.stamp != before) return;
    ReadingStamp after = readingStamp();
    if (after.first == before.first) kept.stamp = after;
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
    // The stamp is taken before the reads, so a change made while they run is seen next time.
    Working::Reading& kept = readingState();
    if (!kept.engine) kept.engine = std::make_shared<SuggestionEngine>(readSources(store, db_));
    return kept.engine;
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
