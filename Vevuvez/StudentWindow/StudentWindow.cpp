/*
 * Lays out the pupils' window: a header, the tab row, a waiting note and the chosen tab's content,
 * with one sheet on top for either a book or the staff exit. Views read the kiosk model and
 * handlers write back to it, so tab, search text and open sheet live there rather than in the
 * window. The laid-out width makes a round trip: it is stored as local state, then passed down to
 * size the search field and count the cards in a row. The model gets a filtered copy, which gives
 * the window its starting width.
 */
#include "Vevuvez/StudentWindow/StudentWindow.hpp"

#include <algorithm>
#include <cmath>

#include "Vevuvez/Covers/CoverCache.hpp"
#include "Vevuvez/Mascot/MascotView.hpp"
#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/StudentWindow/HomeTab.hpp"
#include "Vevuvez/StudentWindow/KioskPalette.hpp"
#include "Vevuvez/StudentWindow/PupilSheets.hpp"
#include "Vevuvez/StudentWindow/ReadingSheet.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

constexpr char32_t padlockGlyph = 0xE72E;
// Used both to draw the results and to work out how many cards fit, so a change here keeps the two
// in step; a number written directly into either place would not.
constexpr double cardWidth = 170, cardGap = 16, searchPadding = 24;

FrameSpec filling(Alignment alignment = Alignment::center()) {
    FrameSpec spec;
    spec.maxWidth = infinity;
    spec.maxHeight = infinity;
    spec.alignment = alignment;
    return spec;
}

// The logo is left out when there is no data, when the data is empty or when no file could be made
// from it, and an empty school name falls back to "Library". The padlock is there only while the
// window is locked, and it merely asks the model for the exit step.
AnyView header(KioskModel& kiosk) {
    const std::optional<Bytes>& logo = *kiosk.logoData;
    std::optional<std::filesystem::path> logoFile;
    if (logo && !logo->empty()) logoFile = studentLogoFile(*logo);
    const std::string& school = *kiosk.schoolName;
    Views row;
    if (logoFile)
        row.push_back(Image(ImageSource::fromFile(*logoFile)).aspectRatio(ContentMode::fit).frame(48, 48).id("logo"));
    row.push_back(VStack(HorizontalAlignment::leading, 0,
                         {
                             Text(school.empty() ? tr("Library") : school)
                                 .font(Font::system(28, Font::Weight::bold))
                                 .foregroundColor(Theme::text())
                                 .id("schoolName"),
                             Text(tr("Look for a book")).font(Font::system(14)).foregroundColor(Theme::secondaryText()),
                         }));
    row.push_back(Spacer());
    row.push_back(Wibbet{WibbetPose::search, 120});
    if (*kiosk.locked) {
        const std::string help = tr("Staff: leave the student window.");
        KioskModel* k = &kiosk;
        row.push_back(toolkit::accessibleLabel(
            GlyphButton(padlockGlyph, "\U0001F512", help, Theme::text(), [k] { k->requestExit(); })
                .frame(40, 32)
                .id("staffExit"),
            help));
    }
    FrameSpec wide;
    wide.maxWidth = infinity;
    // With a title bar accessory set, the header needs less room above it, 4 instead of 18.
    const bool drawsOwnTitleBar = bool(toolkit::WindowStyler::titleBarAccessory);
    return HStack(VerticalAlignment::center, 14, row)
        .padding(Edges::horizontal, 24)
        .padding(Edges::top, drawsOwnTitleBar ? 4 : 18)
        .padding(Edges::bottom, 8)
        .frame(wide);
}

// The tabs and their titles come from the model, so this row needs no list of its own. The title
// is also part of each label's id, which means two tabs must not share one.
AnyView tabRow(KioskModel& kiosk) {
    KioskModel* k = &kiosk;
    const StudentTab shown = *kiosk.tab;
    Views row;
    for (const auto& [tab, title] : kiosk.tabs()) {
        // The tap handler runs long after the loop has moved on, so it captures its own copy of
        // the tab.
        const StudentTab each = tab;
        row.push_back(TabLabel(title, each == shown, [k, each] { k->select(each); }).id("tab." + title));
    }
    row.push_back(Spacer());
    return HStack(VerticalAlignment::center, 6, row).padding(Edges::horizontal, 20);
}

// The field and the check box are bound to the model through setters that also refresh the list.
// The value is stored before reload is called, so that the reload runs with the new search already
// in place.
AnyView searchBox(KioskModel& kiosk, double width) {
    KioskModel* k = &kiosk;
    Binding<std::string> text([k] { return k->search.get(); },
                              [k](std::string typed) {
                                  k->search = std::move(typed);
                                  k->reload();
                              });
    Binding<bool> onShelf([k] { return k->onShelfOnly.get(); },
                          [k](bool on) {
                              k->onShelfOnly = on;
                              k->reload();
                          });
    const std::string hint = tr("Type a title, author or topic to find books.");
    AnyView field = toolkit::TextInput(tr("Type a title, author or topic\u2026"), text, searchFieldWidth(width), 20)
                        .help(hint)
                        .id("search");
    FrameSpec box;
    box.maxWidth = 760;
    return HStack(VerticalAlignment::center, 12,
                  {
                      toolkit::accessibleLabel(field, tr("Search for a book"), hint),
                      toolkit::CheckRow(tr("Only books on the shelf"), onShelf).id("onShelfOnly"),
                  })
        .padding(16)
        .background(RoundedRectangle(16).fill(Theme::cardBackground()))
        .frame(box);
}

// Takes all the space left under the search box, so the message sits in its middle instead of
// right below the box.
AnyView emptyResults() {
    return VStack(HorizontalAlignment::center, 8,
                  {
                      Wibbet{WibbetPose::reading, 170},
                      Text(tr("No books found")).font(Font::system(22, Font::Weight::bold)),
                      Text(tr("Try typing a different word."))
                          .font(Font::system(16))
                          .foregroundColor(Theme::secondaryText()),
                  })
        .frame(filling())
        .id("noBooks");
}

// Cuts the listings into rows by hand from the window's width. At 1000 wide there are 5 cards to a
// row, so 7 listings give row.0 with 5 cards and row.1 with 2; leading alignment keeps the short
// row at the left.
AnyView results(KioskModel& kiosk, double width) {
    const std::vector<BookListing>& listings = *kiosk.listings;
    // The count is at least 1, and the loop relies on that: a step of 0 would never reach the end.
    const size_t perRow = size_t(searchCardsPerRow(width));
    Views rows;
    for (size_t start = 0; start < listings.size(); start += perRow) {
        Views cards;
        for (size_t i = start; i < std::min(listings.size(), start + perRow); ++i)
            cards.push_back(BookCard(kiosk, listings[i], cardWidth));
        rows.push_back(HStack(VerticalAlignment::top, cardGap, cards).id("row." + std::to_string(start / perRow)));
    }
    // A list that has reached the model's limit may not hold every match, so the pupil is told to
    // type more to narrow it.
    if (int64_t(listings.size()) >= KioskModel::listingLimit)
        rows.push_back(Text(tr("Type in the box to find more books."))
                           .font(Font::system(14))
                           .foregroundColor(Theme::secondaryText())
                           .id("moreBooks"));
    FrameSpec wide;
    wide.maxWidth = infinity;
    wide.alignment = Alignment::leading();
    return ScrollView(VStack(HorizontalAlignment::leading, cardGap, rows).padding(searchPadding).frame(wide))
        .id("results");
}

// The search box stays above the scrolling results, so it remains in reach however far the pupil
// has scrolled. The spacers keep it centred.
AnyView searchTab(KioskModel& kiosk, double width) {
    return VStack(HorizontalAlignment::center, 0,
                  {
                      HStack(VerticalAlignment::center, 0, {Spacer(), searchBox(kiosk, width), Spacer()}).padding(24),
                      kiosk.listings->empty() ? emptyResults() : results(kiosk, width),
                  });
}

// The reading and leaders pages are built with embedded set to true, as they fill a tab here
// instead of standing as sheets. The switch has no default, which lets a compiler warn about a tab
// added to the enum but not handled; the return after it covers a value outside the enum.
AnyView tabContent(KioskModel& kiosk, double width) {
    switch (*kiosk.tab) {
        case StudentTab::home:
            return HomeTab(kiosk);
        case StudentTab::search:
            return searchTab(kiosk, width);
        case StudentTab::reading:
            return ReadingSheet(kiosk, true);
        case StudentTab::leaders:
            return LeadersSheet(kiosk, true);
    }
    return EmptyView();
}

}  // namespace

// A row of n cards has n - 1 gaps, so one gap is added to the usable width before dividing by card
// plus gap. For 1000 that is (1000 - 48 + 16) / 186 = 5.2, cut to 5; those take 914 of the 952
// available, and a sixth would need 1100. Very narrow windows still get one card.
int searchCardsPerRow(double windowWidth) {
    const double fits = std::trunc((windowWidth - 2 * searchPadding + cardGap) / (cardWidth + cardGap));
    return std::max(1, int(fits));
}

// Starts from the search box's width, the window less 24 on both sides and at most 760, then takes
// off the box's padding (32), the gap of 12 and a further 165. A 1000 wide window gives 551, a 600
// wide one 343, and at 400 the result of 143 is raised to the minimum of 220. The 760 has to match
// the limit in searchBox.
double searchFieldWidth(double windowWidth) {
    return std::max(std::min(windowWidth - 48, 760.0) - 32 - 12 - 165, 220.0);
}

// Decides which widths are worth keeping in the model. Infinite or NaN values and anything up to
// 100 are refused, and so are changes of 1 or less: with 1000 stored, 1000.6 is ignored and 1002
// is kept.
bool storesWindowWidth(double laidOut, double stored) {
    return std::isfinite(laidOut) && laidOut > 100 && std::abs(laidOut - stored) > 1;
}

// Images are drawn from a file, so the logo's bytes are handed to the cover cache as a string to
// get a path. An empty result makes the header go without a logo.
std::optional<std::filesystem::path> studentLogoFile(const Bytes& logo) {
    return CoverCache::draftFile(std::string(logo.begin(), logo.end()));
}

// Selection wins over hovering for the underline. The underline is drawn in a clear colour when
// neither applies, so the label keeps its height and the row doesn't jump as the pointer moves.
// The same action goes to the tap and to the accessible choice, which also speaks the selected
// state.
AnyView TabLabel::body() const {
    State<bool> hovering = localState(false, "hovering");
    const Color accent = Theme::accent();
    const Color bar = selected ? accent : *hovering ? accent.opacity(0.35) : Color::clear();
    const AnyView face = VStack(HorizontalAlignment::center, 0,
                                {
                                    Text(title)
                                        .font(Font::system(16, Font::Weight::semibold))
                                        .foregroundColor(selected || *hovering ? accent : Theme::secondaryText())
                                        .padding(Edges::horizontal, 16)
                                        .padding(Edges::vertical, 10),
                                    Rectangle().fill(bar).frame(std::nullopt, 3).id("underline"),
                                })
                             .frame(150, std::nullopt)
                             .onHover([hovering](bool inside) { hovering.set(inside); })
                             .onTapGesture(action);
    return toolkit::accessibleChoice(face, title, selected ? tr("%@, selected", {title}) : title,
                                     tr("Switches to this tab."), toolkit::PlatformAccessibility::ChoiceKind::tab,
                                     selected, action);
}

// The secret is typed straight into the model, and both the field's submit and "Leave" call
// submitExit. The sheet doesn't judge the answer: a refusal comes back as exitProblem, and closing
// depends on the model's exitOpen.
AnyView ExitSheet::body() const {
    KioskModel* k = &kiosk;
    const std::string problem = *kiosk.exitProblem;
    return VStack(HorizontalAlignment::leading, 12,
                  {
                      Text(tr("Staff")).font(Font::system(22, Font::Weight::bold)),
                      Text(tr("Enter the password or PIN to leave the student window."))
                          .foregroundColor(Theme::secondaryText()),
                      // The member of staff types (or scans) at once, with no click first.
                      SecureField(tr("Password or PIN"), kiosk.exitSecret.binding(), [k] { k->submitExit(); })
                          .focusedOnAppear()
                          .id("exitSecret"),
                      when(!problem.empty(), Text(problem).foregroundColor(kioskRed()).id("exitProblem")),
                      WaitingForServer(kiosk),
                      HStack(VerticalAlignment::center, 12,
                             {
                                 BigButton(tr("Leave"), kioskGreen(), [k] { k->submitExit(); }),
                                 BigButton(tr("Cancel"), Theme::secondaryText(), [k] { k->cancelExit(); }),
                             }),
                  })
        .padding(26)
        .frame(420, std::nullopt)
        .id("exitSheet");
}

// Locks before the model is told that the window is there, and only if it isn't locked already, so
// a window that appears again doesn't engage the lock twice.
void StudentWindow::appeared(KioskModel& kiosk) {
    if (kiosk.lockRequested() && !kiosk.locked.peek()) kiosk.engageLock();
    kiosk.windowAppeared();
}

// One sheet serves two purposes and this doesn't ask which was open, so both calls are made; each
// has to cope with having nothing to close.
void StudentWindow::sheetDismissed(KioskModel& kiosk) {
    kiosk.closeDetails();
    kiosk.cancelExit();
}

// Builds the window from the model and wires up its events. Everything captured in the handlers is
// a pointer to the kiosk or a state handle, since they run after this method has returned.
AnyView StudentWindow::body() const {
    KioskModel* k = &kiosk;
    // Read so that a new language redraws the window whole.
    kiosk.languageRevision.get();
    // The width the window is given, known once it is laid out.
    State<double> width = localState(kiosk.windowWidth.peek(), "width");
    const double w = *width;
    // Whether a sheet shows is derived from the model rather than kept as a flag. A dismissal must
    // therefore clear the model's values, or the binding would go on reporting true.
    Binding<bool> sheetShown([k] { return k->exitOpen.get() || k->selected.get().has_value(); },
                             [k](bool shown) {
                                 if (!shown) sheetDismissed(*k);
                             });
    const Color accent = Theme::accent();
    const AnyView backdrop =
        Rectangle().linearGradient({{0, accent.opacity(0.18)}, {1, Theme::windowBackground()}}, {0.5, 0}, {0.5, 1});
    return VStack(HorizontalAlignment::center, 0,
                  {
                      toolkit::WindowTitleStrip(false, ""),
                      header(kiosk),
                      tabRow(kiosk),
                      WaitingForServer(kiosk),
                      tabContent(kiosk, w).frame(filling(Alignment::top())),
                  })
        // Exactly the window's size: content wider than a narrow window is cut off, not widening it.
        .frame(
            {.minWidth = 0, .maxWidth = infinity, .minHeight = 0, .maxHeight = infinity, .alignment = Alignment::top()})
        .clipped()
        .background(backdrop)
        .onFrameChange([k, width](Rect frame) {
            // The local width follows every change, so the card rows always fit the present
            // window. The model's copy passes through storesWindowWidth, and odd or tiny changes
            // don't reach it.
            if (frame.width != width.get()) width.set(frame.width);
            if (storesWindowWidth(frame.width, k->windowWidth.peek())) k->windowWidth = frame.width;
        })
        .onAppear([k] { appeared(*k); })
        .sheet(sheetShown, [k] {
            // If a book is selected while the exit is open, the exit sheet wins.
            if (k->exitOpen.get()) return AnyView(ExitSheet(*k));
            return AnyView(BookSheet(*k));
        });
}

}  // namespace vevuvez::desktop
