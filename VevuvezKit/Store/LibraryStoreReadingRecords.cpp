/*
 * Reads pupils' loans with the details of the lent books, and turns them, with ratings and
 * holidays, into books and pages read, streaks, genres and stickers. Two loaders feed the same
 * calculation: one reads a single pupil and keeps book details between calls, the other goes
 * through whole tables once for many pupils. Both leave out loans whose book is gone and hand over
 * the rest in order of lending, which the calculation needs. Loans point at book details they
 * don't own, so the caller must keep those until the calculation ends.
 */
#include <algorithm>
#include <map>
#include <set>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

// What a pupil's journey and summary are made of, read for one pupil or for the whole school.

namespace vevuvez {

std::vector<HolidayPeriod::Days> LibraryStore::Internals::holidaySpans(const LibrarySettings& settings) {
    std::vector<HolidayPeriod::Days> spans;
    // With no holidays stored there is nothing to parse. Below, a period that gives no days is
    // left out.
    if (settings.holidaysJSON == "[]") return spans;
    for (const auto& period : settings.holidays())
        if (auto days = period.days()) spans.push_back(*days);
    return spans;
}

// Packs the genres of a book into one number, one bit each: genres 0 and 3 give 1 + 8 = 9.
// journeyFrom unpacks it again.
uint16_t LibraryStore::Internals::genreMask(const LoanCopy& copy) {
    // The mask has 16 bits, so a seventeenth genre must stop the build rather than be lost in the
    // cast.
    static_assert(std::size(RawValues<ReadingGenre>::texts) <= 16);
    Book book;
    book.title = copy.title;
    book.subjects = copy.subjects;
    book.dewey = copy.dewey;
    uint16_t mask = 0;
    for (ReadingGenre genre : genres(book)) mask |= uint16_t(1u << size_t(genre));
    return mask;
}

// Gives one pupil's loans, oldest first, with book details taken from the kept ones or read and
// added to them. The caller's copies share ownership of each detail used, so the pointers in the
// result hold even if a kept entry is dropped meanwhile.
std::vector<LibraryStore::Internals::PupilLoan> LibraryStore::Internals::pupilLoans(int64_t studentID,
                                                                                    HeldCopies& copies) {
    // After another connection's commit a reader's pages are read cold: the loans come from one
    // index holding all they need, the copies from what is kept.
    auto& known = readingState().loanCopies;
    struct Row {
        int64_t id = 0, loanedAt = 0, copy = 0;
        std::optional<int64_t> returnedAt;
    };
    // The rows are gathered first, so the book lookups below don't run inside the loans query.
    std::vector<Row> rows;
    db_.forEachRow(
        "SELECT id, loaned_at, returned_at, book_id FROM loans WHERE student_id = ? "
        "ORDER BY loaned_at, id",
        {studentID}, [&](const SQLiteDatabase::RowView& row) {
            rows.push_back({.id = row.int_(0),
                            .loanedAt = row.int_(1),
                            .copy = row.int_(3),
                            .returnedAt = row.isNull(2) ? std::nullopt : std::optional(row.int_(2))});
        });
    std::vector<PupilLoan> loans;
    loans.reserve(rows.size());
    for (const Row& row : rows) {
        auto found = known.find(row.copy);
        if (found == known.end()) {
            std::optional<LoanCopy> made;
            db_.forEachRow("SELECT title, authors, subjects, dewey, page_count, title_key FROM books WHERE id = ?",
                           {row.copy}, [&](const SQLiteDatabase::RowView& book) {
                               made = LoanCopy{.title = book.text(0),
                                               .authors = book.text(1),
                                               .subjects = book.text(2),
                                               .dewey = book.text(3),
                                               .titleKey = book.text(5),
                                               .pages = book.int_(4),
                                               .id = row.copy};
                           });
            if (!made) continue;  // no longer catalogued, as a join with the books drops it
            // Worked out once, while the details can still be changed; from the next line on they
            // are shared as const.
            made->genres = genreMask(*made);
            found = known.emplace(row.copy, std::make_shared<const LoanCopy>(std::move(*made))).first;
            copies.push_back(found->second);
        } else if (copies.empty() || copies.back() != found->second) {
            // Only a repeat of the copy just added is skipped; a book lent again later may be held
            // twice, which costs no more than another reference.
            copies.push_back(found->second);
        }
        loans.push_back(
            {.id = row.id, .loanedAt = row.loanedAt, .returnedAt = row.returnedAt, .copy = found->second.get()});
    }
    return loans;
}

// Does for many pupils what pupilLoans does for one, with one pass over the books and one over the
// loans. The caller owns the copies and must keep them as long as the result. A pupil without a
// loan of a catalogued book gets no entry.
std::unordered_map<int64_t, std::vector<LibraryStore::Internals::PupilLoan>> LibraryStore::Internals::everyPupilsLoans(
    const std::unordered_set<int64_t>& wanted, std::unordered_map<int64_t, LoanCopy>& copies) {
    // The books must all be in the map before the loans are read, since a loan without its book is
    // dropped. Genres stay unset here; journeyFrom works them out for the books it needs.
    db_.forEachRow("SELECT id, title, authors, subjects, dewey, page_count, title_key FROM books", {},
                   [&](const SQLiteDatabase::RowView& row) {
                       copies.emplace(row.int_(0), LoanCopy{.title = row.text(1),
                                                            .authors = row.text(2),
                                                            .subjects = row.text(3),
                                                            .dewey = row.text(4),
                                                            .titleKey = row.text(6),
                                                            .pages = row.int_(5)});
                   });
    std::unordered_map<int64_t, std::vector<PupilLoan>> byPupil;
    db_.forEachRow(
        "SELECT id, student_id, book_id, loaned_at, returned_at FROM loans", {},
        [&](const SQLiteDatabase::RowView& row) {
            const int64_t pupil = row.int_(1);
            if (!wanted.contains(pupil)) return;
            auto copy = copies.find(row.int_(2));
            if (copy == copies.end()) return;  // as the join with the books drops it
            // An unordered_map doesn't move its elements when it grows, so the address taken here
            // stays good until the entry is erased.
            byPupil[pupil].push_back({.id = row.int_(0),
                                      .loanedAt = row.int_(3),
                                      .returnedAt = row.isNull(4) ? std::nullopt : std::optional(row.int_(4)),
                                      .copy = &copy->second});
        });
    // Same order as in pupilLoans: by lending time, then by id for loans made at the same moment.
    for (auto& [pupil, loans] : byPupil)
        std::sort(loans.begin(), loans.end(), [](const PupilLoan& a, const PupilLoan& b) {
            return std::pair(a.loanedAt, a.id) < std::pair(b.loanedAt, b.id);
        });
    return byPupil;
}

std::unordered_map<int64_t, std::map<std::string, BookRating>> LibraryStore::Internals::everyPupilsRatings() {
    std::unordered_map<int64_t, std::map<std::string, BookRating>> all;
    db_.forEachRow("SELECT student_id, title_key, rating FROM book_ratings", {},
                   [&](const SQLiteDatabase::RowView& row) {
                       // A stored number that gives no rating is passed over, and a pupil left
                       // with none gets no entry.
                       if (auto rating = bookRating(row.int_(2))) all[row.int_(0)][row.text(1)] = *rating;
                   });
    return all;
}

// Expects the loans oldest first. A loan marks its week of lending as active and, once returned,
// the week of return too; only returned loans count as read. Two returned loans with the same
// title key and one still out give 1 book read and 1 out.
ReadingJourney LibraryStore::Internals::journeyFrom(const std::vector<PupilLoan>& loans,
                                                    const std::map<std::string, BookRating>& ratings,
                                                    const std::vector<HolidayPeriod::Days>& holidays, Date now) {
    std::set<int64_t> activeWeeks;
    // The keys are views into the copies' own texts. An overwritten entry keeps the key of the
    // earlier copy, so that copy must stay alive too.
    std::map<std::string_view, const LoanCopy*> finished;  // by title key; the copy lent last counts
    ReadingJourney journey;
    for (const auto& loan : loans) {
        activeWeeks.insert(readingWeek(loan.loanedAt));
        if (!loan.returnedAt) {
            ++journey.booksOut;
            continue;
        }
        activeWeeks.insert(readingWeek(*loan.returnedAt));
        finished[loan.copy->titleKey] = loan.copy;
    }
    journey.booksRead = int64_t(finished.size());
    // Pages count once per title: a copy of 100 pages and a later one of 120 add 120.
    for (const auto& [key, copy] : finished) journey.pagesRead += copy->pages;
    journey.level = ReadingLevel::forBooks(journey.booksRead);

    Calendar calendar = Calendar::current();
    auto streaks = readingStreaks(activeWeeks, readingWeek(now.databaseValue()),
                                  [&](int64_t week) { return isHolidayWeek(week, holidays, calendar); });
    journey.streakWeeks = streaks.current;
    journey.bestStreakWeeks = streaks.best;

    std::set<ReadingGenre> met;
    for (const auto& [key, copy] : finished) {
        // Set by pupilLoans, but not by everyPupilsLoans.
        const uint16_t mask = copy->genres ? *copy->genres : genreMask(*copy);
        for (size_t g = 0; g < 16; ++g)
            if (mask & (1u << g)) met.insert(ReadingGenre(g));
    }
    journey.genresTried.assign(met.begin(), met.end());

    int64_t loved = 0;
    // Each loved rating counts towards the stickers, but a title is listed only if the book was
    // returned, as its wording comes from the finished copies.
    for (const auto& [key, rating] : ratings) {
        if (rating != BookRating::loved) continue;
        ++loved;
        if (auto found = finished.find(key); found != finished.end())
            journey.lovedTitles.push_back(found->second->title);
    }
    std::sort(journey.lovedTitles.begin(), journey.lovedTitles.end());

    journey.stickers = ReadingSticker::all({.booksRead = journey.booksRead,
                                            .bestStreakWeeks = journey.bestStreakWeeks,
                                            .lovedTitles = loved,
                                            .pagesRead = journey.pagesRead,
                                            .genresTried = journey.genresTried});
    return journey;
}

}  // namespace vevuvez
