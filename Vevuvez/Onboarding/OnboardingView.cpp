/*
 * Draws the first-run wizard from the model's onboarding state and turns clicks back into calls on
 * the model. body() picks the page for the current step and sets it between the progress bar and
 * the navigation bar, so a step change in the model is what changes the page. Inputs on the school
 * and loans pages are bindings that read the model's settings and write through its setters, with
 * no draft kept in the wizard. The old-data page instead follows the legacy fields of the
 * onboarding state, from looking inside to bringing over to the result. The wizard goes away when
 * finishOnboarding clears that state, and body() then returns an empty view.
 */
#include "Vevuvez/Onboarding/OnboardingView.hpp"

#include "Vevuvez/Mascot/MascotView.hpp"
#include "Vevuvez/Screens/FinesScreen.hpp"
#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"
#include "Vevuvez/Shell/FileKinds.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Input/ColourWell.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::Theme;
using Step = OnboardingState::Step;

namespace {

constexpr double cardWidth = 600;

Font largeTitleFont() { return Font::system(24, Font::Weight::bold); }
Font titleFont() { return Font::system(20, Font::Weight::bold); }
Font headlineFont() { return Font::system(14, Font::Weight::semibold); }

// With wraps set, the text keeps the width it is offered and takes the height it needs, so long
// notes run over several lines instead of being cut short.
AnyView note(const std::string& text, bool wraps = false) {
    AnyView shown = Text(text).foregroundColor(Theme::secondaryText());
    return wraps ? shown.fixedSize(false, true) : shown;
}

AnyView wrappingBody(const std::string& text) { return Text(text).fixedSize(false, true); }

// One bar per step, filled up to and including the current one. Without an older library there are
// 5 bars; on the school page at is 1, so bars 0 and 1 take the accent colour and 2 to 4 the
// hairline colour.
AnyView progressBar(const OnboardingState& state) {
    const size_t bars = state.steps().size(), at = state.position();
    Views shown;
    for (size_t i = 0; i < bars; ++i)
        shown.push_back(AnyView(RoundedRectangle(2).fill(i <= at ? Theme::accent() : Theme::hairline()))
                            .frame({.height = 4})
                            .id("onboarding.bar." + std::to_string(i)));
    return HStack(VerticalAlignment::center, 6, std::move(shown)).id("onboarding.progress");
}

// The last step is tested first, so a wizard reduced to the old-data page says Done there and
// never Not Now. In the full wizard that page says Not Now until an import has left a result, then
// Continue. The label alone differs: both simply move on to the next step.
AnyView navigationBar(AppModel* m, const OnboardingState& state) {
    std::string forward;
    if (state.isLastStep())
        forward = state.oldDataOnly ? tr("Done") : tr("Start Using Vevuvez");
    else if (state.step == Step::oldData && !state.legacyResult)
        forward = tr("Not Now");
    else
        forward = tr("Continue");
    // Captured by value, because the click comes after this function and its state reference are
    // finished with. A step change redraws the bar with a new value.
    const bool last = state.isLastStep();
    return HStack(
        VerticalAlignment::center, 10,
        {
            when(state.position() > 0, AnyView(Button(tr("Back"), [m] { m->onboardingBack(); })).id("onboarding.back")),
            Spacer(),
            AnyView(Button(forward,
                           [m, last] {
                               // onboardingNext() stays put on the last step, so that step has to
                               // call finishOnboarding() instead. Called without arguments, it
                               // closes the wizard without opening a section or starting a guide.
                               if (last)
                                   m->finishOnboarding();
                               else
                                   m->onboardingNext();
                           })
                        .buttonStyle(ButtonStyle::prominent))
                .id("onboarding.next"),
        });
}

}  // namespace

void OnboardingView::chooseLogo() const {
    FileDialogOptions options;
    options.kind = FileDialogOptions::Kind::openFile;
    options.title = tr("Choose the school logo");
    // Shares its list of picture types with the shell's file kinds rather than naming its own.
    options.allowedExtensions = pictureExtensions();
    options.defaultButton = tr("Choose");
    options.showsHiddenFiles = false;
    // The dialog's callback holds the model pointer and not this view, since views are rebuilt on
    // redraw and this one may be gone when the user answers.
    AppModel* m = model;
    chooseFile(options, [m](std::optional<std::filesystem::path> file) {
        if (file) m->setSchoolLogo(*file);
    });
}

AnyView OnboardingView::body() const {
    const std::optional<OnboardingState>& wizard = model->onboarding.get();
    // Covers both a wizard that never started and one that has just been finished.
    if (!wizard) return EmptyView();
    const OnboardingState& state = *wizard;
    AnyView page;
    // Steps and pages match one to one. A new Step value needs a case here as well as a place in
    // steps(), or the card would be drawn around an empty page.
    switch (state.step) {
        case Step::welcome:
            page = welcomePage();
            break;
        case Step::oldData:
            page = oldDataPage(state);
            break;
        case Step::school:
            page = schoolPage();
            break;
        case Step::loans:
            page = loansPage();
            break;
        case Step::tour:
            page = tourPage();
            break;
        case Step::finish:
            page = finishPage();
            break;
    }
    AppModel* m = model;
    // Progress bar, page and navigation bar are all built from the same state, so the filled bars,
    // the page and the button label agree within one redraw.
    AnyView card =
        VStack(HorizontalAlignment::leading, 14, {progressBar(state), std::move(page), navigationBar(m, state)})
            .padding(28)
            .frame({.width = cardWidth})
            .background(AnyView(RoundedRectangle(14).fill(Theme::cardBackground())))
            .id("onboarding.card");
    // The spacers above and below the card share the free height and keep it centred.
    Views column{toolkit::WindowStyler(), Spacer(), std::move(card), Spacer()};
    // On the last page the card's own button finishes: there is nothing left to skip.
    const std::vector<Step> steps = state.steps();
    // Compares the step itself rather than its position. In the reduced wizard the one step is
    // also the last, so Skip Setup doesn't appear there.
    if (steps.empty() || state.step != steps.back())
        column.push_back(AnyView(Button(tr("Skip Setup"), [m] { m->finishOnboarding(); })
                                     .buttonStyle(ButtonStyle::borderless)
                                     .help(tr("Goes straight to the app. Everything here can be changed later in "
                                              "Settings.")))
                             .id("onboarding.skip")
                             .padding(Edges::bottom, 20));
    return VStack(HorizontalAlignment::center, 0, column)
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Theme::windowBackground())
        .font(Font::system(11))
        .id("onboarding");
}

// ─── The pages ───────────────────────────────────────────────────────────────────────────────

namespace {

// The frame shared by the wizard's pages: full width, aligned to the leading edge, with an id made
// from the page's name, so "school" becomes "onboarding.page.school".
AnyView pageColumn(const std::string& id, double spacing, Views items) {
    return VStack(HorizontalAlignment::leading, spacing, std::move(items))
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .id("onboarding.page." + id);
}

// Counts what was added, not what was found; skipped records have a line of their own on the page.
// The three plurals are formed separately and then placed in the sentence, so one book beside many
// students reads correctly.
std::string broughtOverHeadline(const LegacyImportResult& r) {
    using VevuvezLocalisation::plural;
    return tr("%@ · %@ · %@ brought over.",
              {plural(r.booksAdded, "%@ book", "%@ books"), plural(r.studentsAdded, "%@ student", "%@ students"),
               plural(r.loansAdded, "%@ loan", "%@ loans")});
}

// The preview before an import, counted from the data just read. Loans are worded as books out.
// The sizes are cast because plural is given signed 64-bit counts elsewhere.
std::string readHeadline(const LegacyData& d) {
    using VevuvezLocalisation::plural;
    return plural(int64_t(d.books.size()), "%@ book", "%@ books") + " · " +
           plural(int64_t(d.students.size()), "%@ student", "%@ students") + " · " +
           plural(int64_t(d.loans.size()), "%@ book out", "%@ books out");
}

// Puts the separator before a line once some text has been gathered, so "a" and "b" with " · "
// give "a · b". Empty lines at the start therefore add no separator, and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& lines, const std::string& between) {
    std::string all;
    for (const std::string& line : lines) all += (all.empty() ? "" : between) + line;
    return all;
}

}  // namespace

// Fixed text that reads neither settings nor wizard state. The longer texts are allowed to wrap
// within the card.
AnyView OnboardingView::welcomePage() const {
    return pageColumn(
        "welcome", 12,
        {
            HStack(VerticalAlignment::center, 16,
                   {
                       Wibbet{WibbetPose::celebrate, 130},
                       VStack(HorizontalAlignment::leading, 6,
                              {
                                  Text(tr("Welcome to Vevuvez For Vavoduv")).font(largeTitleFont()),
                                  note(tr("A simple way to look after your school's library: lend and return books "
                                          "by scanning, keep track of who has what, and give students a friendly "
                                          "place to find their next read."),
                                       true),
                              }),
                   }),
            wrappingBody(tr("Setup takes about two minutes. We'll set the basics, show you around, and then you can "
                            "add your books and students.")),
        });
}

// The body of the page has three forms, tested from the latest to the earliest: the result of an
// import, the data read and waiting, or the button that starts the reading. The heading and the
// note above them stay the same throughout.
AnyView OnboardingView::oldDataPage(const OnboardingState& state) const {
    AppModel* m = model;
    // Empty when no older library is set, so the dereference happens only when there is a folder
    // to show.
    const std::string folder = state.legacy ? state.legacy->folder.string() : std::string();
    Views items{
        Text(tr("We found a library from an earlier Vevuvez")).font(titleFont()),
        note(tr("It's on this computer, in %@. You can bring its books, students and books that are out over to this "
                "version. The old files are only read, never changed, so nothing is lost if you'd rather not.",
                {folder}),
             true),
    };
    // Must be tested before legacyData, which is still set after an import. In the other order the
    // page would go on offering Bring It Over for records that are already in.
    if (const auto& result = state.legacyResult) {
        items.push_back(AnyView(Text(broughtOverHeadline(*result)).font(headlineFont())).id("onboarding.result"));
        // Books and students share one line: 3 skipped books and 2 skipped students give 5. At
        // zero the line is left out.
        if (const int64_t skipped = result->booksSkipped + result->studentsSkipped; skipped >= 1)
            items.push_back(note(VevuvezLocalisation::plural(skipped, "%@ was already here or couldn't be added.",
                                                             "%@ were already here or couldn't be added."))
                                .id("onboarding.skipped"));
        // Shows at most the first three problems, so a troubled import can't push the navigation
        // bar far down: with 10 problems, numbers 0 to 2 appear.
        for (size_t i = 0; i < result->problems.size() && i < 3; ++i)
            items.push_back(note(result->problems[i]).id("onboarding.problem"));
    } else if (const auto& data = state.legacyData) {
        items.push_back(AnyView(Text(readHeadline(*data)).font(headlineFont())).id("onboarding.counts"));
        // The same test as in bringOverLegacyLibrary(), so the choice is offered just when it can
        // have an effect.
        if (!data->settings.isEmpty()) {
            // The tick lives in the wizard's state, where bringOverLegacyLibrary() reads it. It
            // starts on, so the old settings are taken unless the user clears it.
            Binding<bool> useOld(
                [m] {
                    // The wizard may have closed while the control still exists; the box then
                    // reads as unticked.
                    const auto& now = m->onboarding.get();
                    return now && now->useOldSettings;
                },
                [m](bool on) {
                    // Takes the state as it is at the click rather than the one this page was
                    // drawn from, so changes made in between aren't overwritten.
                    std::optional<OnboardingState> now = m->onboarding.peek();
                    if (!now) return;
                    now->useOldSettings = on;
                    m->onboarding = std::move(now);
                });
            items.push_back(
                AnyView(toolkit::CheckRow(tr("Also use its settings"), useOld)).id("onboarding.useOldSettings"));
            // Lists what the tick would bring, so the user can judge before choosing.
            items.push_back(note(joined(data->settings.summaryLines(), " · "), true).id("onboarding.oldSettings"));
        }
        // Remarks that came with the data that was read; they stand whether or not it holds
        // settings.
        for (const std::string& line : data->notes) items.push_back(note(line, true).id("onboarding.note"));
        items.push_back(AnyView(Button(tr("Bring It Over"), [m] { m->bringOverLegacyLibrary(); }))
                            .help(tr("Adds the old library's books, students and loans to this library."))
                            .id("onboarding.bringOver"));
    } else {
        // The button stays in place during the read and changes its label. A click in that time
        // does nothing, as lookInsideLegacyLibrary() returns while legacyWorking is set.
        items.push_back(AnyView(Button(state.legacyWorking ? tr("Looking…") : tr("Look Inside"),
                                       [m] { m->lookInsideLegacyLibrary(); }))
                            .help(tr("Reads the old library to show what's in it. Nothing is changed."))
                            .id("onboarding.lookInside"));
    }
    // Kept outside the three forms because a message can go with any of them: a failed read leaves
    // the Look Inside button, a failed import leaves the preview, and settings that couldn't be
    // saved come with a result.
    if (!state.legacyStatus.empty()) items.push_back(note(state.legacyStatus, true).id("onboarding.status"));
    return pageColumn("oldData", 12, std::move(items));
}

// Changes go to the model's setters as they are made, not when the wizard ends. Neither Back nor
// Skip Setup takes them back.
AnyView OnboardingView::schoolPage() const {
    AppModel* m = model;
    // Getter and setter capture the model pointer, not this view, so the binding doesn't depend on
    // the view that made it.
    Binding<std::string> name([m] { return m->settings.get().schoolName; },
                              [m](std::string typed) { m->setSchoolName(typed); });
    return pageColumn(
        "school", 12,
        {
            Text(tr("Your school")).font(titleFont()),
            note(tr("Shown in the sidebar, the student window, receipts and library cards.")),
            FormRow(tr("Name"),
                    [name] {
                        return AnyView(toolkit::TextInput(tr("School name"), name, 300, std::nullopt, true))
                            .id("onboarding.schoolName");
                    }),
            FormRow(tr("Language"), [m] { return languageMenu(*m); }),
            FormRow(tr("Colour"), [this] { return colourRow(); }),
            logoRow(),
        });
}

// The button back to the system accent appears while schoolColour holds something; an empty string
// there means that no school colour is set.
AnyView OnboardingView::colourRow() const {
    AppModel* m = model;
    // The swatch works with a colour value while the model's setter takes the three channels, so
    // the binding converts between them.
    Binding<toolkit::ColourValue> colour(
        [m] { return schoolColourValue(*m); },
        [m](toolkit::ColourValue chosen) { m->setSchoolColour(chosen.r, chosen.g, chosen.b); });
    return HStack(
        VerticalAlignment::center, 10,
        {
            AnyView(toolkit::ColourSwatch(tr("School colour"), colour)).frame(60, std::nullopt).id("onboarding.colour"),
            when(!m->settings.get().schoolColour.empty(),
                 AnyView(Button(tr("Use System Accent"), [m] { m->resetSchoolColour(); }))
                     .id("onboarding.systemAccent")),
        });
}

AnyView OnboardingView::logoRow() const {
    // A copy, because the click and the posted call both run after this method has returned and
    // `this` may no longer be valid. It carries the model pointer and the file chooser that
    // chooseLogo() needs.
    const OnboardingView self = *this;
    return HStack(
        VerticalAlignment::center, 10,
        {
            AnyView(Button(tr("Choose Logo…"), [self] { post([self] { self.chooseLogo(); }); }))
                .id("onboarding.chooseLogo"),
            note(model->logoData.get() ? tr("Logo chosen.") : tr("A square PNG, JPEG or WebP works best (optional)."))
                .id("onboarding.logoNote"),
        });
}

// Like the school page, these controls act on the live settings. The values shown at first are
// whatever the settings already hold, so a user who changes nothing keeps them.
AnyView OnboardingView::loansPage() const {
    AppModel* m = model;
    // Used while building the page, to decide whether the fine row is there. The bindings outlive
    // this call and so ask the model again each time.
    const LibrarySettings& s = m->settings.get();
    Binding<int64_t> days([m] { return m->settings.get().loanDays; }, [m](int64_t v) { m->setLoanDays(v); });
    // Zero is a valid entry here and means no limit, as the note beside the field says.
    Binding<int64_t> atOnce([m] { return m->settings.get().maxLoansPerStudent; },
                            [m](int64_t v) { m->setMaxLoansPerStudent(v); });
    // Turning this on or off also shows or hides the Per day late row below it, through
    // finesEnabled.
    Binding<bool> fines([m] { return m->settings.get().finesEnabled; }, [m](bool on) { m->setFinesEnabled(on); });
    Binding<int64_t> perDay([m] { return m->settings.get().finePerDay; }, [m](int64_t v) { m->setFinePerDay(v); });
    Binding<bool> backups([m] { return m->settings.get().backupsEnabled; }, [m](bool on) { m->setBackupsEnabled(on); });
    return pageColumn(
        "loans", 12,
        {
            Text(tr("Lending rules")).font(titleFont()),
            note(tr("The usual choices for a school. You can change any of these later in Settings › Loans.")),
            FormRow(tr("Loan period"),
                    [days] {
                        return HStack(
                            VerticalAlignment::center, 6,
                            {AnyView(toolkit::IntField("", days, 60)).id("onboarding.loanDays"), Text(tr("days"))});
                    }),
            FormRow(tr("Books at once"),
                    [atOnce] {
                        // The hint sits in the same row as the field, so the meaning of 0 is in
                        // view where the number is typed.
                        return HStack(VerticalAlignment::center, 6,
                                      {AnyView(toolkit::IntField("", atOnce, 60)).id("onboarding.maxLoans"),
                                       note(tr("(0 means no limit)"))});
                    }),
            AnyView(toolkit::CheckRow(tr("Charge fines for late books"), fines)).id("onboarding.fines"),
            when(s.finesEnabled,
                 AnyView(FormRow(tr("Per day late"),
                                 [perDay] { return AnyView(MoneyField(perDay, 80)).id("onboarding.finePerDay"); }))),
            AnyView(toolkit::CheckRow(tr("Back up the library automatically"), backups)).id("onboarding.backups"),
            note(tr("Backups keep a safe copy of your library. Settings › Backups can send them to another drive or a "
                    "cloud folder."),
                 true),
        });
}

// Static, since it depends on its two texts alone. They are passed twice: once to be drawn and
// once to the accessibility label.
AnyView OnboardingView::tourTopic(const std::string& title, const std::string& text) {
    // Read as one text, not the bullet, the title and the text apart.
    return toolkit::accessibleLabel(HStack(VerticalAlignment::top, 12,
                                           {
                                               Text("•").frame(24, std::nullopt),
                                               VStack(HorizontalAlignment::leading, 2,
                                                      {
                                                          Text(title).font(headlineFont()),
                                                          note(text, true),
                                                      }),
                                           }),
                                    title, text);
}

// Nothing here can be clicked; this page explains the app, while the guided tour starts from the
// finish page.
AnyView OnboardingView::tourPage() const {
    return pageColumn(
        "tour", 10,
        {
            Text(tr("How Vevuvez works")).font(titleFont()),
            tourTopic(tr("Desk"), tr("Scan a student's card, then the book, to lend it. Check In takes books back, "
                                     "with no card needed.")),
            tourTopic(tr("Books and Students"),
                      tr("Add them one at a time, or import a spreadsheet. Give each book a barcode label and each "
                         "student a card (Labels & Cards).")),
            tourTopic(tr("On Loan, Reservations and Fines"),
                      tr("See who has what, keep a book for the next reader, and track late fines.")),
            tourTopic(tr("Student Window"), tr("A friendly screen where students find books and, if you allow it, "
                                               "borrow and return them with their ID.")),
            tourTopic(tr("Reminders and Reports"),
                      tr("Email overdue reminders, and see what's popular, who's reading and what's missing.")),
            note(tr("Help in the menu bar has step-by-step guides for everything, and the keyboard shortcuts."), true),
        });
}

// The three buttons are other ways to end the wizard, beside the navigation bar's own. Those that
// name a section also pass a guide id, which has to match one in the model's customGuides;
// otherwise the section opens and no guide runs.
AnyView OnboardingView::finishPage() const {
    AppModel* m = model;
    return pageColumn(
        "finish", 12,
        {
            Text(tr("You're all set!")).font(largeTitleFont()),
            note(tr("What would you like to do first?")),
            HStack(VerticalAlignment::center, 10,
                   {
                       AnyView(Button(tr("Add a Book"), [m] { m->finishOnboarding(Section::books, "addBook"); }))
                           .help(tr("Opens Books and walks you through adding one."))
                           .id("onboarding.addBook"),
                       AnyView(Button(tr("Import Books or Students"),
                                      [m] {
                                          // The wizard is closed before Settings opens, so the
                                          // import tab isn't opened with the setup card still
                                          // showing in the main window.
                                          m->finishOnboarding();
                                          m->openSettings(SettingsTab::importData);
                                      }))
                           .help(tr("Brings books or students in from a spreadsheet."))
                           .id("onboarding.import"),
                   }),
            AnyView(Button(tr("Take the Tour"), [m] { m->finishOnboarding(Section::desk, "tour"); }))
                .help(tr("A short guided tour of the app."))
                .id("onboarding.tour"),
        });
}

}  // namespace vevuvez::desktop
