/*
 * Draws the import page as a column of cards that appear as the work advances. The body reads the
 * model's import state once and hands it to one function per card; controls answer by calling the
 * model or by changing that state, and the page is drawn again from the new value. Choices that
 * alter what a check would find also clear the preview, so the import button is offered only for a
 * check made with them. The cards take the state for drawing only: their button actions run later
 * and go through the model pointer.
 */
#include "Vevuvez/Import/ImportView.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Legacy/LegacyLibrary.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "platform/ui/Observation.hpp"
#include "shared-readers/TabularFile.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Tabs/Tabs.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

// The frame shared by the cards: a bold title above the content, on a rounded panel as wide as the
// page allows. The id goes on the outermost view, so it names the whole card.
AnyView card(const std::string& title, double spacing, Views content, const std::string& id) {
    Views parts{Text(title).font(Theme::smallBoldFont())};
    parts.insert(parts.end(), content.begin(), content.end());
    return AnyView(VStack(HorizontalAlignment::leading, spacing, std::move(parts))
                       .padding(16)
                       .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
                       .background(AnyView(RoundedRectangle(10).fill(Theme::panelBackground()))))
        .id(id);
}

// Leaves the width to the layout but takes the full height the text needs, so long messages wrap
// instead of being cut off.
AnyView wrapping(const std::string& text, const Color& colour) {
    return Text(text).foregroundColor(colour).fixedSize(false, true);
}

// Changing the state directly, as the page's own controls do: one announced change.
template <class Change>
void change(AppModel* m, Change&& f) {
    m->importState.modify(std::forward<Change>(f));
}

// Brings nothing over itself. The button fills in an onboarding state that starts at the old-data
// step and is limited to that step, and the main window takes it from there.
AnyView legacyCard(AppModel* m) {
    return card(tr("Earlier Vevuvez library found"), 8,
                {
                    wrapping(tr("A library from an earlier Vevuvez is on this computer. You can look inside it and "
                                "bring its books, students and books that are out over. The old files are only read, "
                                "never changed."),
                             Theme::secondaryText()),
                    AnyView(Button(tr("Bring Over the Earlier Library…"),
                                   [m] {
                                       // The files may have gone since the card was drawn.
                                       std::optional<LegacyLibrary> found = LegacyLibrary::find();
                                       // With the old files gone there is nothing to open, so the
                                       // click does nothing.
                                       if (!found) return;
                                       OnboardingState state;
                                       state.step = OnboardingState::Step::oldData;
                                       state.legacy = std::move(found);
                                       state.useOldSettings = true;
                                       state.oldDataOnly = true;
                                       // Assigned whole once every field is set, so no half-filled
                                       // state is ever seen.
                                       m->onboarding = std::move(state);
                                   }))
                        .help(tr("Opens the earlier library's step in the main window."))
                        .id("import.bringOver"),
                },
                "import.legacy");
}

// Both file dialogs come in as functions, so the card doesn't depend on how a dialog is shown. The
// sheet and heading controls appear only once a file has been read.
AnyView stepOne(AppModel* m, const ImportState& s, const ChooseFile& chooseFile, const ChooseFile& chooseSave) {
    // Reads the target from the model rather than from s, so the binding stays right after the
    // state has been replaced. Writing goes through setImportTarget, which also corrects the
    // policy and suggests a new mapping.
    Binding<ImportTarget> target([m] { return m->importState.get().target; },
                                 [m](ImportTarget t) { m->setImportTarget(t); });
    Views buttons{
        toolkit::guideTarget(AnyView(Button(tr("Choose File…"),
                                            [m, chooseFile] {
                                                ui::FileDialogOptions options;
                                                options.kind = ui::FileDialogOptions::Kind::openFile;
                                                options.title = tr("Choose a file to import");
                                                // Taken from the reader itself, so the dialog offers
                                                // just the kinds of file it says it can read.
                                                options.allowedExtensions = readers::TabularFile::supportedExtensions();
                                                options.defaultButton = tr("Choose");
                                                chooseFile(options, [m](std::optional<std::filesystem::path> file) {
                                                    // No path comes back when the dialog is closed
                                                    // without a choice; the file already read then
                                                    // stays.
                                                    if (file) m->readImportFile(*file);
                                                });
                                            }))
                                 .disabled(s.isWorking)
                                 .help(tr("Chooses a spreadsheet to import."))
                                 .id("import.chooseFile"),
                             "import.chooseFile"),
        toolkit::guideTarget(AnyView(Button(tr("Save a Blank Template…"),
                                            [m, chooseSave] {
                                                ui::FileDialogOptions options;
                                                options.kind = ui::FileDialogOptions::Kind::saveFile;
                                                options.title = tr("Save the template");
                                                // Looked up when the button is pressed, so the
                                                // suggested name matches the target that
                                                // saveImportTemplate will use.
                                                options.suggestedName =
                                                    m->importState.peek().target == ImportTarget::books
                                                        ? tr("Books Template.csv")
                                                        : tr("Students Template.csv");
                                                chooseSave(options, [m](std::optional<std::filesystem::path> file) {
                                                    if (file) m->saveImportTemplate(*file);
                                                });
                                            }))
                                 .help(tr("Saves a spreadsheet with the right column headings, ready to fill in."))
                                 .id("import.template"),
                             "import.template"),
    };
    if (!s.fileName.empty())
        buttons.push_back(AnyView(Text(s.fileName).font(Font::system(12, Font::Weight::semibold))).id("import.file"));
    Views parts{
        AnyView(toolkit::Tabs<ImportTarget>({{ImportTarget::books, Importer::title(ImportTarget::books)},
                                             {ImportTarget::students, Importer::title(ImportTarget::students)}},
                                            target))
            .frame({.width = 240})
            .id("import.target"),
        HStack(VerticalAlignment::center, 10, std::move(buttons)),
    };
    // A single sheet leaves nothing to choose, so the menu needs at least two.
    if (s.sheets.size() >= 2) {
        std::vector<toolkit::PopupEntry> entries;
        for (size_t i = 0; i < s.sheets.size(); ++i)
            entries.emplace_back(s.sheets[i].name, [m, i] {
                // The index must change first: the suggestion reads the current rows, and in the
                // other order it would match the columns of the sheet just left. The suggestion
                // also clears the preview and result.
                change(m, [i](ImportState& st) { st.sheetIndex = int64_t(i); });
                m->suggestImportMapping();
            });
        // Keeps the lookup below inside the list: index 5 with 3 sheets shows sheet 2, the last
        // one. The list can't be empty here, as this branch needs two sheets.
        const size_t shown = size_t(std::clamp<int64_t>(s.sheetIndex, 0, int64_t(s.sheets.size()) - 1));
        parts.push_back(AnyView(toolkit::FormRow(tr("Sheet"), [&] {
            return AnyView(toolkit::PopupMenu(s.sheets[shown].name, entries, 220)).id("import.sheet");
        })));
    }
    if (!s.sheets.empty()) {
        Binding<bool> headings([m] { return m->importState.get().hasHeaderRow; },
                               [m](bool on) {
                                   // Whether the first row is a heading decides what the columns
                                   // can be matched by, so the mapping is suggested afresh after
                                   // the switch. Fields picked by hand are lost with it.
                                   change(m, [on](ImportState& st) { st.hasHeaderRow = on; });
                                   m->suggestImportMapping();
                               });
        parts.push_back(
            AnyView(toolkit::CheckRow(tr("The first row has column headings"), headings)).id("import.headings"));
    }
    if (!s.status.empty()) parts.push_back(AnyView(wrapping(s.status, Theme::secondaryText())).id("import.status"));
    return card(tr("1. Choose what to import and the file"), 10, std::move(parts), "import.step1");
}

// One line per column: its title, a menu of fields and a few sample values. The custom fields are
// read with get, so the menus follow when a field is added in Settings.
AnyView stepTwo(AppModel* m, const ImportState& s) {
    const std::vector<ImportField> fields = Importer::fields(s.target, m->customFields.get());
    Views parts{
        toolkit::SettingsNote(tr("Choose where each column goes. Columns set to “Don't import” are ignored. "
                                 "Add your own fields in Settings › Fields."))};
    // Only the list is cut short. With 75 columns, 60 are shown and the other 15 keep the field
    // the suggestion gave them.
    const int64_t columns = std::min(s.columnCount(), ImportView::columnsListed);
    for (int64_t c = 0; c < columns; ++c) {
        std::vector<toolkit::PopupEntry> entries;
        // Each entry copies its column number and field, because the list of fields is gone by the
        // time an entry is picked. setImportField then takes the field away from any other column
        // that had it.
        for (const ImportField& field : fields)
            entries.emplace_back(field.title, [m, c, field] { m->setImportField(c, field); });
        // The width comes from the rows and the mapping from the suggestion, so their lengths may
        // differ. A column without an entry is shown as not imported.
        const std::string shown =
            c < int64_t(s.mapping.size()) ? s.mapping[size_t(c)].title : ImportField::dontImport().title;
        parts.push_back(AnyView(HStack(VerticalAlignment::center, 10,
                                       {
                                           Text(s.columnTitle(c))
                                               .font(Font::system(12, Font::Weight::semibold))
                                               .lineLimit(1)
                                               .frame({.width = 170, .alignment = Alignment::leading()}),
                                           AnyView(toolkit::PopupMenu(shown, std::move(entries), 210))
                                               .id("import.field." + std::to_string(c)),
                                           Text(s.sampleValues(c)).foregroundColor(Theme::secondaryText()).lineLimit(1),
                                           Spacer(),
                                       }))
                            .id("import.column." + std::to_string(c)));
    }
    return card(tr("2. Match the columns"), 8, std::move(parts), "import.step2");
}

// The policies offered depend on the target: adding another copy makes sense for books only, and
// setImportTarget drops that policy when the target becomes students.
AnyView stepThree(AppModel* m, const ImportState& s) {
    std::vector<toolkit::PopupEntry> policies;
    for (ExistingPolicy policy : Importer::choices(s.target))
        policies.emplace_back(Importer::title(policy), [m, policy] {
            change(m, [policy](ImportState& st) { st.existing = policy; });
            // The preview decided each row's action under the old policy, so it must go; the
            // import can't run again until a new check has been made. The mapping isn't affected
            // and stays.
            change(m, [](ImportState& st) { st.preview.reset(); });
        });
    Views parts{
        AnyView(toolkit::FormRow(
            tr("If it's already here"),
            [&] {
                return AnyView(toolkit::PopupMenu(Importer::title(s.existing), policies, 260)).id("import.existing");
            })),
        toolkit::SettingsNote(s.target == ImportTarget::students
                                  ? tr("A student is the same one if they have the same Student ID.")
                                  : tr("A book is the same one if it has the same barcode, or, with no barcode "
                                       "column, the same ISBN. “Add it as another copy” is for catalogues that list "
                                       "each copy of a title on its own row.")),
    };
    // Offered only while the library's online look-up is on. A choice made earlier is remembered
    // when the setting goes off, but ImportState::options then leaves it out of the check.
    if (s.target == ImportTarget::books && m->settings.get().onlineBookLookup) {
        Binding<bool> lookup([m] { return m->importState.get().lookupMissing; },
                             [m](bool on) {
                                 change(m, [on](ImportState& st) { st.lookupMissing = on; });
                                 // Rows holding only an ISBN may come out differently with the
                                 // look-up, so the old preview no longer applies.
                                 change(m, [](ImportState& st) { st.preview.reset(); });
                             });
        parts.push_back(AnyView(toolkit::CheckRow(
                                    tr("Look up the title and details online for rows that only have an ISBN"), lookup))
                            .id("import.lookup"));
    }
    // Disabled while a file is being read as well as during a check, since both set isWorking.
    // checkImport refuses in that case too.
    Views row{AnyView(Button(s.isWorking ? tr("Checking…") : tr("Check the Import"), [m] { m->checkImport(); }))
                  .disabled(s.isWorking)
                  .id("import.check")};
    if (s.isWorking && !s.preview)
        row.push_back(AnyView(Button(tr("Cancel"), [m] { m->cancelImportCheck(); })).id("import.cancel"));
    parts.push_back(HStack(VerticalAlignment::center, 10, std::move(row)).padding(Edges::top, 4));
    return card(tr("3. Options"), 10, std::move(parts), "import.step3");
}

// Turns what will happen to a row into a coloured word. A failed row leaves the switch and takes
// the return at the end, which also gives the function a value on every path.
AnyView actionWord(ImportAction action) {
    auto word = [](const std::string& text, const Color& colour) {
        return Text(text).font(Font::system(11, Font::Weight::semibold)).foregroundColor(colour);
    };
    switch (action) {
        case ImportAction::create:
            return word(tr("New"), Theme::green());
        case ImportAction::update:
            return word(tr("Update"), Theme::blue());
        case ImportAction::skip:
            return word(tr("Skip"), Theme::secondaryText());
        case ImportAction::failed:
            break;
    }
    return word(tr("Problem"), Theme::red());
}

// Must be called only with a preview present, which the body checks first. It lists at most
// recordsListed rows, but the import takes in the whole preview and not just the rows on show.
AnyView stepFour(AppModel* m, const ImportState& s) {
    const ImportPreview& preview = *s.preview;
    // The failed rows first, then the rest, each in sheet order.
    std::vector<const ImportRecord*> listed;
    // Problems come first so that the limit can't hide them behind good rows. With 500 records of
    // which 10 failed, the list holds those 10 and the first 70 others. The pointers lead into the
    // preview and are used only during this drawing.
    for (const ImportRecord& r : preview.records)
        if (r.action == ImportAction::failed && listed.size() < ImportView::recordsListed) listed.push_back(&r);
    for (const ImportRecord& r : preview.records)
        if (r.action != ImportAction::failed && listed.size() < ImportView::recordsListed) listed.push_back(&r);
    Views rows;
    for (const ImportRecord* r : listed) {
        // A failed row explains itself in red; the messages of other rows are plain notes.
        const bool failed = r->action == ImportAction::failed;
        rows.push_back(
            HStack(VerticalAlignment::center, 8,
                   {
                       Text(tr("Row %@", {std::to_string(r->rowNumber)}))
                           .foregroundColor(Theme::secondaryText())
                           .frame({.width = 60, .alignment = Alignment::leading()}),
                       actionWord(r->action).frame({.width = 70, .alignment = Alignment::leading()}),
                       Text(r->summary).lineLimit(1).frame({.width = 220, .alignment = Alignment::leading()}),
                       wrapping(r->message, failed ? Theme::red() : Theme::secondaryText()),
                       Spacer(),
                   }));
    }
    Views parts{
        AnyView(Text(importCheckSummary(preview)).font(Font::system(14, Font::Weight::semibold))).id("import.summary"),
        AnyView(VStack(HorizontalAlignment::leading, 2, std::move(rows))).id("import.records"),
    };
    // For 500 records this reads "…and 420 more". The test also keeps the unsigned subtraction
    // from wrapping round when there are fewer than 80.
    if (preview.records.size() > ImportView::recordsListed)
        parts.push_back(
            AnyView(Text(tr("…and %@ more", {std::to_string(preview.records.size() - ImportView::recordsListed)}))
                        .foregroundColor(Theme::secondaryText()))
                .id("import.more"));
    // Decides both the label and whether the button works: at 0 it says there is nothing to import
    // and can't be pressed, otherwise it gives the number of books or students.
    const int64_t importable = preview.importableCount();
    const std::string label = importable == 0 ? tr("Nothing to import")
                              : s.target == ImportTarget::books
                                  ? VevuvezLocalisation::plural(importable, "Import %@ book", "Import %@ books")
                                  : VevuvezLocalisation::plural(importable, "Import %@ student", "Import %@ students");
    parts.push_back(AnyView(Button(label, [m] { m->runImport(); })).disabled(importable == 0).id("import.run"));
    return card(tr("4. Check and import"), 10, std::move(parts), "import.step4");
}

// Tells whether to offer the undo: it takes a local store, an administrator and a recorded last
// import. It runs while the page is being drawn, so a store that can't be read simply means no
// button, not an error message.
bool mayUndo(AppModel* m) {
    const auto& store = m->store;
    if (!store || store->isRemote() || !m->isAdministrator()) return false;
    try {
        return Importer::lastImport(*store).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// Shows the outcome, the rows that failed and, where allowed, the undo. The result is kept in the
// state until a new file, mapping, check or undo clears it, so the card survives redrawing.
AnyView resultCard(AppModel* m, const ImportResult& result) {
    Views parts{
        AnyView(Text(importOutcome(result)).font(Font::system(14, Font::Weight::semibold))).id("import.outcome")};
    Views failures;
    // Stops at the shorter of the list and failuresListed, so 250 failures show the first 100.
    for (size_t i = 0; i < std::min(result.failures.size(), ImportView::failuresListed); ++i)
        failures.push_back(wrapping(
            tr("Row %@: %@", {std::to_string(result.failures[i].row), result.failures[i].message}), Theme::red()));
    parts.push_back(AnyView(VStack(HorizontalAlignment::leading, 2, std::move(failures))).id("import.failures"));
    // Who may undo can change while the card is shown.
    m->loginsEnabled.get();
    // The value itself isn't needed; reading it with get makes the card redraw when another person
    // logs in, and mayUndo is then asked again.
    m->currentStaff.get();
    if (mayUndo(m))
        parts.push_back(AnyView(Button(tr("Undo This Import…"), [m] { m->confirmUndoImport = true; }))
                            .help(tr("Puts the library back as it was just before this import."))
                            .id("import.undo"));
    return card(tr("Done"), 8, std::move(parts), "import.result");
}

}  // namespace

namespace {
// The tallest the page has been for the file, sheet and target shown.
struct KeptHeight {
    // Names what the height was measured for; a different value means the height no longer
    // applies.
    std::string shown;
    double height = 0;
};
}  // namespace

// Puts the cards in order and decides which are due: the mapping and options need a sheet, the
// check's findings need a preview, and the outcome needs a result.
AnyView ImportView::body() const {
    AppModel* m = model;
    const ImportState& s = m->importState.get();
    // A new match takes the preview away below; the page keeps its room, so the window's scroll
    // stays where it was.
    std::shared_ptr<KeptHeight> kept = ui::localState(std::make_shared<KeptHeight>(), "keptHeight").get();
    const std::string shown = s.fileName + "\n" + std::to_string(s.sheetIndex) + "\n" + std::to_string(int(s.target));
    // Another file, sheet or target starts again from 0, which means no minimum, so a short page
    // isn't held open by the height of a longer one before it.
    if (kept->shown != shown) *kept = KeptHeight{shown, 0};
    Views parts{
        toolkit::SettingsNote(tr("Bring books or students in from a CSV, Excel (.xlsx) or OpenDocument (.ods) "
                                 "file. Nothing is saved until you have checked the import and confirmed "
                                 "it."))};
    // Looked for at each drawing, so the card goes away once the old library is no longer there.
    if (LegacyLibrary::find()) parts.push_back(legacyCard(m));
    parts.push_back(stepOne(m, s, chooseFile, chooseSave));
    if (!s.sheets.empty()) {
        parts.push_back(stepTwo(m, s));
        parts.push_back(stepThree(m, s));
        if (s.preview) parts.push_back(stepFour(m, s));
        if (s.result) parts.push_back(resultCard(m, *s.result));
    }
    // The measured height only ever grows while the same sheet is shown. If the page reached 900
    // with a preview and its cards now need 600, the minimum holds it at 900 and the scroll
    // position stays valid.
    return VStack(HorizontalAlignment::leading, 18, std::move(parts))
        .padding({.top = 12, .leading = 24, .bottom = 12, .trailing = 24})
        .frame({.maxWidth = 868,
                .minHeight = kept->height > 0 ? std::optional<double>(kept->height) : std::nullopt,
                .alignment = Alignment::topLeading()})
        .onFrameChange([kept](ui::Rect r) { kept->height = std::max(kept->height, r.height); });
}

}  // namespace vevuvez::desktop
