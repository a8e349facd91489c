/*
 * Lays out the desk from the model's state: the offline banner, the mode row, then either the fast
 * scan card or the card with the entry fields, and below it what belongs to lending or returning.
 * Typing goes through bindings that store the text in the model and ask for suggestions. Enter and
 * the buttons call the model's find and enter methods, and their results come back as the chosen
 * student, the last book and a message. The functions here hold no state between drawings, so a
 * change to the desk has to be made in the model.
 */
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"

#include "Vevuvez/Desk/OfflineBanner.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/Screens/Desk/DeskTypeAhead.hpp"
#include "Vevuvez/Screens/Desk/FastScanCard.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Tabs/Tabs.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// Stretches to the full width, so cards with little in them still line up with the others.
AnyView onCard(const AnyView& content, EdgeInsets padding) {
    return content.padding(padding)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(RoundedRectangle(10).fill(Theme::panelBackground()));
}

// Shared by the banner, the fast scan card and the entry card, so that their contents start at the
// same edge.
constexpr EdgeInsets cardPadding{14, 10, 14, 10};

// The width is set on the text inside the button, so Find, Clear and Check Out come out equally
// wide whatever the length of their words.
AnyView fieldButton(const std::string& title, int width, std::function<void()> action) {
    return Button(AnyView(Text(title).frame({.width = double(width), .alignment = Alignment::center()})),
                  std::move(action));
}

// The field, marked for screen readers, tours and tests.
AnyView deskField(const std::string& placeholder, Binding<std::string> text, std::function<void()> submit,
                  const std::string& name, const std::string& hint, const std::string& target, uint64_t selectAll) {
    AnyView field =
        toolkit::TextInput(placeholder, std::move(text), std::nullopt, std::nullopt, false, false, std::move(submit))
            .selectingAll(selectAll)
            .help(hint);
    // One name serves both as the guide's target and as the view's id, so renaming it affects the
    // tours and whatever looks the field up by id.
    return toolkit::guideTarget(toolkit::accessibleLabel(field, name, hint), target).id(target);
}

// The tabs are left out during fast scan, where one field both lends and takes back. The toggle is
// always there, as it is the way back.
AnyView modeRow(AppModel& m) {
    Views row;
    if (!*m.fastScan) {
        Binding<DeskMode> mode([&m] { return *m.deskMode; },
                               [&m](DeskMode chosen) {
                                   // Changing the mode also empties the book field and drops the
                                   // suggestions, so that a code half typed for lending isn't
                                   // entered as a return. The chosen student is left alone.
                                   m.deskMode = chosen;
                                   m.deskBookCode = std::string();
                                   m.clearSuggestions();
                               });
        AnyView tabs =
            toolkit::Tabs<DeskMode>({{DeskMode::checkOut, tr("Check Out")}, {DeskMode::checkIn, tr("Check In")}}, mode)
                .frame(220, std::nullopt);
        row.push_back(toolkit::guideTarget(tabs, "desk.mode").id("desk.mode"));
    }
    // Switching goes through a method of the model, unlike the mode above, which is assigned
    // directly.
    Binding<bool> fast([&m] { return *m.fastScan; }, [&m](bool on) { m.setFastScan(on); });
    AnyView toggle = toolkit::CheckRow(tr("Fast scan"), fast)
                         .help(tr("One scan field for everything: scan a student's card, then their books. A book "
                                  "that is out is taken back. The cursor stays in the field."));
    row.push_back(toolkit::guideTarget(toggle, "desk.fast").id("desk.fast"));
    return HStack(VerticalAlignment::center, 14, row);
}

// The card for entering by hand. Lending shows a student row above the book row; returning shows
// the book row alone.
AnyView entryCard(AppModel& m, int buttonWidth) {
    const bool checkingOut = *m.deskMode == DeskMode::checkOut;
    // Tells which field the suggestions belong to, if there are any, so that the one list is
    // placed under the right row.
    const std::optional<DeskField> listed = *m.suggestionField;
    Views rows;
    if (checkingOut) {
        Binding<std::string> code([&m] { return *m.deskStudentCode; },
                                  [&m](std::string typed) {
                                      // Stored first, because updateSuggestions is told only which
                                      // field changed and has to take the text from the model.
                                      m.deskStudentCode = std::move(typed);
                                      m.updateSuggestions(DeskField::student);
                                  });
        const std::string hint = tr("Type or scan a student's ID, or part of their name.");
        // One field has the keyboard: a request for the other is a change even when it was asked before.
        Binding<bool> studentFocused([&m] { return *m.deskStudentFocused; },
                                     [&m](bool on) {
                                         m.deskStudentFocused = on;
                                         // Only gaining the keyboard touches the other flag. When
                                         // it moves from student to book, the book's "on" and the
                                         // student's "off" may come in either order, and both
                                         // orders end with the book set and the student not set.
                                         if (on) m.deskBookFocused = false;
                                     });
        // Enter in the field and the Find button do the same thing.
        Views studentRow{
            deskField(
                tr("Student ID or name"), code, [&m] { m.deskFindStudent(); }, tr("Student ID or name"), hint,
                "desk.student", *m.deskStudentSelect)
                .focused(studentFocused),
            fieldButton(tr("Find"), buttonWidth, [&m] { m.deskFindStudent(); }).help(tr("Finds the student.")),
        };
        // Clear is offered only while a student is chosen, so the row is one button shorter before
        // that.
        if (m.deskStudent->has_value())
            studentRow.push_back(fieldButton(tr("Clear"), buttonWidth, [&m] {
                                     m.clearDeskStudent();
                                 }).help(tr("Clears the chosen student.")));
        // The lambda uses the row by reference, so it is good only while this function runs.
        rows.push_back(
            toolkit::FormRow(tr("Student"), [&] { return AnyView(HStack(VerticalAlignment::center, 6, studentRow)); }));
        // The suggestions come between the field and the card of a student already chosen. Both
        // can be seen at once, unlike the book's card below.
        if (listed == DeskField::student) rows.push_back(SuggestionList(m));
        if (const auto& student = *m.deskStudent) rows.push_back(DeskStudentCard(m, *student));
    }
    Binding<std::string> code([&m] { return *m.deskBookCode; },
                              [&m](std::string typed) {
                                  // The same order as for the student: first the text, then the
                                  // suggestions that are looked up from it.
                                  m.deskBookCode = std::move(typed);
                                  m.updateSuggestions(DeskField::book);
                              });
    const std::string hint = tr("Type or scan a book's barcode or ISBN, or part of its title.");
    Binding<bool> bookFocused([&m] { return *m.deskBookFocused; },
                              [&m](bool on) {
                                  m.deskBookFocused = on;
                                  // The counterpart of the student field's rule; the two must be
                                  // changed together, or both fields could be marked as having the
                                  // keyboard.
                                  if (on) m.deskStudentFocused = false;
                              });
    // The placeholder and the button's words follow the mode, but the action is the same call in
    // both, so lending or returning is decided in the model and not here.
    Views bookRow{
        deskField(
            checkingOut ? tr("Book barcode, ISBN or title") : tr("Book barcode, title or borrower"), code,
            [&m] { m.deskEnterBook(); }, tr("Book"), hint, "desk.book", *m.deskBookSelect)
            .focused(bookFocused),
        // Its own help, so it isn't described by the row's "Book".
        fieldButton(checkingOut ? tr("Check Out") : tr("Check In"), buttonWidth, [&m] { m.deskEnterBook(); })
            .help(checkingOut ? tr("Check Out") : tr("Check In")),
    };
    rows.push_back(
        toolkit::FormRow(tr("Book"), [&] { return AnyView(HStack(VerticalAlignment::center, 6, bookRow)); }));
    if (listed == DeskField::book) rows.push_back(SuggestionList(m));
    // The card of the last book gives way while suggestions for the book field are listed, and
    // comes back once they are gone.
    if (const auto& book = *m.deskBook; book && listed != DeskField::book) rows.push_back(DeskBookCard(m, *book));
    const std::string& message = *m.deskMessage;
    // An empty message is replaced by the standing hint. The colour follows the error flag alone,
    // not the text.
    AnyView line = Text(message.empty() ? tr("Scan or type a student ID, then a book.") : message)
                       .font(Font::system(13, Font::Weight::medium))
                       .foregroundColor(*m.deskMessageIsError ? Theme::red() : Theme::text())
                       .fixedSize(false, true);
    rows.push_back(toolkit::guideTarget(line, "desk.message").id("desk.message"));
    // On the copy, the banner says what is true: the scans kept go to the copy in their turn.
    if (*m.deskWaitsForServer && !*m.isOffline) rows.push_back(serverWaitLine(m).id("desk.waiting"));
    return onCard(VStack(HorizontalAlignment::leading, 10, rows), cardPadding);
}

// The returned loans in the order the model keeps them, each with its book, borrower and date.
AnyView recentlyReturned(AppModel& m) {
    Views rows{Text(tr("Recently returned")).font(Font::system(14, Font::Weight::bold))};
    rows.push_back(ForEach(
        *m.recentReturns, [](const LoanDetail& loan) { return loan.id(); },
        [](const LoanDetail& loan) {
            // A loan without a return time gets an empty date instead of a dereferenced empty
            // optional.
            const std::string when = loan.loan.returnedAt ? AppFormat::dateText(*loan.loan.returnedAt) : std::string();
            // The row is for reading only, so its action is empty.
            return ListRow(loan.bookTitle, loan.studentName, when, false, std::nullopt, [] {});
        }));
    return VStack(HorizontalAlignment::leading, 6, rows);
}

}  // namespace

AnyView DeskView::body() const {
    AppModel& m = model;
    // Follows the mode even during fast scan, so the blocks below the card still depend on the
    // mode last set.
    const bool checkingIn = *m.deskMode == DeskMode::checkIn;
    Views blocks;
    // Each block is built before when() looks at its condition, so the functions called here must
    // cope with the state in which they are hidden.
    blocks.push_back(when(OfflineBanner::isShown(m), onCard(OfflineBanner(m), cardPadding)));
    blocks.push_back(modeRow(m));
    blocks.push_back(when(*m.fastScan, onCard(FastScanCard(m), cardPadding)));
    // The opposite condition to the line above, so exactly one of the two cards is shown.
    blocks.push_back(when(!*m.fastScan, entryCard(m, deskButtonWidth)));
    blocks.push_back(when(!checkingIn && m.deskStudent->has_value(), DeskStudentPanel(m)));
    // The inner check in the next block is needed because its view is built even when the
    // condition is false; without it an empty prompt would be dereferenced. The prompt appears
    // only when returning, and only if ratings are turned on in the settings.
    const std::optional<RatePrompt>& prompt = *m.ratePrompt;
    blocks.push_back(when(checkingIn && m.settings->bookRatings && prompt.has_value(),
                          prompt ? AnyView(RatingPrompt(m, *prompt)) : AnyView(EmptyView())));
    // Left out while empty, so the heading never stands without rows.
    blocks.push_back(when(checkingIn && !m.recentReturns->empty(), recentlyReturned(m)));
    // The main window hands the type-ahead keys to the model before the focused field sees them.
    return ScreenPage(m, tr("Desk"), 14, AnyView(), std::move(blocks));
}

// The number is the width of the desk's buttons, which the body hands on to entryCard.
AnyView DeskScreen(AppModel& model) { return DeskView(model, 80); }

}  // namespace vevuvez::desktop
