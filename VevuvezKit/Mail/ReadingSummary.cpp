/*
 * Holds a pupil's reading figures as records, carries them as JSON and puts them into the
 * sentences a family reads; it also settles the period covered, the order of pupils and the dates
 * of scheduled mailings. A ReadingSummary carries the books themselves, a SummaryCounts only how
 * many there are. Sentences and period labels are translated when they are made, so a stored
 * record keeps the language of that moment. Nothing is sent or saved here: the functions work from
 * their arguments, the current calendar and the interface language.
 */
#include "VevuvezKit/Mail/ReadingSummary.hpp"

#include <algorithm>
#include <set>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

namespace vevuvez {

// ─── Records ─────────────────────────────────────────────────────────────────────────────────

Json SummaryBook::toJson() const {
    Json j{{"title", title}, {"authors", authors}, {"borrowedAt", json::fromDate(borrowedAt)}, {"pages", pages}};
    json::putOptional(j, "finishedAt", finishedAt);
    // A book without a rating gets no "rating" key, and fromJson looks for the key before it
    // decodes one.
    if (rating) j["rating"] = rawValue(*rating);
    return j;
}

SummaryBook SummaryBook::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    std::optional<BookRating> rating;
    if (optionalMember(j, "rating"))
        rating = within("rating", [&] { return APICoding<BookRating>::decode(member(j, "rating")); });
    return {.title = read<std::string>(j, "title"),
            .authors = read<std::string>(j, "authors"),
            .borrowedAt = read<Date>(j, "borrowedAt"),
            .finishedAt = readOptional<Date>(j, "finishedAt"),
            .rating = rating,
            .pages = read<int64_t>(j, "pages")};
}

// Worked out at each call and not written to the JSON, so it follows the address and the opt-out
// as they stand in the record.
bool ReadingSummary::canEmail() const { return isValidEmailAddress(parentEmail) && !optedOut; }

namespace {

Json books(const std::vector<SummaryBook>& list) {
    Json out = Json::array();
    for (const auto& book : list) out.push_back(book.toJson());
    return out;
}

}  // namespace

Json ReadingSummary::toJson() const {
    Json j{{"studentID", studentID},
           {"studentName", studentName},
           {"firstName", firstName},
           {"group", group},
           {"parentEmail", parentEmail},
           {"optedOut", optedOut},
           {"periodLabel", periodLabel},
           {"to", json::fromDate(to)},
           {"finished", books(finished)},
           {"readingNow", books(readingNow)},
           {"pagesRead", pagesRead},
           {"genres", genres},
           {"lovedTitles", lovedTitles},
           {"streakWeeks", streakWeeks},
           {"levelTitle", levelTitle},
           {"levelSymbol", levelSymbol},
           {"readingLevel", readingLevel},
           {"tryNext", tryNext},
           {"message", message}};
    // A period without a start, such as "All time", has no from. fromJson therefore reads both of
    // these as optional, while it reads the other keys as required.
    json::putOptional(j, "from", from);
    json::putOptional(j, "previousFinished", previousFinished);
    return j;
}

ReadingSummary ReadingSummary::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.studentID = read<int64_t>(j, "studentID"),
            .studentName = read<std::string>(j, "studentName"),
            .firstName = read<std::string>(j, "firstName"),
            .group = read<std::string>(j, "group"),
            .parentEmail = read<std::string>(j, "parentEmail"),
            .optedOut = read<bool>(j, "optedOut"),
            .periodLabel = read<std::string>(j, "periodLabel"),
            .from = readOptional<Date>(j, "from"),
            .to = read<Date>(j, "to"),
            .finished = readRecords<SummaryBook>(j, "finished"),
            .readingNow = readRecords<SummaryBook>(j, "readingNow"),
            .pagesRead = read<int64_t>(j, "pagesRead"),
            .genres = readStrings(j, "genres"),
            .lovedTitles = readStrings(j, "lovedTitles"),
            .streakWeeks = read<int64_t>(j, "streakWeeks"),
            .previousFinished = readOptional<int64_t>(j, "previousFinished"),
            .levelTitle = read<std::string>(j, "levelTitle"),
            .levelSymbol = read<std::string>(j, "levelSymbol"),
            .readingLevel = read<std::string>(j, "readingLevel"),
            .tryNext = readStrings(j, "tryNext"),
            .message = read<std::string>(j, "message")};
}

// The same test as ReadingSummary::canEmail. Changed in one place alone, the two records would
// disagree about the same pupil.
bool SummaryCounts::canEmail() const { return isValidEmailAddress(parentEmail) && !optedOut; }

// "finished" and "readingNow" are numbers here but lists of books in ReadingSummary, so the JSON
// of one can't be read as the other.
Json SummaryCounts::toJson() const {
    return Json{{"studentID", studentID},     {"studentName", studentName}, {"group", group},
                {"parentEmail", parentEmail}, {"optedOut", optedOut},       {"finished", finished},
                {"readingNow", readingNow}};
}

SummaryCounts SummaryCounts::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.studentID = read<int64_t>(j, "studentID"),
            .studentName = read<std::string>(j, "studentName"),
            .group = read<std::string>(j, "group"),
            .parentEmail = read<std::string>(j, "parentEmail"),
            .optedOut = read<bool>(j, "optedOut"),
            .finished = read<int64_t>(j, "finished"),
            .readingNow = read<int64_t>(j, "readingNow")};
}

// ─── Sentences ───────────────────────────────────────────────────────────────────────────────

std::string summaryMessage(const ReadingSummary& s) {
    const std::string& name = s.firstName;
    const auto finished = int64_t(s.finished.size());
    // Without a finished book the text ends in this branch: pages, genres, streak and favourite go
    // unmentioned even when they are set. A book in progress comes first, so a pupil who is
    // reading isn't told that nothing was borrowed.
    if (finished == 0) {
        if (!s.readingNow.empty()) return tr("%@ is part way through a book from the library.", {name});
        const std::string none = tr("%@ didn't borrow any books from the library in this period.", {name});
        return none + VevuvezLocalisation::sentenceGap(none) +
               tr("A few minutes browsing the shelves, or a chat about what they enjoy, can help them find a book "
                  "to get lost in.");
    }
    std::vector<std::string> sentences;
    // The count chooses the wording and is passed again as the second value. The singular text has
    // a place for the name only.
    sentences.push_back(VevuvezLocalisation::pluralOf(finished, "%@ finished 1 book from the library in this period.",
                                                      "%@ finished %@ books from the library in this period.",
                                                      {name, std::to_string(finished)}));
    // Only a rise over a period that had at least one book is mentioned. With 5 books now, 3
    // before gives "2 more"; 0, 5 or 8 before gives no sentence, so a family never reads of a
    // decline.
    if (s.previousFinished && *s.previousFinished >= 1 && *s.previousFinished < finished)
        sentences.push_back(
            tr("That is %@ more than in the period before.", {std::to_string(finished - *s.previousFinished)}));
    if (s.pagesRead >= 100)
        sentences.push_back(
            VevuvezLocalisation::plural(s.pagesRead, "That is about %@ page.", "That is about %@ pages."));
    // Takes the first genre as the favourite, so the list must come with the most read genre in
    // front, the order rankedGenres gives.
    if (!s.genres.empty())
        sentences.push_back(tr("They especially enjoyed reading about %@.", {inSentence(s.genres.front())}));
    if (s.streakWeeks >= 3)
        sentences.push_back(
            VevuvezLocalisation::plural(s.streakWeeks, "They have read in %@ week in a row, which is a great habit.",
                                        "They have read in %@ weeks in a row, which is a great habit."));
    if (!s.lovedTitles.empty()) sentences.push_back(tr("“%@” was a favourite.", {s.lovedTitles.front()}));
    std::string message;
    // The space goes before each sentence except the first, so the message has none at either end.
    for (const auto& sentence : sentences) message += (message.empty() ? "" : " ") + sentence;
    return message;
}

// Genres with a count of zero or less are left out. A tally of 2, 5, 2 and 0 gives three genres:
// the one with 5, then the two with 2 in the order of their raw values.
std::vector<ReadingGenre> rankedGenres(const std::map<ReadingGenre, int64_t>& tally) {
    std::vector<std::pair<ReadingGenre, int64_t>> counted;
    for (const auto& [genre, count] : tally)
        if (count > 0) counted.emplace_back(genre, count);
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        // std::sort doesn't keep equal elements in their earlier order, so this tie-break is what
        // makes the result the same each time.
        return rawValue(a.first) < rawValue(b.first);
    });
    std::vector<ReadingGenre> out;
    for (const auto& [genre, count] : counted) out.push_back(genre);
    return out;
}

// ─── Periods and pupils ──────────────────────────────────────────────────────────────────────

SummaryPeriod SummaryPeriod::resolve(const ReportOptions& options, Date now) {
    // Counts back in days of 86'400 seconds from now, not from midnight: 604'800 is 7 days, and
    // the 31'536'000 of "Last 12 months" is 365. The period starts at the present time of day, so
    // a book from earlier that first day falls outside it.
    auto back = [&](double seconds, const char* label) { return SummaryPeriod{now.adding(-seconds), now, tr(label)}; };
    switch (options.period) {
        case ReportPeriod::week:
            return back(604'800, "Last 7 days");
        case ReportPeriod::month:
            return back(2'592'000, "Last 30 days");
        case ReportPeriod::term:
            return back(7'776'000, "Last 90 days");
        case ReportPeriod::year:
            return back(31'536'000, "Last 12 months");
        case ReportPeriod::all:
            return {std::nullopt, now, tr("All time")};
        case ReportPeriod::custom:
            // A custom period is worked out below, from whichever of its two dates are set.
            break;
    }
    const Calendar calendar = Calendar::current();
    auto startOf = [&](Date moment) { return calendar.startOfDay(calendar.day(moment)); };
    // Adds one second less than 24 hours, so that the chosen end date is itself part of the
    // period.
    auto endOf = [&](Date moment) { return startOf(moment).adding(86'399); };
    auto dayText = [](Date moment) { return AppFormat::dateText(moment, AppFormat::interfaceLanguageCode()); };
    // Only builds the error; the throw stands at each place that refuses.
    auto refused = [] { return LibraryError::missingField(tr("a “To” date on or after the “From” date")); };
    // The order of these checks matters: once the two returns are past, options.from is known to
    // hold a date and may be read.
    if (!options.from && !options.to) return {std::nullopt, now, tr("All time")};
    if (!options.from) return {std::nullopt, endOf(*options.to), tr("Up to %@", {dayText(*options.to)})};
    const Date from = startOf(*options.from);
    if (!options.to) {
        // An open end means now, so a start on a later day would give a period that ends before it
        // begins. Today is accepted, because from is the start of the day.
        if (now < from) throw refused();
        return {from, now, tr("From %@", {dayText(*options.from)})};
    }
    const Date to = endOf(*options.to);
    // Start of day is compared with end of day, so the same date in both fields is a valid period
    // of one day; only an earlier end date is refused.
    if (to < from) throw refused();
    return {from, to, tr("%@ to %@", {dayText(*options.from), dayText(*options.to)})};
}

namespace {

// Pupils without a form are grouped by their year group, and sort among the forms under that text.
const std::string& summaryGroup(const Student& s) { return s.form.empty() ? s.yearGroup : s.form; }

}  // namespace

// Fit for std::sort: two pupils alike in both group and name each give false against the other, so
// which of them comes first is left to the sort.
bool summaryStudentOrder(const Student& a, const Student& b) {
    // Classes that collate alike ("7b", "7B") go by name as one class does, so the order is strict.
    const std::string &ga = summaryGroup(a), &gb = summaryGroup(b);
    // Identical groups skip the comparison. A result of 0 falls through to the names, any other
    // decides at once.
    if (int order = ga == gb ? 0 : text::standardCompare(ga, gb)) return order < 0;
    return text::standardCompare(a.fullName(), b.fullName()) < 0;
}

// ─── The schedule ────────────────────────────────────────────────────────────────────────────

std::vector<std::string> ScheduledSummary::dateKeys(const std::string& dates) {
    // The set drops a date entered twice and returns the rest in text order, which for keys
    // written year, month, day is their order in time.
    std::set<std::string> keys;
    size_t start = 0;
    // Runs one step past the last character, where the end counts as a separator; otherwise a
    // final date with nothing after it would be lost.
    for (size_t at = 0; at <= dates.size(); ++at) {
        if (at < dates.size() && std::string_view(",;\n\r").find(dates[at]) == std::string_view::npos) continue;
        auto piece = text::trimmedSpacesAndTabs(std::string_view(dates).substr(start, at - start));
        start = at + 1;
        // Separators in a row, such as a comma and a line break, leave empty pieces that are
        // passed over.
        if (piece.empty()) continue;
        // A piece that isn't read as a date is left out without an error, so the result can be
        // shorter than the list typed, or empty.
        if (auto key = DateParsing::isoDate(piece)) keys.insert(*key);
    }
    return {keys.begin(), keys.end()};
}

// The report options are nested as an object of their own, so their keys can't clash with dateKey
// or note.
Json ScheduledSummary::toJson() const { return {{"dateKey", dateKey}, {"options", options.toJson()}, {"note", note}}; }

ScheduledSummary ScheduledSummary::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.dateKey = read<std::string>(j, "dateKey"),
            .options = readRecord<ReportOptions>(j, "options"),
            .note = read<std::string>(j, "note")};
}

}  // namespace vevuvez
