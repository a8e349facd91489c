// The background loop that keeps a library tidy while the program runs, the school logo, and
// backups with their restore, which reloads the whole model.

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Model/ModelSupport.hpp"

#include "Vevuvez/Covers/CoverCache.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

void AppModel::housekeepingLoop(std::weak_ptr<AppModel*> model) {
    auto alive = model.lock();
    if (!alive) return;
    (*alive)->housekeepingPass();
    ui::after(housekeepingPause, [model] { housekeepingLoop(model); });
}

void AppModel::housekeepingPass() {
    if (libraryBeingChecked) return;
    expireUncollectedReservations();
    // A library on a server refreshes challenges, mails, syncs and backs up on its own.
    if (store && store->isRemote()) return;
    refreshChallengesIfDue();
    sendReminders(true);
    sendScheduledSummaries();
    schoolSystem->syncIfDue();
    if (!store) return;
    try {
        if (std::optional<std::filesystem::path> made = store->backUpIfDue(now())) {
            backupStatus = tr("Backed up to %@.", {made->filename().string()});
            backups = localBackups();
        }
    } catch (const std::exception& error) {
        backupStatus = tr("Backup failed: %@", {describe(error)});
    }
}

void AppModel::expireUncollectedReservations() {
    if (!store) return;
    // Over a server on the desk's worker, in its turn: a server held still never holds the window.
    runAtDesk([this]() -> std::optional<DeskWork> {
        const Date at = now();
        return DeskWork([this, at](LibraryStore& on) -> DeskApply {
            std::vector<ReservationDetail> lapsed = readOrEmpty([&] { return on.expireReservations(at); });
            if (lapsed.empty()) return {};
            return [this, lapsed] {
                std::string notice;
                for (const ReservationDetail& reservation : lapsed) {
                    if (!notice.empty()) notice += "; ";
                    notice += tr("%@ didn't collect “%@” in time", {reservation.studentName, reservation.bookTitle});
                }
                reservationNotice = notice + ".";
                reloadCirculation();
            };
        });
    });
}

void AppModel::setSchoolLogo(const std::filesystem::path& file) {
    if (!store) return;
    std::string why;
    std::optional<Bytes> picture =
        readPicture(file, LibraryStore::largestSchoolLogo, tr("Choose a PNG, JPEG or WebP image."),
                    tr("That image is too big. Choose one under 8 MB."), why);
    if (!picture) {
        alertMessage = why;
        return;
    }
    storeWork(
        [this, picture](LibraryStore& on) -> DeskApply {
            on.setAsset("schoolLogo", picture);
            return [this, picture] { showSchoolLogo(picture); };
        },
        [this](const std::exception& error) { showError(error); });
}

void AppModel::removeSchoolLogo() {
    // The logo goes from the screens at once, whatever the library answers.
    showSchoolLogo(std::nullopt);
    if (!store) return;
    storeWork(
        [](LibraryStore& on) -> DeskApply {
            on.setAsset("schoolLogo", std::nullopt);
            return {};
        },
        [](const std::exception&) {});
}

void AppModel::showSchoolLogo(const std::optional<Bytes>& picture) {
    // What this computer knows of the server follows, so a read of it before the next reload agrees.
    if (store && store->isRemote()) {
        LibraryStore::RemoteCache known = store->remoteCache();
        known.logo = picture;
        store->useRemoteCache(known);
    }
    logoData = picture;
    // The student window keeps its own copy; both show what the school chose.
    kiosk->logoData = picture;
}

void AppModel::reloadAll(bool clearsCovers) {
    if (!store) return;
    if (clearsCovers) CoverCache::clear();
    settings = store->settings();
    logoData = store->schoolLogo();
    kiosk->logoData = logoData.peek();
    rolloverPlan = std::nullopt;
    rolloverPreview = std::nullopt;
    selectedBookID = std::nullopt;
    selectedStudentID = std::nullopt;
    resetBookDraft();
    resetStudentDraft();
    clearDeskStudent();
    if (deskWorksInBackground()) {
        // Every list, the staff and the reminders from the desk's worker; who must sign in is known.
        loginsEnabled = store->loginsEnabled();
        reloadFromServer();
        return;
    }
    reloadEveryList();
    backups = localBackups();
    reloadStaff();
}

void AppModel::backUpNow() {
    if (!store || store->isRemote()) {
        backupStatus = tr("Backups are made by the server.");
        return;
    }
    try {
        std::filesystem::path made = store->backUp(now());
        backupStatus = tr("Backed up to %@.", {made.filename().string()});
    } catch (const std::exception& error) {
        backupStatus = tr("Backup failed: %@", {describe(error)});
    }
    backups = localBackups();
}

void AppModel::prepareRestore(const BackupInfo& backup) {
    if (!store || store->isRemote()) return;
    // Restoring is an administrator's decision, so the question isn't asked of anyone else either.
    if (!isAdministrator()) return;
    try {
        pendingRestoreSummary = store->checkBackup(backup.url, std::nullopt);
    } catch (const std::exception& error) {
        backupStatus = describe(error);
        return;
    }
    pendingRestore = backup;
}

void AppModel::restoreBackup(const BackupInfo& backup) {
    if (store && store->isRemote()) return;
    if (!isAdministrator()) return;
    if (!store) return;
    pendingRestore = std::nullopt;
    pendingRestoreSummary = std::nullopt;
    std::filesystem::path saved;
    try {
        saved = store->restore(backup.url, std::nullopt, now());
    } catch (const std::exception& error) {
        backupStatus = describe(error);
        return;
    }
    libraryDamaged = store->isDamaged();
    reloadAll();
    const std::string when = AppFormat::dateTimeText(backup.date);
    store->logActivity("Restored a backup", when, currentStaff.peek(), now());
    backupStatus =
        tr("Restored the backup from %@. What was there before is saved as %@.", {when, saved.filename().string()});
}

void AppModel::goOnDespiteDamage() {
    if (!store || store->isRemote() || !isAdministrator() || !libraryDamaged.peek()) return;
    try {
        store->goOnDespiteDamage(currentStaff.peek(), now());
    } catch (const std::exception& error) {
        backupStatus = describe(error);
        return;
    }
    libraryDamaged = false;
    backupStatus = tr("Changes are saved in the library again.");
}

}  // namespace vevuvez::desktop
