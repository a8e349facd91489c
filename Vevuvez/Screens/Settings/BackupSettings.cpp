/*
 * Builds the Backups pane out of groups that read the model's settings and backup list and send
 * each change back through a model method. body() first asks whether the library is on a server,
 * in which case the pane is one note without controls. Otherwise the automatic and status groups
 * are shown, and the restore group joins them once there is a backup to list. No backup is written
 * or restored here: the buttons pass the request to the model. The list of backups is taken to be
 * newest first, both for the last backup's date and for the rows on offer.
 */
#include "Vevuvez/Screens/Settings/BackupSettings.hpp"

#include <algorithm>

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

// The most restore rows shown. The note under the list spells out "12" in its text, so the two
// have to change together.
constexpr size_t backupsListed = 12;
constexpr double intervalMenuWidth = 150;
constexpr double buttonIndent = 84;

// One choice of the interval menu. The hours are what gets saved; the title stays in English here
// and goes through tr() when the menu is built, since a constexpr table can't hold translated
// text.
struct Interval {
    const char* title;
    int64_t hours;
};
// backupIntervalTitle searches this table too, so a choice added here gets both its menu entry and
// its title. Each number of hours should appear once, as the search stops at the first match.
constexpr Interval intervals[] = {
    {"Every hour", 1}, {"Every 6 hours", 6}, {"Every 12 hours", 12}, {"Every day", 24}, {"Every week", 168},
};

AnyView secondary(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

// The bindings read the setting at each call and write through the model's setters, so the pane
// holds no second copy that could drift from the saved value. The model is captured by reference
// and has to outlive the controls.
AnyView automaticGroup(AppModel& m) {
    return SettingsGroup(tr("Automatic backups"), true, [&m] {
        const LibrarySettings& settings = m.settings.get();
        Binding<bool> enabled([&m] { return m.settings.get().backupsEnabled; },
                              [&m](bool on) { m.setBackupsEnabled(on); });
        Binding<int64_t> keep([&m] { return m.settings.get().backupKeepDays; },
                              [&m](int64_t days) { m.setBackupKeepDays(days); });
        Binding<std::string> folder([&m] { return m.settings.get().backupFolder; },
                                    [&m](std::string typed) { m.setBackupFolderPath(typed); });
        std::vector<toolkit::PopupEntry> entries;
        // Each entry carries its own copy of the hours, so choosing "Every 6 hours" calls
        // setBackupIntervalHours(6) whatever the loop went on to.
        for (const Interval& interval : intervals)
            entries.emplace_back(tr(interval.title), [&m, hours = interval.hours] { m.setBackupIntervalHours(hours); });
        // The folder really in use, shown as the field's placeholder. The field's value is the
        // setting, which is empty while the default folder is used, so the user still sees where
        // backups go. Without an open store there is no path to ask for and the plain word
        // "Backups" stands in.
        const std::string inUse = m.store ? m.store->backupFolder().string() : tr("Backups");
        // A folder picked in the dialog goes to setBackupFolder as a path, while text typed into
        // the field goes to setBackupFolderPath as a string.
        Views buttons{Button(tr("Choose Folder…"), [&m] {
                          chooseFile(
                              tr("Choose the backup folder"), tr("Choose"),
                              [&m](const std::filesystem::path& chosen) { m.setBackupFolder(chosen); },
                              FileDialogOptions::Kind::chooseFolder);
                      }).help(tr("Chooses the folder that backups are saved in."))};
        // Going back to the default is offered just while a folder of the user's own is set; an
        // empty setting already means the default.
        if (!settings.backupFolder.empty())
            buttons.push_back(Button(tr("Use Default Folder"), [&m] {
                                  m.resetBackupFolder();
                              }).help(tr("Saves backups in the standard Backups folder again.")));
        // The controls are wrapped in one stack so that a single disabled() covers them. The
        // switch itself is added outside this stack, or turning backups off would also disable the
        // way to turn them on again.
        AnyView controls =
            VStack(HorizontalAlignment::leading, 8,
                   {
                       FormRow(tr("How often"),
                               [&] {
                                   return toolkit::PopupMenu(backupIntervalTitle(settings.backupIntervalHours), entries,
                                                             intervalMenuWidth)
                                       .id("backupInterval");
                               }),
                       FormRow(tr("Keep for"),
                               [&] {
                                   return HStack(VerticalAlignment::center, 6,
                                                 {toolkit::IntField("", keep, 60).id("backupKeep"), Text(tr("days"))});
                               }),
                       FormRow(tr("Folder"), [&] { return toolkit::TextInput(inUse, folder).id("backupFolder"); }),
                       HStack(VerticalAlignment::center, 8, buttons).padding(Edges::leading, buttonIndent),
                   })
                .disabled(!settings.backupsEnabled)
                .id("backupControls");
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          toolkit::CheckRow(tr("Back up the library automatically"), enabled).id("backupsEnabled"),
                          controls,
                          SettingsNote(tr("Backups older than the keep time are deleted, but the newest is always "
                                          "kept. 0 days keeps every backup. Choose a folder that is on another drive "
                                          "or synced to the cloud to protect against a computer failure.")),
                      });
    });
}

AnyView statusGroup(AppModel& m) {
    return SettingsGroup(tr("Status"), true, [&m] {
        const std::vector<BackupInfo>& backups = m.backups.get();
        std::optional<Date> last = m.store ? m.store->lastBackupAt() : std::nullopt;
        // The store's own record of the last backup wins. Without a store or a recorded time, the
        // first listed backup gives the date, which is right as long as the list is newest first.
        // With neither, the text says that no backup has been made.
        if (!last && !backups.empty()) last = backups.front().date;
        Views rows{
            Text(last ? tr("Last backup: %@", {AppFormat::dateTimeText(*last)}) : tr("No backup has been made yet."))
                .id("lastBackup"),
            secondary(VevuvezLocalisation::plural(int64_t(backups.size()), "%@ backup in the folder",
                                                  "%@ backups in the folder")),
        };
        if (!m.backupStatus.get().empty()) rows.push_back(secondary(m.backupStatus.get()).id("backupStatus"));
        // The warning and its button appear just while the model marks the library as damaged.
        // Going on is a deliberate press, handled by goOnDespiteDamage().
        if (m.libraryDamaged.get()) {
            rows.push_back(Text(LibraryStore::damagedMessage()).id("libraryDamaged"));
            rows.push_back(Button(tr("Go On Without Restoring"), [&m] { m.goOnDespiteDamage(); })
                               .help(tr("Saves changes in the damaged library again. What the damage took stays lost, "
                                        "and more may be lost later; restoring a backup is safer."))
                               .id("goOnDespiteDamage"));
        }
        rows.push_back(toolkit::guideTarget(
            Button(tr("Back Up Now"), [&m] { m.backUpNow(); }).help(tr("Makes a backup of the library straight away.")),
            "settings.backUpNow"));
        return VStack(HorizontalAlignment::leading, 8, rows);
    });
}

// Restoring starts with prepareRestore, so pressing a row's button replaces nothing in this code.
AnyView restoreGroup(AppModel& m) {
    return SettingsGroup(tr("Restore"), false, [&m] {
        const std::vector<BackupInfo>& backups = m.backups.get();
        Views rows{AnyView(SettingsNote(
            tr("Put the library back as it was at an earlier backup, for example to undo a year-end rollover (a "
               "backup is made just before it runs). The current library is backed up first, so a restore can be "
               "undone too.")))};
        // Stops at the end of the list or at the limit, whichever comes first: 3 backups give 3
        // rows, 20 give 12.
        for (size_t i = 0; i < backups.size() && i < backupsListed; ++i) {
            // A copy, captured by the button as well, so that a press still names the backup shown
            // in its row if the model's list has been replaced meanwhile.
            const BackupInfo backup = backups[i];
            rows.push_back(HStack(VerticalAlignment::center, 8,
                                  {
                                      Text(AppFormat::dateTimeText(backup.date)),
                                      secondary(backupSizeText(backup.size)),
                                      Spacer(),
                                      Button(tr("Restore…"), [&m, backup] { m.prepareRestore(backup); })
                                          .help(tr("Replaces the library with this backup. A backup of the current "
                                                   "library is made first.")),
                                  })
                               .id("backup." + backup.url.filename().string()));
        }
        // Exactly 12 backups are all listed and need no note; the 13th brings it up.
        if (backups.size() > backupsListed)
            rows.push_back(
                AnyView(SettingsNote(tr("The 12 newest backups are listed. Older ones are in the backup folder."))));
        return VStack(HorizontalAlignment::leading, 8, rows);
    });
}

}  // namespace

// A stored interval need not be one of the menu's choices: 24 gives "Every day", while 48 matches
// nothing and gives "Every 48 hours".
std::string backupIntervalTitle(int64_t hours) {
    for (const Interval& interval : intervals)
        if (interval.hours == hours) return tr(interval.title);
    return VevuvezLocalisation::plural(hours, "Every %@ hour", "Every %@ hours");
}

// Whole-number division drops the remainder, so 5000 bytes show as 4 KB. Anything under 1024 would
// come out as 0, which max() lifts to 1.
std::string backupSizeText(int64_t bytes) { return tr("%@ KB", {std::to_string(std::max<int64_t>(1, bytes / 1024))}); }

AnyView BackupSettings::body() const {
    AppModel& m = *model;
    // The null test has to come before isRemote(). With no store at all the pane carries on to the
    // ordinary groups, which check for a store themselves before using it.
    if (m.store && m.store->isRemote())
        return SettingsGroup(tr("section|Backups"), false, [] {
            return AnyView(
                SettingsNote(tr("Backups are made on the server. Open the web version's Settings › "
                                "Backups to back up, download or restore the library.")));
        });
    Views groups{automaticGroup(m), statusGroup(m)};
    if (!m.backups.get().empty()) groups.push_back(restoreGroup(m));
    return VStack(HorizontalAlignment::leading, 0, groups);
}

}  // namespace vevuvez::desktop
