#pragma once

// The frame and rows every section screen is built from: the page with its header, the header
// with the back button, a selectable list row, one loan of a record's history and the editor of
// one custom field value.

#include <functional>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Records/CustomField.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The room the window's minimise, maximise and close buttons take at the trailing end.
inline constexpr double captionButtonsRoom = 140;

// The header row: back button, title, the caller's controls; it sits in the title-bar band.
struct SectionHeader : ui::View<SectionHeader> {
    AppModel* model;
    std::string title;
    ui::AnyView trailing;
    bool reservesCaptionButtons = false;
    SectionHeader(AppModel& model, std::string title, ui::AnyView trailing = {}, bool reservesCaptionButtons = false)
        : model(&model),
          title(std::move(title)),
          trailing(std::move(trailing)),
          reservesCaptionButtons(reservesCaptionButtons) {}
    ui::AnyView body() const;
};

// A whole screen: the header on top, the content's blocks below it, `spacing` apart, in a scroll
// view that fills the rest of the window.
struct ScreenPage : ui::View<ScreenPage> {
    AppModel* model;
    std::string title;
    double spacing;
    ui::AnyView trailing;
    ui::Views content;
    ScreenPage(AppModel& model, std::string title, double spacing, ui::AnyView trailing, ui::Views content)
        : model(&model),
          title(std::move(title)),
          spacing(spacing),
          trailing(std::move(trailing)),
          content(std::move(content)) {}
    ui::AnyView body() const;
};

// What a screen says once its work has waited for a server past the desk's patience, with the
// scans kept meanwhile; the caller shows it only while `deskWaitsForServer` holds.
ui::AnyView serverWaitLine(AppModel& model);

// The Books and Students screens' frame: the list column 372 points wide, a hairline, and the
// detail pane. The column holds the header, the search card, the rows and the count line with
// "Show More" while the list is full (ids "<prefix>.count" and "<prefix>.showMore").
struct RecordList {
    std::string title;
    ui::AnyView toolbar;
    ui::Views searchCard;
    ui::AnyView rows;
    std::string countLine;
    bool full = false;
    std::function<void()> showMore;
    std::string prefix;
};
ui::AnyView recordScreen(AppModel& model, RecordList list, ui::AnyView detail);

// The non-empty texts joined by ", ": what a screen reader says for a list row.
std::string listRowAccessibleText(const std::string& title, const std::string& subtitle, const std::string& trailing);

// One entry of a list; a click anywhere on it, its empty area included, runs `action`.
struct ListRow : ui::View<ListRow> {
    std::string title, subtitle, trailing;
    bool selected = false;
    std::optional<ui::AnyView> leading;
    std::function<void()> action;
    ListRow(std::string title, std::string subtitle, std::string trailing, bool selected,
            std::optional<ui::AnyView> leading, std::function<void()> action)
        : title(std::move(title)),
          subtitle(std::move(subtitle)),
          trailing(std::move(trailing)),
          selected(selected),
          leading(std::move(leading)),
          action(std::move(action)) {}
    ui::AnyView body() const;
};

// "<loaned> → <returned>", or "still out" in every language for a loan not back yet.
std::string historyDateLine(const LoanDetail& loan);

// One past or current loan of a book's or student's history; red while it is out past its due
// date. `now` is the model's clock.
struct HistoryRow : ui::View<HistoryRow> {
    LoanDetail loan;
    std::string title;
    Date now;
    HistoryRow(LoanDetail loan, std::string title, Date now)
        : loan(std::move(loan)), title(std::move(title)), now(now) {}
    ui::AnyView body() const;
};

// The editor of one custom field value, without a label; the value stays the text as entered.
struct CustomFieldRow : ui::View<CustomFieldRow> {
    CustomField field;
    ui::Binding<std::string> value;
    CustomFieldRow(CustomField field, ui::Binding<std::string> value)
        : field(std::move(field)), value(std::move(value)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
