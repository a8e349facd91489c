/*
 * Builds the settings window from the model. Someone who is not an administrator gets a notice
 * alone; an administrator gets a sidebar that writes the chosen tab to the model and a content
 * area that reads it back to pick the pane. Six alerts are wrapped around that layout: a flag or
 * value set in the model raises a question, a question function turns it into text, and closing
 * the alert resets it. Small helpers for the panes follow at the end.
 */
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"

#include <algorithm>
#include <cmath>

#include "Vevuvez/Guides/GuideOverlay.hpp"
#include "Vevuvez/Import/ImportView.hpp"
#include "Vevuvez/Screens/Settings/BackupSettings.hpp"
#include "Vevuvez/Screens/Settings/DataProtectionSettings.hpp"
#include "Vevuvez/Screens/Settings/EmailSettings.hpp"
#include "Vevuvez/Screens/Settings/FieldSettings.hpp"
#include "Vevuvez/Screens/Settings/GeneralSettings.hpp"
#include "Vevuvez/Screens/Settings/LoanSettings.hpp"
#include "Vevuvez/Screens/Settings/ReadingSettings.hpp"
#include "Vevuvez/Screens/Settings/ReceiptSoundSettings.hpp"
#include "Vevuvez/Screens/Settings/SchoolSystemSettings.hpp"
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"
#include "Vevuvez/Screens/Settings/StaffSettings.hpp"
#include "Vevuvez/Screens/Settings/StudentSettings.hpp"
#include "Vevuvez/Screens/Settings/YearEndSettings.hpp"
#include "Vevuvez/Shell/Icons.hpp"
#include "Vevuvez/Shell/UpdateSettings.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Roster/YearEndTexts.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Chrome/WindowChrome.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::Theme;

namespace {

constexpr double narrowestSidebar = 170;
// The sidebar's insets, a row's insets, its icon and the gap after it, and the row's gaps about
// the spacer before its badge.
constexpr double sidebarRowChrome = 2 * 14 + 2 * 10 + 20 + 8 + 2 * 8;

// Wide enough for the widest word of the tabs' titles, as the selected row draws it.
double sidebarWidth() {
    double widest = 0;
    for (SettingsTab tab : allSettingsTabs)
        widest = std::max(widest, widestWordWidth(title(tab), Font::system(13, Font::Weight::semibold)));
    // The chrome adds up to 92 points. A widest word of 60 gives 152, so the floor of 170 holds;
    // one of 90.3 gives 182.3, rounded up to 183 so that the word is not cut by a fraction of a
    // point. A change to the sidebar's padding has to be made in sidebarRowChrome too.
    return std::max(narrowestSidebar, std::ceil(sidebarRowChrome + widest));
}
constexpr double shortestContent = 460;

AnyView gate() {
    return VStack(HorizontalAlignment::center, 8,
                  {
                      Text(tr("Settings need an administrator.")).font(Font::system(15, Font::Weight::bold)),
                      Text(tr("Ask an administrator, or sign in as one in the main window."))
                          .foregroundColor(Theme::secondaryText()),
                  })
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Theme::windowBackground());
}

AnyView sidebar(AppModel& model) {
    // Read from the model on each build, so the highlighted row and the pane that content() draws
    // come from the same value.
    const SettingsTab selected = model.settingsTab.get();
    Views rows;
    rows.push_back(AnyView(toolkit::SidebarTitle(tr("Settings"))));
    for (SettingsTab tab : allSettingsTabs) {
        const bool isSelected = tab == selected;
        // The row shows the translated title but takes its id from the English one, so ids and
        // guide targets stay the same in every language, such as "settings.Year End".
        AnyView row = toolkit::SidebarRow(title(tab), std::nullopt, symbol(tab), sidebarGlyph(symbol(tab), isSelected),
                                          isSelected, [&model, tab] { model.settingsTab = tab; })
                          .id(rawText(tab));
        rows.push_back(toolkit::guideTarget(row, "settings." + rawText(tab)));
    }
    rows.push_back(AnyView(Spacer()));
    // The padding goes on before the width is set, so the 14 points on either side lie inside
    // sidebarWidth(), which counts them in.
    return VStack(HorizontalAlignment::leading, 4, rows)
        .padding(EdgeInsets{toolkit::WindowStyler::topInset(), 14, 12, 14})
        .frame({.width = sidebarWidth(), .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(AnyView(toolkit::SidebarBacking()));
}

// Picks the view for a tab. A tab added to the enum needs its own case here, and a row in the
// title table, because the default accepts it without a build error and draws an empty pane.
AnyView pane(AppModel& model, SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general:
            return GeneralSettings(model);
        case SettingsTab::loans:
            return LoanSettings(model);
        case SettingsTab::receipts:
            return ReceiptSettings(model);
        case SettingsTab::sounds:
            return SoundSettings(model);
        case SettingsTab::fields:
            return FieldSettings(model);
        case SettingsTab::yearEnd:
            return YearEndSettings(model);
        case SettingsTab::staff:
            return StaffSettings(model);
        case SettingsTab::backups:
            return BackupSettings(model);
        case SettingsTab::dataProtection:
            return DataProtectionSettings(model);
        case SettingsTab::email:
            return EmailSettings(model);
        case SettingsTab::updates:
            return UpdateSettings();
        case SettingsTab::students:
            return StudentWindowSettings(model);
        case SettingsTab::schoolSystem:
            return SchoolSystemSettings(model);
        case SettingsTab::importData:
            return ImportView(model);
        case SettingsTab::reading:
            return ReadingTab(model);
        default:
            // The other panes are built with their own screens; until then the title bar stands alone.
            return EmptyView();
    }
}

AnyView content(AppModel& model) {
    const SettingsTab tab = model.settingsTab.get();
    // The title bar stands outside the scroll view, so it stays in place while a long pane scrolls
    // beneath it.
    return VStack(HorizontalAlignment::leading, 0,
                  {
                      toolkit::ContentTitleBar(title(tab), 24),
                      ScrollView(pane(model, tab).frame({.maxWidth = infinity, .alignment = Alignment::topLeading()})),
                  })
        .frame({.minWidth = shortestContent,
                .maxWidth = infinity,
                .maxHeight = infinity,
                .alignment = Alignment::topLeading()})
        .background(Theme::windowBackground());
}

// One question: shown while `title` answers one; closing it by either button runs `clear`.
AnyView asking(AnyView layout, std::function<std::optional<std::string>()> title, std::function<void()> clear,
               const std::string& confirm, std::function<void()> action) {
    // The alert's text is worked out from the model through this binding and not stored. Writing
    // nothing to the binding means the alert has closed and runs `clear`; writing a text is
    // ignored, since only the model can raise a question.
    Binding<std::optional<std::string>> shown(std::move(title), [clear](std::optional<std::string> value) {
        if (!value) clear();
    });
    // The confirm button runs its action alone and leaves the reset to the binding. Cancel names
    // `clear` itself, so `clear` may run twice for one closing and must do no harm when repeated;
    // the ones passed below only reset model values.
    return layout.alert(shown,
                        {AlertButton{.title = confirm, .action = std::move(action)},
                         AlertButton{.title = tr("Cancel"), .action = clear, .role = AlertButton::Role::cancel}});
}

std::string when(Date date) { return AppFormat::dateTimeText(date); }

}  // namespace

// The flag decides whether the question stands, and the count is taken from the loans at that
// moment: 1 gives the singular sentence, 12 gives "Return all 12 books that are out?".
std::optional<std::string> returnAllQuestion(const AppModel& model) {
    if (!model.confirmReturnAll.get()) return std::nullopt;
    const size_t out = model.activeLoans.get().size();
    std::string question = VevuvezLocalisation::plural(int64_t(out), "Return the 1 book that is out?",
                                                       "Return all %@ books that are out?");
    // The added sentence begins with a space inside its translation key, so a translation has to
    // keep that space or the two sentences run together.
    if (model.returnAllCancelReservations.get()) question += tr(" All reservations will be cancelled too.");
    return question;
}

// The pending backup is itself the flag: while one is set the question stands.
std::optional<std::string> restoreQuestion(const AppModel& model) {
    const std::optional<BackupInfo>& backup = model.pendingRestore.get();
    if (!backup) return std::nullopt;
    std::string contents;
    // The summary is optional. Without it `contents` stays empty and the second placeholder
    // vanishes; with it the text brings its own leading space, as in "? It has 120 books, 45
    // students and 1 book out. Anything done".
    if (const std::optional<BackupSummary>& summary = model.pendingRestoreSummary.get())
        contents = tr(" It has %@, %@ and %@.",
                      {VevuvezLocalisation::plural(int64_t(summary->books), "%@ book", "%@ books"),
                       VevuvezLocalisation::plural(int64_t(summary->students), "%@ student", "%@ students"),
                       VevuvezLocalisation::plural(int64_t(summary->loansOut), "%@ book out", "%@ books out")});
    return tr(
        "Replace the whole library with the backup from %@?%@ Anything done since then is lost, but a backup "
        "of the library as it is now is made first.",
        {when(backup->date), contents});
}

std::optional<std::string> rolloverQuestion(const AppModel& model) {
    if (!model.confirmRollover.get()) return std::nullopt;
    const std::optional<RolloverPreview>& preview = model.rolloverPreview.get();
    // The flag can be set while there is no preview to count from; the short question is asked
    // then.
    if (!preview) return tr("Apply the rollover?");
    // The namespace must be spelled out: a plain rolloverQuestion here would find this namespace's
    // own function, which takes a model and hides the one that takes the two counts.
    return vevuvez::rolloverQuestion(preview->movingUpCount(), preview->leavingCount());
}

std::optional<std::string> undoRolloverQuestion(const AppModel& model) {
    if (!model.confirmUndoRollover.get()) return std::nullopt;
    std::string date;
    // The store is tested for null before it is asked anything, and the undo record is read from a
    // local store only. When no record is found the date stays empty and the question is still
    // asked.
    if (model.store && !model.store->isRemote())
        if (std::optional<RolloverUndo> undo = model.store->rolloverUndo()) date = when(undo->date);
    return tr(
        "Put the library back as it was just before the rollover on %@? Students move back to their old year "
        "and form, and leavers return. Anything else done since then (loans, returns, edits) is undone too. "
        "The library as it is now is backed up first.",
        {date});
}

std::optional<std::string> undoImportQuestion(const AppModel& model) {
    if (!model.confirmUndoImport.get()) return std::nullopt;
    return tr(
        "Put the library back as it was just before this import? Books and students it added are removed and "
        "changes it made are reverted. Anything else done since then (loans, returns, edits) is undone too. "
        "The library as it is now is backed up first.");
}

std::optional<std::string> deleteFieldQuestion(const AppModel& model) {
    const std::optional<CustomField>& field = model.fieldToDelete.get();
    // The field waiting to be deleted serves as the flag, so emptying fieldToDelete withdraws the
    // question.
    if (!field) return std::nullopt;
    return tr("Delete the field “%@”? Everything entered in it will be deleted.", {field->name});
}

AnyView SettingsWindow::body() const {
    AppModel& m = *model;
    // Read here so that signing in or out, or losing the role, redraws the window at once.
    m.loginsEnabled.get();
    // These values are read before the early return below, so a window that shows only the notice
    // is tied to them as well and can change when someone signs in.
    m.currentStaff.get();
    // And so that a new language redraws it whole, its own title too.
    m.languageRevision.get();
    // Returning here leaves out the alerts too: no question is asked in this window while the
    // notice is up.
    if (!m.isAdministrator()) return gate();

    AnyView layout = HStack(VerticalAlignment::top, 0,
                            {
                                toolkit::WindowStyler(),
                                sidebar(m),
                                Rectangle().fill(Theme::hairline()).frame(1, std::nullopt),
                                content(m),
                            })
                         .font(Font::system(11))
                         .overlay(GuideOverlayHost("settings"));
    // A copy taken while the body is built. The confirm action uses it, so it still knows which
    // backup was meant if pendingRestore has been emptied by the time it runs.
    const std::optional<BackupInfo> backup = m.pendingRestore.peek();
    // Undoing an import is carried out by the import page's operation, which comes with that page.
    layout = asking(
        layout, [&m] { return returnAllQuestion(m); }, [&m] { m.confirmReturnAll = false; }, tr("Return All Books"),
        [&m] { m.returnAllBooks(); });
    layout = asking(
        layout, [&m] { return restoreQuestion(m); },
        [&m] {
            m.pendingRestore = std::nullopt;
            // Cleared along with the backup: a summary left behind would be read out by
            // restoreQuestion as the contents of the next backup chosen.
            m.pendingRestoreSummary = std::nullopt;
        },
        tr("Restore Backup"),
        [&m, backup] {
            // Guards the dereference, since this alert is attached on every build, with or without
            // a pending backup.
            if (backup) m.restoreBackup(*backup);
        });
    layout = asking(
        layout, [&m] { return rolloverQuestion(m); }, [&m] { m.confirmRollover = false; }, tr("Apply Rollover"),
        [&m] { m.applyRollover(); });
    layout = asking(
        layout, [&m] { return undoRolloverQuestion(m); }, [&m] { m.confirmUndoRollover = false; }, tr("Undo Rollover"),
        [&m] { m.undoRollover(); });
    layout = asking(
        layout, [&m] { return undoImportQuestion(m); }, [&m] { m.confirmUndoImport = false; }, tr("Undo Import"),
        [&m] { m.undoLastImport(); });
    // Copied for the same reason as the backup above: closing the alert empties fieldToDelete,
    // which the delete action would otherwise depend on.
    const std::optional<CustomField> field = m.fieldToDelete.peek();
    layout = asking(
        layout, [&m] { return deleteFieldQuestion(m); }, [&m] { m.fieldToDelete = std::nullopt; }, tr("Delete Field"),
        [&m, field] {
            if (field) m.deleteCustomField(*field);
        });
    return layout;
}

void playBeepIfSoundsOn(const AppModel& model, Beep kind) {
    // The setting is looked up at each call, so turning sounds off counts from the next beep.
    if (model.settings.peek().soundsEnabled) beep(kind);
}

// Expects the untranslated title, as it is translated here; singleGroupPane below passes its title
// on just as given. The height is left to the text.
AnyView fixedWidthLabel(const std::string& title, double width) { return Text(tr(title)).frame(width, std::nullopt); }

AnyView singleGroupPane(const std::string& title, const std::function<AnyView()>& content) {
    return toolkit::SettingsGroup(title, false, content);
}

void chooseFile(const std::string& title, const std::string& button,
                std::function<void(const std::filesystem::path&)> chosen, FileDialogOptions::Kind kind,
                std::vector<std::string> kinds) {
    // The dialog is opened from a posted task, so chooseFile returns before it appears and
    // `chosen` runs later, if at all. The task holds its own copies because the reference
    // parameters may be gone by then; whatever `chosen` refers to must live until the dialog
    // closes.
    post([title, button, chosen = std::move(chosen), kind, kinds = std::move(kinds)] {
        showFileDialog(
            FileDialogOptions{.kind = kind, .title = title, .defaultButton = button, .allowedExtensions = kinds},
            [chosen](std::optional<std::filesystem::path> file) {
                // Cancelling gives no file, and `chosen` is then not called: the caller gets no
                // word of it.
                if (file) chosen(*file);
            });
    });
}

}  // namespace vevuvez::desktop
