/*
 * Builds reading summaries for a period, turns them into e-mails ready to send, and works out when
 * the scheduled run is due. A small group is read pupil by pupil and a large one from shared
 * reads, but both paths end in the same assembling function, so their results agree. A separate,
 * lighter path only counts finished and open loans. For the schedule, the due check picks a listed
 * date, the reminders are built from it, and the outcome of the run is written to the settings
 * that the next due check reads. A stop reason held in memory overrides all of that and keeps any
 * date from coming due.
 */
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Store/Calls/ReadingSummaries.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Holds the date key of the last listed date that was completed; it is compared as text with the
// listed keys.
constexpr const char* lastSentKey = "summaryLastSent";
// Holds the moment of the last incomplete try as a whole number in database form, and is blanked
// once a run completes.
constexpr const char* triedAtKey = "summaryTriedAt";
// In seconds: 14 days of 86,400. The check uses ">", so a date is still due at exactly 14 days.
constexpr double dueFor = 1'209'600;       // a listed date stays due this long after its midnight
// In seconds: 6 hours.
constexpr double holdBack = 21'600;        // after a try that left families unreached
// In seconds: 100 days.
constexpr double firstPeriod = 8'640'000;  // before the only (or first) listed date
// An upsert, so the same statement serves the first write of a key and every later one.
constexpr const char* writeOne =
    "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// Local midnight of a "yyyy-MM-dd" key; none when it doesn't read as a day.
std::optional<Date> midnight(const Calendar& calendar, const std::string& key) {
    // The length and both dashes are checked first, so the fixed positions cut out below always
    // exist.
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    auto y = text::wholeNumber(key.substr(0, 4)), m = text::wholeNumber(key.substr(5, 2)),
         d = text::wholeNumber(key.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    // The parts may be numbers and still not form a day; then there is no midnight either.
    auto day = Calendar::dayNumber(*y, *m, *d);
    if (!day) return std::nullopt;
    return calendar.startOfDay(*day);
}

// The zero padding matters: the schedule compares these keys as plain text, and month 03 sorts
// before 10 where an unpadded 3 would sort after it.
std::string dateKey(const Calendar& calendar, Date moment) {
    auto civil = Calendar::civilDate(calendar.day(moment));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(civil.year), int(civil.month), int(civil.day));
    return text;
}

}  // namespace

// ─── Opt-outs ────────────────────────────────────────────────────────────────────────────────

bool LibraryStore::summaryOptedOut(int64_t studentID) {
    if (remote_) return remoteCall(calls::summaryOptedOut, studentID);
    return !db_.query("SELECT 1 FROM summary_optouts WHERE student_id = ?", {studentID}).empty();
}

// Leaves a line in the pupil's history for a real change only; asking for the state that already
// holds returns before anything is written.
void LibraryStore::setSummaryOptOut(int64_t studentID, bool optedOut, Date now) {
    if (remote_) return remoteCall(calls::setSummaryOptOut, studentID, optedOut);
    // Checked before any write, so an unknown pupil gets neither an opt-out row nor a history
    // line.
    if (!student(studentID)) throw LibraryError::studentNotFound();
    if (summaryOptedOut(studentID) == optedOut) return;
    if (optedOut)
        db_.query("INSERT OR REPLACE INTO summary_optouts(student_id, at) VALUES(?,?)",
                  {studentID, now.databaseValue()});
    else
        db_.query("DELETE FROM summary_optouts WHERE student_id = ?", {studentID});
    // The history text is stored in English whatever language the user works in.
    internals().writeHistory(HistoryKind::student, studentID,
                             optedOut ? storedTexts::english("Reading summary emails stopped")
                                      : storedTexts::english("Reading summary emails resumed"),
                             {}, now);
}

// ─── Summaries ───────────────────────────────────────────────────────────────────────────────

std::vector<Student> LibraryStore::summaryStudents(const std::string& group) {
    // A group of nothing but spaces or tabs counts as no group, which selects everyone the search
    // returned.
    const std::string wanted = text::trimmedSpacesAndTabs(group);
    std::vector<Student> pupils = searchStudents("", std::nullopt, false);
    if (wanted.empty()) return pupils;
    // Matching either the form or the year group is enough to stay, so one text can name a single
    // class or a whole year.
    std::erase_if(pupils, [&](const Student& s) {
        return !text::equalsIgnoringCase(s.form, wanted) && !text::equalsIgnoringCase(s.yearGroup, wanted);
    });
    return pupils;
}

namespace {

using PupilLoan = LibraryStore::Internals::PupilLoan;

// One pupil's summary from what was read for it: the loans in loan order, the ratings, the journey,
// the opt-out and up to three picks.
ReadingSummary summaryFrom(const Student& pupil, const SummaryPeriod& period, const std::vector<PupilLoan>& loans,
                           const std::map<std::string, BookRating>& ratings, const ReadingJourney& journey,
                           bool optedOut, const std::vector<BookSuggestion>& picks) {
    // The stretch of equal length just before the period, used for comparison. A period from day
    // 100 to day 130 lasts 30 days, so the earlier stretch begins at day 70. A period without a
    // start has nothing before it.
    std::optional<Date> previousFrom;
    if (period.from) previousFrom = period.from->adding(-period.to.secondsSince(*period.from));

    ReadingSummary s;
    // Title keys in the order their first return in the period is met. These views, like those in
    // the two containers keyed by title below, point into the loans' copies, so the copies must
    // outlive this function's work.
    std::vector<std::string_view> order;
    std::map<std::string_view, SummaryBook> latest;
    std::map<ReadingGenre, int64_t> tally;
    std::set<std::string_view> previous;
    for (const auto& loan : loans) {
        const std::string& key = loan.copy->titleKey;
        SummaryBook book{.title = loan.copy->title,
                         .authors = loan.copy->authors,
                         .borrowedAt = Date::fromDatabase(loan.loanedAt),
                         .pages = loan.copy->pages};
        if (loan.returnedAt) book.finishedAt = Date::fromDatabase(*loan.returnedAt);
        if (auto rated = ratings.find(key); rated != ratings.end()) book.rating = rated->second;
        // An open loan counts as being read if it was borrowed by the end of the period, even long
        // before its start. A loan returned after the period has a finish date, so it lands
        // neither here nor among the finished books.
        if (!book.finishedAt) {
            if (book.borrowedAt <= period.to) s.readingNow.push_back(std::move(book));
            continue;
        }
        const Date back = *book.finishedAt;
        // Both ends are inclusive, and without a start everything returned up to the end counts.
        if ((!period.from || back >= *period.from) && back <= period.to) {
            // A title read twice is listed once, with the details of the later loan: its place is
            // noted only the first time, so this test has to come before the insert.
            if (!latest.contains(key)) order.push_back(key);
            latest.insert_or_assign(key, std::move(book));
            // A bare book carrying just the fields set here is enough to sort the loan into
            // genres.
            Book shelved;
            shelved.title = loan.copy->title;
            shelved.subjects = loan.copy->subjects;
            shelved.dewey = loan.copy->dewey;
            // Counted for each loan, not each title, so a book finished twice in the period weighs
            // twice in the genre ranking although it is listed once.
            for (ReadingGenre genre : genres(shelved)) ++tally[genre];
        } else if (previousFrom && back >= *previousFrom && back < *period.from) {
            // The end of the earlier stretch is exclusive, so a return at the very start of the
            // period counts only in the period. The set makes a repeated title count once.
            previous.insert(key);
        }
    }
    // Moving out is sound because a key occurs in the order only once.
    for (const auto& key : order) s.finished.push_back(std::move(latest.at(key)));
    // Being stable, the sort leaves books finished at the same moment in the order they were first
    // met.
    std::stable_sort(s.finished.begin(), s.finished.end(), [](const SummaryBook& a, const SummaryBook& b) {
        return a.finishedAt.value_or(Date(-1e300)) < b.finishedAt.value_or(Date(-1e300));
    });

    for (ReadingGenre genre : rankedGenres(tally)) s.genres.push_back(title(genre));
    for (const auto& book : s.finished)
        if (book.rating == BookRating::loved) s.lovedTitles.push_back(book.title);
    // Caps the suggestions at three whatever number the caller passed.
    for (const auto& pick : picks) {
        if (s.tryNext.size() == 3) break;
        s.tryNext.push_back(pick.book.title);
    }
    for (const auto& book : s.finished) s.pagesRead += book.pages;

    s.studentID = pupil.id;
    s.studentName = pupil.fullName();
    s.firstName = pupil.firstName.empty() ? s.studentName : pupil.firstName;
    // The form wins over the year group; the year group shows only for a pupil without a form.
    s.group = pupil.form.empty() ? pupil.yearGroup : pupil.form;
    s.parentEmail = text::trimmedSpacesAndTabs(pupil.parentEmail);
    s.readingLevel = pupil.readingLevel;
    s.optedOut = optedOut;
    // Set only when there is an earlier stretch to compare with, so that "no comparison" is not
    // reported as zero books.
    if (period.from) s.previousFinished = int64_t(previous.size());
    s.streakWeeks = journey.streakWeeks;
    s.levelTitle = journey.level.title;
    s.levelSymbol = journey.level.symbol;
    s.periodLabel = period.label;
    s.from = period.from;
    s.to = period.to;
    // Composed from the summary itself, so it has to stay after the fields above are filled.
    s.message = summaryMessage(s);
    return s;
}

// Past this many pupils a run reads every loan once rather than each pupil's through its index.
constexpr size_t pupilsReadOneByOne = 100;

}  // namespace

ReadingSummary LibraryStore::buildSummary(const Student& pupil, std::optional<Date> from, Date to,
                                          const std::string& label, Date now) {
    // Passing no picks, as opposed to an empty list, tells the other overload to look up the
    // suggestions itself.
    return buildSummary(pupil, SummaryPeriod{from, to, label}, now, std::nullopt);
}

// An absent list of picks means "look them up"; an empty list means the caller already tried and
// there are none, so no second lookup is made.
ReadingSummary LibraryStore::buildSummary(const Student& pupil, const SummaryPeriod& period, Date now,
                                          const std::optional<std::vector<BookSuggestion>>& picks) {
    // Declared ahead of the loans, which reach their copies through pointers, so that it is
    // destroyed after them.
    Internals::HeldCopies copies;
    const auto loans = internals().pupilLoans(pupil.id, copies);
    const auto ratings = studentRatings(pupil.id);
    const ReadingJourney journey = Internals::journeyFrom(loans, ratings, Internals::holidaySpans(settings()), now);
    std::vector<BookSuggestion> tryNext;
    try {
        tryNext = picks ? *picks : suggestions(pupil.id, 3, now);
    } catch (...) {
        tryNext.clear();  // suggestions are a nicety; the summary goes on without them
    }
    bool optedOut = false;
    try {
        optedOut = summaryOptedOut(pupil.id);
    } catch (...) {
        optedOut = false;
    }
    return summaryFrom(pupil, period, loans, ratings, journey, optedOut, tryNext);
}

// Up to and including 100 pupils are summarised one at a time through buildSummary; from 101 on,
// the loans, ratings and opt-outs are read once and shared out.
std::vector<ReadingSummary> LibraryStore::readingSummaries(const ReportOptions& options, Date now) {
    if (remote_) return remoteCall(calls::readingSummaries, options);
    const SummaryPeriod period = SummaryPeriod::resolve(options, now);
    std::vector<Student> pupils = summaryStudents(options.group);
    // Sorted before the paths part, so both return the pupils in the same order.
    std::stable_sort(pupils.begin(), pupils.end(), summaryStudentOrder);
    if (pupils.size() <= pupilsReadOneByOne) {
        std::vector<int64_t> ids;
        for (const auto& pupil : pupils) ids.push_back(pupil.id);
        std::map<int64_t, std::vector<BookSuggestion>> picks;
        try {
            // One batch for all pupils, so that buildSummary need not work out suggestions
            // separately for each.
            picks = suggestionsFor(ids, 3, now);
        } catch (...) {
            picks.clear();  // every pupil without suggestions, as one pupil's failure would give
        }
        std::vector<ReadingSummary> out;
        out.reserve(pupils.size());
        for (const auto& pupil : pupils) {
            // A pupil missing from the batch is given an empty list rather than none at all, which
            // keeps buildSummary from looking again.
            auto found = picks.find(pupil.id);
            out.push_back(
                buildSummary(pupil, period, now, found == picks.end() ? std::vector<BookSuggestion>{} : found->second));
        }
        return out;
    }

    // Each source read once for the whole run, in one read so they agree.
    Internals in = internals();
    std::unordered_set<int64_t> wanted;
    // Restricts the shared loan read to the chosen pupils; the ratings and opt-outs are read for
    // everyone and simply not looked up for the rest.
    for (const auto& pupil : pupils) wanted.insert(pupil.id);
    // Filled together with the loans, which point at their copies, so it must live until the last
    // summary is assembled.
    std::unordered_map<int64_t, Internals::LoanCopy> copies;
    std::unordered_map<int64_t, std::vector<PupilLoan>> loans;
    std::unordered_map<int64_t, std::map<std::string, BookRating>> ratings;
    std::unordered_set<int64_t> optedOut;
    readConsistently([&] {
        loans = in.everyPupilsLoans(wanted, copies);
        ratings = in.everyPupilsRatings();
        try {
            db_.forEachRow("SELECT student_id FROM summary_optouts", {},
                           [&](const SQLiteDatabase::RowView& row) { optedOut.insert(row.int_(0)); });
        } catch (...) {
            optedOut.clear();  // as one pupil's failing read counts as not opted out
        }
    });
    const auto holidays = Internals::holidaySpans(settings());
    // One engine serves the whole run, rather than preparing suggestions from scratch for each
    // pupil.
    std::shared_ptr<const SuggestionEngine> engine;
    try {
        engine = in.suggestionEngine();
    } catch (...) {
        engine.reset();  // every pupil without suggestions
    }

    // Shared empties for pupils without loans or ratings, so that the loop below can bind
    // references instead of copying whole lists.
    const std::vector<PupilLoan> none;
    const std::map<std::string, BookRating> unrated;
    std::unordered_map<int64_t, std::vector<BookSuggestion>> picks;
    if (engine) {
        try {
            for (const auto& pupil : pupils) picks[pupil.id] = engine->build(pupil, 3, now).picks;
        } catch (...) {
            picks.clear();  // every pupil without suggestions, as one pupil's failure would give
        }
    }
    std::vector<ReadingSummary> out;
    out.reserve(pupils.size());
    for (const auto& pupil : pupils) {
        auto own = loans.find(pupil.id);
        auto rated = ratings.find(pupil.id);
        const auto& pupilLoans = own == loans.end() ? none : own->second;
        const auto& pupilRatings = rated == ratings.end() ? unrated : rated->second;
        auto picked = picks.find(pupil.id);
        out.push_back(summaryFrom(
            pupil, period, pupilLoans, pupilRatings, Internals::journeyFrom(pupilLoans, pupilRatings, holidays, now),
            optedOut.contains(pupil.id), picked == picks.end() ? std::vector<BookSuggestion>{} : picked->second));
    }
    return out;
}

ReadingSummary LibraryStore::readingSummary(int64_t studentID, const ReportOptions& options, Date now) {
    if (remote_) return remoteCall(calls::readingSummary, studentID, options);
    auto pupil = student(studentID);
    // A single pupil who can't be found is an error here, whereas the list simply leaves out
    // anyone the search doesn't return.
    if (!pupil) throw LibraryError::studentNotFound();
    const SummaryPeriod period = SummaryPeriod::resolve(options, now);
    return buildSummary(*pupil, period.from, period.to, period.label, now);
}

namespace {

// The statements of the list's counts, each reading only the columns it shows. The pupils come in
// the order the pupils' search gives, so that pupils the list's order holds equal keep it.
constexpr const char* listedPupils =
    "SELECT id, first_name, last_name, form, year_group, parent_email FROM students WHERE left_at IS NULL "
    "ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE, id";
// The order is essential: readingSummaryCounts numbers titles by noticing when the key changes, so
// equal keys must be neighbours.
constexpr const char* copiesByTitle = "SELECT id, title_key FROM books ORDER BY title_key";
// Both ends are inclusive, as in the full summaries. An open loan has a null return time, which no
// comparison matches.
constexpr const char* returnedBetween =
    "SELECT student_id, book_id FROM loans WHERE returned_at >= ? AND returned_at <= ?";
constexpr const char* returnedBy = "SELECT student_id, book_id FROM loans WHERE returned_at <= ?";
// "+" keeps the planner off the loans-by-time index, which holds every loan ever made: the open
// loans are a few hundred of them.
constexpr const char* openBy = "SELECT student_id, book_id FROM loans WHERE returned_at IS NULL AND +loaned_at <= ?";

// The list in the summaries' order: by class, then by name, classes ranked once rather than
// collated at every comparison. Classes that collate alike share a rank.
void putInSummaryOrder(std::vector<SummaryCounts>& list) {
    // These views point into the list's own strings, so the list must stay untouched until the
    // ranks have been looked up.
    std::vector<std::string_view> groups;
    for (const auto& line : list) groups.push_back(line.group);
    // A plain byte sort first, only to bring identical names together and drop repeats; the
    // costlier collation then runs over distinct names.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::stable_sort(groups.begin(), groups.end(),
                     [](std::string_view a, std::string_view b) { return text::standardCompare(a, b) < 0; });
    std::unordered_map<std::string_view, uint32_t> rank;
    uint32_t at = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        // The rank rises only where neighbours collate differently. If "7a" and "7A" collate alike
        // and "8B" follows, the ranks are 0, 0 and 1, so pupils of the first two are mixed by
        // name.
        if (i > 0 && text::standardCompare(groups[i - 1], groups[i]) != 0) ++at;
        rank.emplace(groups[i], at);
    }
    // Sorting these small pairs avoids moving whole lines about at each step.
    std::vector<std::pair<uint32_t, uint32_t>> order;  // rank, place
    order.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) order.emplace_back(rank.at(list[i].group), uint32_t(i));
    // Stable, so pupils with equal rank and equal name keep the order in which the statement
    // listed them.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return text::standardCompare(list[a.second].studentName, list[b.second].studentName) < 0;
    });
    std::vector<SummaryCounts> sorted;
    sorted.reserve(list.size());
    // Each place occurs once, so no line is moved from twice. The views above may no longer be
    // valid after this and are not used again.
    for (const auto& [r, place] : order) sorted.push_back(std::move(list[place]));
    list = std::move(sorted);
}

}  // namespace

std::vector<SummaryCounts> LibraryStore::readingSummaryCounts(const ReportOptions& options, Date now) {
    if (remote_) return remoteCall(calls::readingSummaryCounts, options);
    const SummaryPeriod period = SummaryPeriod::resolve(options, now);
    // The same trimming and matching as in summaryStudents, repeated here on the raw rows so that
    // no full pupil record is built.
    const std::string wanted = text::trimmedSpacesAndTabs(options.group);
    std::vector<SummaryCounts> list;
    // From pupil id to position in the list. The positions hold until the list is sorted at the
    // very end.
    std::unordered_map<int64_t, uint32_t> place;
    // Each finished title as the pupil's place above the title's number; a loan whose copy is gone
    // counts nowhere, as the summaries' join with the books drops it.
    std::vector<uint64_t> returned;
    readConsistently([&] {
        db_.forEachRow(listedPupils, {}, [&](const SQLiteDatabase::RowView& row) {
            const std::string_view form = row.textView(3), year = row.textView(4);
            if (!wanted.empty() && !text::equalsIgnoringCase(form, wanted) && !text::equalsIgnoringCase(year, wanted))
                return;
            // The size before the push is the position the new line is about to take.
            place.emplace(row.int_(0), uint32_t(list.size()));
            list.push_back({.studentID = row.int_(0),
                            .studentName = Student::fullName(row.textView(1), row.textView(2)),
                            .group = std::string(form.empty() ? year : form),
                            .parentEmail = text::trimmedSpacesAndTabs(row.textView(5))});
        });
        // The copies come in title key order from that key's index, so a title's number (from 1) is
        // a count of the keys seen: no key is hashed or kept. Copy ids are dense as the file gives
        // them, so the numbers go in a table by id, unless some import left them sparse.
        std::vector<std::pair<int64_t, uint32_t>> copies;
        std::string key;
        uint32_t titles = 0;
        // Starting at 0, the lowest id leaves 0 only for a negative id, which rules out the table
        // below.
        int64_t lowest = 0, highest = 0;
        db_.forEachRow(copiesByTitle, {}, [&](const SQLiteDatabase::RowView& row) {
            // The test for emptiness makes the first row start title 1 even if its key is blank
            // and so equal to the initial key.
            if (copies.empty() || row.textView(1) != key) {
                key = row.textView(1);
                ++titles;
            }
            const int64_t id = row.int_(0);
            lowest = std::min(lowest, id);
            highest = std::max(highest, id);
            copies.emplace_back(id, titles);
        });
        std::vector<uint32_t> byID;
        std::unordered_map<int64_t, uint32_t> sparse;
        // Bounds the table's memory: with 1,000 copies the limit is 8 × 1,000 + 4,096 = 12,096, so
        // a highest id of 12,096 still uses the table and 12,097 goes to the map.
        if (lowest >= 0 && uint64_t(highest) <= 8 * uint64_t(copies.size()) + 4096) {
            // One more than the highest id, since ids index the table directly. Gaps keep 0, which
            // no title has.
            byID.assign(size_t(highest) + 1, 0);
            for (const auto& [id, title] : copies) byID[size_t(id)] = title;
        } else {
            for (const auto& [id, title] : copies) sparse.emplace(id, title);
        }
        // Gives 0 for a copy that no longer exists. With no copies at all the table has a single 0
        // entry, so every lookup still answers 0.
        auto titleOf = [&](int64_t id) -> uint32_t {
            if (sparse.empty()) return id >= 0 && uint64_t(id) < byID.size() ? byID[size_t(id)] : 0;
            auto found = sparse.find(id);
            return found == sparse.end() ? 0 : found->second;
        };
        // Shared filter for loan rows: those of pupils not listed, or whose copy is gone, never
        // reach the callback.
        auto pass = [&](const SQLiteDatabase::RowView& row, auto&& take) {
            auto pupil = place.find(row.int_(0));
            if (pupil == place.end()) return;
            if (uint32_t title = titleOf(row.int_(1))) take(pupil->second, title);
        };
        auto keep = [&](const SQLiteDatabase::RowView& row) {
            // Packs both numbers into one that sorts by pupil and then title: pupil place 2 with
            // title 5 becomes 2 × 4,294,967,296 + 5 = 8,589,934,597.
            pass(row, [&](uint32_t pupil, uint32_t title) { returned.push_back(uint64_t(pupil) << 32 | title); });
        };
        const double to = period.to.secondsSince1970;
        if (period.from)
            db_.forEachRow(returnedBetween, {period.from->secondsSince1970, to}, keep);
        else
            db_.forEachRow(returnedBy, {to}, keep);
        db_.forEachRow(openBy, {to}, [&](const SQLiteDatabase::RowView& row) {
            // Counts loans rather than titles, as the full summaries list each open loan.
            pass(row, [&](uint32_t pupil, uint32_t) { ++list[pupil].readingNow; });
        });
        try {
            db_.forEachRow("SELECT student_id FROM summary_optouts", {}, [&](const SQLiteDatabase::RowView& row) {
                if (auto pupil = place.find(row.int_(0)); pupil != place.end()) list[pupil->second].optedOut = true;
            });
        } catch (...) {
            for (auto& line : list) line.optedOut = false;  // as the summaries count a failing read as not opted out
        }
    });
    // Sorting brings repeats together, so a title returned twice, even as different copies, counts
    // once for a pupil.
    std::sort(returned.begin(), returned.end());
    returned.erase(std::unique(returned.begin(), returned.end()), returned.end());
    // The upper half is the pupil's place again: 8,589,934,597 shifted by 32 bits gives 2.
    for (uint64_t title : returned) ++list[title >> 32].finished;
    // Has to come last, because every count above addresses the list by its unsorted positions.
    putInSummaryOrder(list);
    return list;
}

// ─── E-mails ─────────────────────────────────────────────────────────────────────────────────

namespace {

// Where the family pages begin for these settings: none while family links are off.
std::optional<std::string> familyPagesBase(const LibrarySettings& s, const std::string& fallbackBase) {
    if (!s.familyLinks) return std::nullopt;
    // The library's own address wins; the fallback is used only when that setting is blank after
    // trimming.
    const std::string own = text::trimmed(s.familyBaseURL);
    return familyLinkBase(own.empty() ? fallbackBase : own);
}

std::optional<std::string> linkFrom(LibraryStore& store, const std::optional<std::string>& base, int64_t studentID,
                                    Date now) noexcept {
    if (!base) return std::nullopt;
    // A failure to obtain the token costs this pupil the link, not the whole batch of e-mails.
    try {
        return *base + "/family/" + store.familyToken(studentID, LibraryStore::longestFamilyLinkDays, now) +
               "/summaries";
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> LibraryStore::unsubscribeLink(int64_t studentID, const std::string& fallbackBase,
                                                         Date now) noexcept {
    try {
        // Reading the settings can throw too, and this method is noexcept, so the catch here is
        // needed besides the one in linkFrom.
        return linkFrom(*this, familyPagesBase(settings(), fallbackBase), studentID, now);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<PendingReminder> LibraryStore::readingSummaryReminders(const std::vector<ReadingSummary>& summaries,
                                                                   const std::string& note,
                                                                   const std::string& fallbackBase, Date now) {
    // Settings, logo and link base are fetched once and shared by every e-mail in the batch.
    const LibrarySettings s = settings();
    const std::string colour =
        s.schoolColour.empty() ? std::string(ReadingSummaryEmailer::defaultColour) : s.schoolColour;
    std::optional<std::string> logo;
    // The e-mail names a logo only when there is a picture whose image type is recognised.
    if (auto picture = schoolLogo(); picture && imageMIMEType(*picture))
        logo = std::string(ReadingSummaryEmailer::logoID);
    const std::optional<std::string> base = familyPagesBase(s, fallbackBase);
    std::vector<PendingReminder> out;
    for (const auto& summary : summaries) {
        if (!summary.canEmail()) continue;
        // One link serves the plain text, the HTML and the unsubscribe address, so all three lead
        // to the same page.
        auto link = linkFrom(*this, base, summary.studentID, now);
        out.push_back({.kind = ReminderKind::readingSummary,
                       .studentID = summary.studentID,
                       .studentName = summary.studentName,
                       .to = summary.parentEmail,
                       .subject = ReadingSummaryEmailer::subject(summary),
                       .body = ReadingSummaryEmailer::plainText(summary, s.schoolName, note, link),
                       .items = {{summary.studentID, summary.periodLabel}},
                       .html = ReadingSummaryEmailer::html(summary, s.schoolName, colour, note, logo, link),
                       .unsubscribeURL = link});
    }
    return out;
}

std::vector<PendingReminder> LibraryStore::scheduledSummaryReminders(const ScheduledSummary& scheduled,
                                                                     const std::string& fallbackBase, Date now) {
    std::vector<ReadingSummary> summaries = readingSummaries(scheduled.options, now);
    // A scheduled run writes only to families with some reading to report; the reminders built
    // directly from summaries don't apply this filter.
    std::erase_if(summaries, [](const ReadingSummary& s) { return !s.hasReading(); });
    if (!remote_ && !summaries.empty() && scheduled.options.to) {
        // An earlier try of this date that reached some families: they are not written to again.
        std::set<int64_t> reached;
        // Finds earlier successes by the period label, which readingSummaryReminders stores as
        // each item's title. All summaries of a run share one period, so the first one's label
        // stands for all, and the list must not be empty here. Rows with an error don't count, so
        // failed families are tried again.
        for (const auto& row : db_.query("SELECT DISTINCT ref_id FROM reminders WHERE kind = ? AND error IS NULL "
                                         "AND sent_at >= ? AND title = ?",
                                         {rawValue(ReminderKind::readingSummary), scheduled.options.to->databaseValue(),
                                          summaries.front().periodLabel}))
            reached.insert(row.int_("ref_id"));
        std::erase_if(summaries, [&](const ReadingSummary& s) { return reached.contains(s.studentID); });
    }
    return readingSummaryReminders(summaries, scheduled.note, fallbackBase, now);
}

// ─── The schedule ────────────────────────────────────────────────────────────────────────────

std::optional<ScheduledSummary> LibraryStore::dueScheduledSummary(Date now) noexcept {
    try {
        // A remote store never reports a due date, and neither does one whose schedule was
        // stopped.
        if (remote_ || working_->summaryScheduleStop) return std::nullopt;
        const LibrarySettings s = settings();
        if (!s.summaryAuto || !Mailer::isReady(s)) return std::nullopt;
        const Calendar calendar = Calendar::current();
        // Nothing is due before the configured hour; a check later the same day can still find the
        // date.
        if (calendar.hour(now) < s.remindFromHour) return std::nullopt;
        const std::vector<std::string> keys = ScheduledSummary::dateKeys(s.summaryDates);
        const std::string today = dateKey(calendar, now);
        const std::string lastSent = setting(lastSentKey).value_or("");
        // Searching from the back takes the latest date not after today, relying on the keys being
        // in ascending order. With dates in March and July and today in August it picks July, so a
        // missed March run is not made up.
        auto due = std::find_if(keys.rbegin(), keys.rend(), [&](const std::string& k) { return k <= today; });
        if (due == keys.rend() || !(*due > lastSent)) return std::nullopt;
        const auto dueMidnight = midnight(calendar, *due);
        // Too old a date is dropped for good, so switching the schedule on late doesn't send a
        // long-past summary.
        if (!dueMidnight || now.secondsSince(*dueMidnight) > dueFor) return std::nullopt;
        // After an incomplete try at 9:00 the date stays hidden until 15:00, which spaces out the
        // retries.
        if (auto tried = text::wholeNumber(setting(triedAtKey).value_or(""));
            tried && now.secondsSince(Date::fromDatabase(*tried)) < holdBack)
            return std::nullopt;
        Date from = dueMidnight->adding(-firstPeriod);
        // In this reversed walk the next element is the earlier listed date.
        if (auto before = std::next(due); before != keys.rend()) {
            // Begins on the day after the previous listed date. Going through the day number
            // instead of adding 24 hours keeps it at local midnight across a clock change. If the
            // earlier key can't be read, the 100-day start stands.
            if (auto previous = midnight(calendar, *before)) from = calendar.startOfDay(calendar.day(*previous) + 1);
        }
        return ScheduledSummary{
            .dateKey = *due,
            .options = {.period = ReportPeriod::custom, .group = "", .from = from, .to = *dueMidnight},
            .note = s.summaryNote};
    } catch (...) {
        return std::nullopt;
    }
}

void LibraryStore::markSummaryRun(const ScheduledSummary& scheduled, const ReadingSummaryRun& run, bool nothingToSend,
                                  Date now) {
    // With 40 sent and none failed the date is done; with 40 sent and 2 failed it is not, nor with
    // none sent unless there was nothing to send.
    const bool done = nothingToSend || (run.sent >= 1 && run.failed == 0);
    auto write = [&](const char* key, const std::string& value) {
        try {
            if (remote_) return setSetting(key, value);
            db_.query(writeOne, {SQLiteValue(key), SQLiteValue(value)});
        } catch (...) {
            // If the outcome can't be saved, the next check would find the same date still due and
            // could send it again. Stopping the schedule prevents that before the error goes on to
            // the caller.
            stopSummarySchedule(describedFailure(std::current_exception(), "Unknown error"));
            throw;
        }
    };
    if (done) {
        // Written first, so that a failure in the next write still leaves the date marked as
        // completed.
        write(lastSentKey, scheduled.dateKey);
        write(triedAtKey, "");
        logActivity(tr("Sent end-of-term reading summaries"), std::to_string(run.sent), std::nullopt, now);
    } else {
        // The last-sent date is left alone, so the same date comes due again after the hold-back,
        // as long as it isn't too old by then.
        write(triedAtKey, std::to_string(now.databaseValue()));
    }
}

void LibraryStore::stopSummarySchedule(const std::string& why) noexcept {
    // The first reason is kept; later failures don't overwrite it.
    if (!working_->summaryScheduleStop) working_->summaryScheduleStop = why;
}

// While this is empty the schedule may run; once set, it explains why dueScheduledSummary reports
// nothing.
std::optional<std::string> LibraryStore::summaryScheduleStop() const { return working_->summaryScheduleStop; }

}  // namespace vevuvez
