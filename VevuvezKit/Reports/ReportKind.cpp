/*
 * Holds the rules that turn a report kind and the options of a run into texts, a date range and
 * the opening of a Report. usesPeriod and usesGroup decide which options count for a kind, and
 * both the range and the subtitle ask them, so an option a kind ignores doesn't show in its
 * subtitle. range and start work separately from the same options: the first gives the moments to
 * filter by, the second the words that describe them. The section names for Dewey numbers are here
 * too, and have no link to the rest.
 */
#include "VevuvezKit/Reports/ReportKind.hpp"

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Reports/ReportDays.hpp"

namespace vevuvez {

namespace Reports {

std::string title(ReportKind kind) { return tr(rawValue(kind)); }

std::string summary(ReportKind kind) {
    // Indexed by the enum's value, so the order must match ReportKind exactly. A kind added in the
    // middle of the enum needs its text at the same place here, in RawValues and in allKinds.
    static constexpr std::array<std::string_view, 13> texts{
        "Every book that is past its due date, longest overdue first.",
        "Every book that is out, by due date.",
        "Every loan made in the period, newest first.",
        "The books borrowed most often in the period.",
        "The students who borrowed the most books in the period.",
        "How many students borrowed, and how many loans, in each year and form.",
        "Books nobody borrowed in the period and that aren't out now: candidates for display or weeding.",
        "Unpaid late fines by student: those already charged, and those still building up on overdue books that "
        "are out.",
        "Books reserved and where each student is in the queue.",
        "Books that haven't gone out in two years: candidates for weeding or a display.",
        "How much of the stock is in each section compared with how much it is borrowed, to show where to buy or "
        "weed.",
        "The books children and staff have asked for, most wanted first.",
        "How many books and loans there are at each reading level.",
    };
    return tr(texts[size_t(kind)]);
}

std::string title(ReportPeriod period) { return tr(rawValue(period)); }

bool usesPeriod(ReportKind kind) {
    using enum ReportKind;
    return kind == history || kind == popularBooks || kind == topReaders || kind == byClass || kind == unborrowed ||
           kind == collectionBalance;
}

bool usesGroup(ReportKind kind) {
    using enum ReportKind;
    return kind == overdue || kind == booksOut || kind == history || kind == topReaders || kind == fines;
}

// The presets are fixed spans of 86,400-second days: 7, 30, 90 and 365 of them. They count back
// from the moment of the run, not from midnight, so a week's report run at 15:00 leaves out loans
// made that morning seven days ago.
std::optional<Date> startDate(ReportPeriod period, Date now) {
    switch (period) {
        case ReportPeriod::week:
            return now.adding(-604'800);
        case ReportPeriod::month:
            return now.adding(-2'592'000);
        case ReportPeriod::term:
            return now.adding(-7'776'000);
        case ReportPeriod::year:
            return now.adding(-31'536'000);
        case ReportPeriod::all:
        case ReportPeriod::custom:
            return std::nullopt;
    }
    return std::nullopt;
}

Range range(ReportKind kind, const ReportOptions& options, Date now) {
    Range r;
    // An empty range means no limit on either side, whatever period the options carry.
    if (!usesPeriod(kind)) return r;
    if (options.period != ReportPeriod::custom) {
        r.start = startDate(options.period, now);
        return r;
    }
    if (options.from) r.start = startOfLocalDay(*options.from);
    // One second short of 24 hours, so a `to` day of 24 hours is covered up to 23:59:59. Either
    // end may be missing and then stays open.
    if (options.to) r.end = startOfLocalDay(*options.to).adding(86'399);
    // Choosing the same day twice passes, as the end then lies 86,399 seconds after the start.
    // Only a `to` day before the `from` day is refused.
    if (r.start && r.end && *r.end < *r.start)
        throw LibraryError::missingField(tr("a “To” date on or after the “From” date"));
    return r;
}

std::string trimmedGroup(const ReportOptions& options) { return text::trimmedSpacesAndTabs(options.group); }

namespace {

std::string capitalisedFirst(const std::string& s) {
    if (s.empty()) return s;
    int32_t i = 0, length = int32_t(s.size());
    UChar32 c;
    // Moves i past the whole first character, which may take several bytes: for "été" i becomes 2,
    // so both bytes of the "é" are uppercased together. Cutting after one byte would split it.
    // Malformed UTF-8 gives a negative c and the text is returned as it came.
    U8_NEXT(s.data(), i, length, c);
    if (c < 0) return s;
    return text::uppercased(s.substr(0, size_t(i))) + s.substr(size_t(i));
}

}  // namespace

// Doesn't call range, so dates in the wrong order are not refused here; a caller that needs the
// check must call range as well.
Report start(ReportKind kind, const ReportOptions& options, Date now) {
    Report report{.title = title(kind), .generatedAt = now};
    std::vector<std::string> parts;
    if (usesPeriod(kind)) {
        if (options.period == ReportPeriod::custom) {
            std::string span;
            if (options.from) span = tr("from %@", {AppFormat::dateText(startOfLocalDay(*options.from))});
            if (options.to) {
                if (!span.empty()) span += " ";
                span += tr("to %@", {AppFormat::dateText(startOfLocalDay(*options.to))});
            }
            // Capitalised only once the span is joined, because either phrase can come first: with
            // no `from` date the "to" phrase opens the subtitle. With neither date the custom
            // period covers everything and says so.
            parts.push_back(span.empty() ? tr("All time") : capitalisedFirst(span));
        } else {
            parts.push_back(title(options.period));
        }
    }
    // A group of nothing but spaces and tabs counts as no group and adds no part. A loan history
    // for 7B over the default period reads "Last 30 days · 7B" in English.
    if (auto group = trimmedGroup(options); usesGroup(kind) && !group.empty()) parts.push_back(group);
    for (size_t i = 0; i < parts.size(); ++i) report.subtitle += (i ? " · " : "") + parts[i];
    return report;
}

}  // namespace Reports

std::string CollectionSection::name(std::string_view dewey) {
    auto trimmed = text::trimmedSpacesAndTabs(dewey);
    if (trimmed.empty()) return tr("Fiction and unclassified");
    int32_t i = 0, length = int32_t(trimmed.size());
    UChar32 c;
    // Reads the first whole character; a negative c marks malformed UTF-8 and ends in the last
    // return, as letters do.
    U8_NEXT(trimmed.data(), i, length, c);
    static constexpr std::array<std::string_view, 9> sections{"General (000)",
                                                              "Philosophy and psychology (100)",
                                                              "Religion (200)",
                                                              "Social sciences (300)",
                                                              "Languages (400)",
                                                              "Science and maths (500)",
                                                              "Technology (600)",
                                                              "Arts and sport (700)",
                                                              "Literature and poetry (800)"};
    // The digit is the index: "523.1" starts with 5 and gives "Science and maths (500)". The array
    // stops at 8, so a 9 must not get this far and is handled on the next line.
    if (c >= '0' && c <= '8') return tr(sections[size_t(c - '0')]);
    if (c >= 0 && u_isdigit(c)) return tr("History and geography (900)");
    return tr("Fiction and unclassified");
}

}  // namespace vevuvez
