#pragma once

// The thirteen built-in reports and the rules that turn a run's options into its range, class
// filter and subtitle.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Printing/Report.hpp"
#include "VevuvezKit/Reports/ReportOptions.hpp"

namespace vevuvez {

// JSON and the "report" call: the raw value, the English title.
enum class ReportKind {
    overdue,
    booksOut,
    history,
    popularBooks,
    topReaders,
    byClass,
    unborrowed,
    fines,
    reservations,
    dormantStock,
    collectionBalance,
    bookRequests,
    popularLevels,
};

template <>
struct RawValues<ReportKind> {
    static constexpr std::array<std::string_view, 13> texts{
        "Overdue Books",      "Books On Loan",      "Loan History",  "Most Borrowed Books", "Top Readers",
        "Borrowing by Class", "Books Not Borrowed", "Fines Owed",    "Reservations",        "Dormant Stock",
        "Collection Balance", "Book Requests",      "Reading Levels"};
};

namespace Reports {

inline constexpr std::array<ReportKind, 13> allKinds{
    ReportKind::overdue,      ReportKind::booksOut,     ReportKind::history,           ReportKind::popularBooks,
    ReportKind::topReaders,   ReportKind::byClass,      ReportKind::unborrowed,        ReportKind::fines,
    ReportKind::reservations, ReportKind::dormantStock, ReportKind::collectionBalance, ReportKind::bookRequests,
    ReportKind::popularLevels};

// Translated.
std::string title(ReportKind kind);
std::string summary(ReportKind kind);
std::string title(ReportPeriod period);
// The kinds that filter loans by the range, and those that filter by class.
bool usesPeriod(ReportKind kind);
bool usesGroup(ReportKind kind);

// now minus the preset's seconds; none for all time and custom dates.
std::optional<Date> startDate(ReportPeriod period, Date now);

struct Range {
    std::optional<Date> start, end;
};
// The range a kind covers for these options: none for a kind without a period; custom dates
// from the start of the `from` day to the last second of the `to` day, in the computer's time
// zone. Throws missingField when the `to` day lies before the `from` day.
Range range(ReportKind kind, const ReportOptions& options, Date now);
// The group with spaces and tabs trimmed.
std::string trimmedGroup(const ReportOptions& options);
// The report's title, subtitle and time; columns, rows and summary are the kind's.
Report start(ReportKind kind, const ReportOptions& options, Date now);

}  // namespace Reports

namespace CollectionSection {
// The Dewey section of a book, translated: by the first character of the trimmed number.
std::string name(std::string_view dewey);
}  // namespace CollectionSection

}  // namespace vevuvez
