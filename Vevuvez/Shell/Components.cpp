/*
 * Turns model state and caller-supplied pieces into the views that section screens share. The two
 * screen frames, one with a list column beside a detail pane and one with a single scrolling page,
 * both place a SectionHeader on top and a waiting line directly below it. The header and the
 * waiting line read the AppModel, while the rows work from the values they were constructed with.
 * Clicks and edits go back out through the action closures and bindings, so the rows keep no state
 * of their own.
 */
#include "Vevuvez/Shell/Components.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// A screen's work that has waited deskPatience seconds for the server (its search, or what it
// sent on the desk's worker): said under its header until the answer is in. The desk says its own.
// Padded only while shown, so a page that waits for nothing keeps its layout to the point.
ui::AnyView screenWaitLine(AppModel& model, ui::EdgeInsets insets = {}) {
    // A waiting list search shows the line on whichever section is open, but waiting desk work
    // shows it only away from the desk. With deskWaitsForServer true and listSearchWaits false,
    // the desk section gets no line here and the others do.
    const bool waits =
        model.listSearchWaits.get() || (model.deskWaitsForServer.get() && *model.section != Section::desk);
    // The line is built before when() is called, so its text is worked out even while nothing
    // waits.
    return ui::when(waits, serverWaitLine(model).id("page.waiting").padding(insets));
}

}  // namespace

// The list is taken by value, which lets the search card's views be moved into the column. Padding
// is applied before the width, so 372 includes it: 372 less 24 leading and 16 trailing leaves 332
// for the rows.
ui::AnyView recordScreen(AppModel& model, RecordList list, ui::AnyView detail) {
    // The Spacer keeps the count at the leading edge and pushes the button, when there is one, to
    // the trailing edge.
    ui::Views footer{ui::Text(list.countLine).foregroundColor(Theme::secondaryText()).id(list.prefix + ".count"),
                     ui::Spacer()};
    // showMore is handed over only while the list is full, so a caller whose list is never full
    // can leave it unset.
    if (list.full) footer.push_back(ui::Button(tr("Show More"), list.showMore).id(list.prefix + ".showMore"));
    // The header gets false for the caption buttons because the detail pane, not this column, lies
    // at the window's trailing end.
    ui::AnyView column =
        ui::VStack(ui::HorizontalAlignment::leading, 10,
                   {
                       SectionHeader(model, list.title, list.toolbar, false),
                       screenWaitLine(model),
                       ui::VStack(ui::HorizontalAlignment::leading, 8, std::move(list.searchCard))
                           .padding(12)
                           .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
                           .background(ui::AnyView(ui::RoundedRectangle(10).fill(Theme::cardBackground()))),
                       ui::ScrollView(list.rows).frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity}),
                       ui::HStack(ui::VerticalAlignment::center, 8, footer),
                   })
            .padding({.top = 24, .leading = 24, .bottom = 16, .trailing = 16})
            .frame({.width = 372, .maxHeight = ui::infinity});
    // Spacing 0 lets the hairline touch both the column and the detail pane.
    return ui::HStack(ui::VerticalAlignment::center, 0,
                      {
                          column,
                          ui::Rectangle().fill(Theme::hairline()).frame({.width = 1, .maxHeight = ui::infinity}),
                          detail,
                      });
}

// The closure captures the model pointer and not the view, so the model has to outlive the header
// while the button can still be clicked.
ui::AnyView SectionHeader::body() const {
    AppModel* m = model;
    // An empty history both disables the button and dims it to 0.4. It stays in the row, so the
    // title does not shift when the first entry arrives.
    bool historyEmpty = m->navigationHistory.get().empty();
    ui::AnyView back = ui::AnyView(toolkit::IconButton("chevron.left", "‹", tr("Back"), false, historyEmpty, false,
                                                       [m] {
                                                           m->clearSuggestions();
                                                           // The history is looked at again at click time,
                                                           // since it may have changed after the button was
                                                           // drawn; goBack runs only when there is an entry to
                                                           // return to.
                                                           if (!m->navigationHistory.peek().empty()) m->goBack();
                                                       }))
                           .help(tr("Back"))
                           .opacity(historyEmpty ? 0.4 : 1)
                           .id("header.back");
    // The top padding of -20 lifts the row into the title-bar band: under the 24 that both frames
    // put above it, the header starts 4 below the top. With reservesCaptionButtons the trailing
    // 140 is kept free, so the caller's controls do not end up under the window's buttons.
    return ui::HStack(ui::VerticalAlignment::center, 10,
                      {
                          toolkit::guideTarget(back, "back"),
                          ui::Text(title)
                              .font(ui::Font::system(20, ui::Font::Weight::bold))
                              .foregroundColor(Theme::text())
                              .lineLimit(1)
                              .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()}),
                          trailing,
                      })
        .frame(std::nullopt, 40)
        .padding({.top = -20, .leading = 0, .bottom = 0, .trailing = reservesCaptionButtons ? captionButtonsRoom : 0});
}

ui::AnyView ScreenPage::body() const {
    // Header and waiting line stand outside the ScrollView and stay put while the content moves.
    // The header leaves 14 below it and the waiting line takes back 8, so the line shows 6 under
    // the header.
    return ui::VStack(
               ui::HorizontalAlignment::leading, 0,
               {
                   ui::AnyView(SectionHeader(*model, title, trailing, true))
                       .padding({.top = 24, .leading = 24, .bottom = 14, .trailing = 24})
                       .id("page.header"),
                   screenWaitLine(*model, {.top = -8, .leading = 24, .bottom = 10, .trailing = 24}),
                   ui::ScrollView(ui::VStack(ui::HorizontalAlignment::leading, spacing, content)
                                      .padding({.top = 0, .leading = 24, .bottom = 24, .trailing = 24})
                                      .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::topLeading()}))
                       .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity})
                       .id("page.content"),
               })
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
}

ui::AnyView serverWaitLine(AppModel& model) {
    // With the offline queue's: one count of everything kept, never two lines of them.
    const int64_t kept = model.deskScansWaiting.get() + model.offlineWaiting.get();
    // Zero has a sentence without a number; from one up, plural picks the singular or plural
    // wording.
    return ui::Text(kept == 0 ? tr("Waiting for the server…")
                              : VevuvezLocalisation::plural(
                                    kept, "Waiting for the server… %@ scan is kept and goes in its turn.",
                                    "Waiting for the server… %@ scans are kept and go in their turn."))
        .font(ui::Font::system(13))
        .foregroundColor(Theme::secondaryText())
        .fixedSize(false, true);
}

// Separators go in only between parts that have text: "Emma", "" and "2 books" give "Emma, 2
// books", and three empty parts give an empty string.
std::string listRowAccessibleText(const std::string& title, const std::string& subtitle, const std::string& trailing) {
    std::string joined;
    for (const std::string* part : {&title, &subtitle, &trailing}) {
        if (part->empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += *part;
    }
    return joined;
}

ui::AnyView ListRow::body() const {
    // The row is put together piece by piece because the leading view is optional and must take no
    // place when absent.
    ui::Views row;
    if (leading) row.push_back(*leading);
    row.push_back(ui::VStack(
        ui::HorizontalAlignment::leading, 2,
        {
            ui::Text(title).font(ui::Font::system(12, ui::Font::Weight::semibold)).foregroundColor(Theme::text()),
            ui::Text(subtitle).foregroundColor(Theme::secondaryText()),
        }));
    row.push_back(ui::Spacer());
    row.push_back(ui::when(!trailing.empty(), ui::Text(trailing).foregroundColor(Theme::secondaryText())));
    // The nearly clear fill makes the whole row, not only its texts, take clicks.
    ui::Color fill = selected ? Theme::accentTint() : ui::Color(ui::RGBA{0, 0, 0, 0.0001});
    // The tap handler comes after the padding, the full width and the background, so it covers all
    // of them. The selection is passed to accessibility too, as the tint alone says nothing to a
    // screen reader.
    return ui::HStack(row)
        .padding({.top = 6, .leading = 10, .bottom = 6, .trailing = 10})
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(fill)))
        .onTapGesture(action)
        .accessibility({.label = listRowAccessibleText(title, subtitle, trailing),
                        .hint = tr("Opens this record."),
                        .isButton = true,
                        .role = ui::Accessibility::Role::listItem,
                        .isSelected = selected});
}

// A missing returnedAt is what marks the loan as still out, so the optional is tested before it is
// read.
std::string historyDateLine(const LoanDetail& loan) {
    std::string line = AppFormat::dateText(loan.loan.loanedAt) + " → ";
    // Shown the same in every language.
    line += loan.loan.returnedAt ? AppFormat::dateText(*loan.loan.returnedAt) : std::string("still out");
    return line;
}

ui::AnyView HistoryRow::body() const {
    // The overdue test uses the time given to the row rather than reading a clock, and it colours
    // the date line only, not the title.
    ui::Color lineColour = loan.loan.isOverdue(now) ? Theme::red() : Theme::secondaryText();
    return ui::HStack({
                          ui::Text(title).font(ui::Font::system(12, ui::Font::Weight::semibold)).lineLimit(1),
                          ui::Spacer(),
                          ui::Text(historyDateLine(loan)).foregroundColor(lineColour),
                      })
        .padding({.top = 5, .leading = 10, .bottom = 5, .trailing = 10})
        .background(ui::AnyView(ui::RoundedRectangle(7).fill(Theme::panelBackground())));
}

ui::AnyView CustomFieldRow::body() const {
    // The closures below capture this copy of the binding, so they write to the same value without
    // needing the row itself.
    ui::Binding<std::string> v = value;
    switch (field.kind) {
        case CustomFieldKind::text:
            return ui::TextField("", v).frame({.maxWidth = ui::infinity});
        // Number and date fields are plain text fields with a hint; what is typed goes into the
        // value unchecked and unconverted.
        case CustomFieldKind::number:
            return ui::TextField(tr("Number"), v).frame(120, std::nullopt);
        case CustomFieldKind::date:
            return ui::TextField(tr("dd/mm/yyyy"), v).frame(120, std::nullopt);
        case CustomFieldKind::choice: {
            // The dash entry comes first and stores an empty string, which is how a choice is
            // cleared.
            std::vector<toolkit::PopupEntry> entries{toolkit::PopupEntry("—", [v] { v.set(""); })};
            // Both captures are by value: the entries run later, when the loop's reference to the
            // choice is no longer valid.
            for (const std::string& choice : field.choices)
                entries.emplace_back(choice, [v, choice] { v.set(choice); });
            // The stored text is shown as it is, even when it is not among the field's choices, so
            // an older value stays visible until another is picked.
            std::string shown = v.get();
            return toolkit::PopupMenu(shown.empty() ? "—" : shown, entries, 200.0);
        }
        // The checkbox is kept as text. Only "yes" reads as on, so an empty or unknown value shows
        // as off, and nothing is written until the user switches it.
        case CustomFieldKind::checkbox:
            return ui::Toggle(
                "", ui::Binding<bool>([v] { return v.get() == "yes"; }, [v](bool on) { v.set(on ? "yes" : "no"); }));
    }
    // Reached only if the kind holds a value outside the cases above; the row is then empty.
    return {};
}

}  // namespace vevuvez::desktop
