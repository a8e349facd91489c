/*
 * Builds the main window's left column from the model's observed values: body() stacks the header,
 * a row for each visible section, a spacer and the toolbar. The builders read the settings, logo,
 * undo list and sign-in state while the view is made, and the buttons' closures keep a pointer to
 * the model, which therefore has to outlive the view. Labels too long for the column are shortened
 * or wrapped only in what is drawn; accessibility gets the full wording. The last logo decoded is
 * the one thing this code keeps between builds.
 */
#include "Vevuvez/Shell/Sidebar.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/Shell/Shortcuts.hpp"
#include "Vevuvez/Shell/VevuvezApp.hpp"
#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

std::pair<std::string, std::string> sidebarTitles(const std::string& schoolName) {
    if (schoolName.empty()) return {tr("Vevuvez"), tr("For Vavoduv")};
    return {schoolName, tr("Vevuvez For Vavoduv")};
}

ui::ImageSource logoImage(const Bytes& bytes) {
    // One school has one logo at a time: keeping the last one is enough.
    static uint64_t keptHash = 0;
    static ui::ImageSource kept;
    uint64_t hash = FNV1a64::of({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // The test for data covers the first call, when nothing is kept yet: a picture whose hash
    // happened to be 0 would otherwise match the starting keptHash and give back the empty image.
    // The header asks for the logo at every build, so an unchanged one costs a hash but no
    // decoding.
    if (hash != keptHash || !kept.data()) {
        kept = ui::ImageSource::fromBytes(bytes);
        keptHash = hash;
    }
    return kept;
}

namespace {

ui::AnyView header(AppModel& m, const std::function<std::vector<ui::MenuItem>()>& menus) {
    auto [title, subtitle] = sidebarTitles(m.settings.get().schoolName);
    const auto& logo = m.logoData.get();
    // The entries are fetched each time the header is built. Calling an empty std::function would
    // throw, so an unset one gives an empty menu instead.
    ui::MenuButton plain = ui::MenuButton(ui::AnyView(ui::Text("☰").foregroundColor(Theme::text())),
                                          menus ? menus() : std::vector<ui::MenuItem>{});
    plain.showsIndicator = false;
    ui::AnyView names = ui::VStack(ui::HorizontalAlignment::leading, 0,
                                   {
                                       ui::Text(title)
                                           .font(ui::Font::system(13, ui::Font::Weight::bold))
                                           .foregroundColor(Theme::text())
                                           .lineLimit(1)
                                           .id("sidebar.title"),
                                       ui::Text(subtitle)
                                           .font(ui::Font::system(10))
                                           .foregroundColor(Theme::secondaryText())
                                           .lineLimit(1)
                                           .id("sidebar.subtitle"),
                                   });
    // Both arguments of when() are evaluated before it runs, so its condition alone doesn't
    // protect *logo; the inner choice does, with an empty view where there is no logo. The toolbar
    // guards undo.front() and staff->displayName in the same way.
    ui::AnyView identity =
        ui::HStack(ui::VerticalAlignment::center, 8,
                   {
                       ui::when(logo.has_value(),
                                logo ? ui::AnyView(ui::Image(logoImage(*logo)).aspectRatio(ui::ContentMode::fit))
                                           .frame(24, 24)
                                           .id("sidebar.logo")
                                     : ui::AnyView()),
                       names,
                   })
            .padding(ui::Edges::leading, 2);
    // The desktop's own window decorations move the window, so the drag area only keeps its room.
    ui::AnyView dragArea = ui::Rectangle().fill(ui::Color::clear()).frame({.maxWidth = ui::infinity});
    // The side paddings of -14 cancel the 14 that body() puts around the column, so the header
    // spans the full 210: 46 for the menu button and 164 for the drag area with the names over it.
    return ui::HStack(ui::VerticalAlignment::center, 0,
                      {
                          ui::AnyView(plain).frame(46, 34).help(tr("Menu")).id("sidebar.menu"),
                          ui::ZStack(ui::Alignment::leading(), {dragArea, identity}),
                      })
        .frame(std::nullopt, 34)
        .padding({.top = 0, .leading = -14, .bottom = 12, .trailing = -14});
}

// The other makers of toolbar buttons end here, which gives them the same width, help and
// accessible name. The label is passed apart from the face because the face may show only part of
// it.
ui::AnyView toolbarButton(ui::AnyView face, const std::string& label, const std::string& help,
                          std::function<void()> action) {
    ui::AnyView button = ui::Button(face.frame({.maxWidth = ui::infinity}), std::move(action))
                             .help(help)
                             .frame({.maxWidth = ui::infinity});
    return toolkit::accessibleLabel(button, label, help.empty() ? std::nullopt : std::optional<std::string>(help));
}

ui::AnyView toolbarButton(const std::string& label, const std::string& help, std::function<void()> action) {
    // One line losing its end: the verb, first in every language's button, and the start of what
    // it acts on stay ("Открыть окно для уч…").
    return toolbarButton(ui::Text(label).lineLimit(1), label, help, std::move(action));
}

// An action about a thing (Undo …): the words of the action stay whole, wherever the
// language puts them, and the thing keeps its start, losing only its end to fit ("„Holes“ an
// Ada L… rückgängig machen").
ui::AnyView actionButton(std::string_view format, const std::string& thing, const std::string& help,
                         std::function<void()> action) {
    // The marker stands in for the thing while the format is translated, so its place can be found
    // in any word order. Searching for the thing itself could hit an equal word of the action, as
    // with a record called "Undo".
    const std::string marker = "\x1F";
    const std::string shown = tr(format, {marker});
    const size_t at = shown.find(marker);
    // A translation that leaves no place for the thing can't be split, so it is shown as one line
    // that loses its end.
    if (at == std::string::npos) return toolbarButton(tr(format, {thing}), help, std::move(action));
    std::string before = shown.substr(0, at), after = shown.substr(at + marker.size());
    // A space beside the thing is kept as a space that doesn't end the words' own text.
    const std::string noBreak = "\u00A0";
    if (before.ends_with(' ')) before = before.substr(0, before.size() - 1) + noBreak;
    if (after.starts_with(' ')) after = noBreak + after.substr(1);
    // Only the middle text may shrink; fixedSize() holds the other two at their full width. "Undo
    // %@" splits into "Undo " and nothing: the first becomes "Undo" with a no-break space, and the
    // empty second piece is left out.
    ui::AnyView face = ui::HStack(ui::VerticalAlignment::center, 0,
                                  {
                                      ui::when(!before.empty(), ui::Text(before).fixedSize()),
                                      ui::Text(thing).lineLimit(1),
                                      ui::when(!after.empty(), ui::Text(after).fixedSize()),
                                  });
    // The accessible name is the whole sentence with the thing in full, not the three pieces.
    return toolbarButton(face, tr(format, {thing}), help, std::move(action));
}

// Who is signed in is read whole: the button takes a second line rather than cut the name.
ui::AnyView signOutButton(const std::string& label, std::function<void()> action) {
    return toolbarButton(ui::Text(label).fixedSize(false, true), label, "", std::move(action));
}

ui::AnyView toolbar(AppModel& m) {
    AppModel* model = &m;
    ui::Views buttons;
    const auto& undo = m.undoItems.get();
    buttons.push_back(ui::when(
        !undo.empty(), undo.empty()
                           ? ui::AnyView()
                           : actionButton("Undo %@", storedTexts::undoneInWrapper(tr("Undo %@"), undo.front().title),
                                          tr("Takes back your most recent change, if "
                                             "nothing else has touched those records "
                                             "since."),
                                          [model] { model->undoLastChange(); })));
    buttons.push_back(toolkit::guideTarget(
        toolbarButton(tr("Open Student Window"), tr("Opens the simple library window for students."),
                      [model] {
                          // The kiosk model hears of the opening before the window is requested.
                          // Its counterpart, windowClosed(), is called by the student scene's
                          // onClosed.
                          model->kiosk->opening();
                          model->requestWindow("student");
                      }),
        "studentWindow"));
    bool administrator = m.isAdministrator();
    // Nothing in this button depends on the condition, so it can be built for everyone and shown
    // to administrators alone, without an inner choice.
    buttons.push_back(
        ui::when(administrator, toolkit::guideTarget(toolbarButton(tr("Settings…"), tr("Opens the Settings window."),
                                                                   [model] { model->settingsCommand(); }),
                                                     "settings")));
    const auto& staff = m.currentStaff.get();
    // Both parts count: a staff member still set while logins are switched off gets no sign-out
    // button.
    bool signedIn = m.loginsEnabled.get() && staff.has_value();
    buttons.push_back(ui::when(
        signedIn, signedIn ? signOutButton(tr("Sign Out (%@)", {staff->displayName}), [model] { model->signOut(); })
                           : ui::AnyView()));
    return ui::VStack(ui::HorizontalAlignment::leading, 8, buttons).padding(ui::Edges::bottom, 4);
}

}  // namespace

ui::AnyView Sidebar::body() const {
    AppModel& m = *model;
    AppModel* p = model;
    ui::Views column{header(m, menus)};
    const Section shown = m.section.get();
    // The Go menu takes its sections from the same function, so a section switched off in the
    // settings leaves both places together.
    for (Section s : visibleSections(m.settings.get())) {
        bool selected = s == shown;
        std::string symbol = sectionSymbol(s);
        ui::AnyView row(toolkit::SidebarRow(title(s), m.sectionBadge(s), symbol, sidebarGlyph(symbol, selected),
                                            selected, [p, s] { p->showSection(s); }));
        // The raw text, unlike the title, serves as a key here: the row's id and the guide target
        // share it, so changing it breaks guides that point at the row.
        column.push_back(toolkit::guideTarget(row.id("section." + rawText(s)), "section." + rawText(s)));
    }
    // Takes up the spare height, which keeps the toolbar at the bottom however few sections are
    // visible.
    column.push_back(ui::Spacer());
    column.push_back(toolbar(m));
    return ui::VStack(ui::HorizontalAlignment::leading, 4, column)
        .padding({.top = 6, .leading = 14, .bottom = 8, .trailing = 14})
        .frame({.width = sidebarWidth, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()})
        .background(ui::AnyView(toolkit::SidebarBacking()));
}

}  // namespace vevuvez::desktop
