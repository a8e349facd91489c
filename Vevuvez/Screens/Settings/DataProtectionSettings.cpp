/*
 * Builds the Data Protection pane and writes the recovery key to a file. The encryption group
 * reports the state of the library, the recovery key group follows just for an encrypted library
 * on this computer, and the guidance is fixed text. Saving runs in steps: the button calls
 * saveRecoveryKey, which posts the file dialog; a chosen path goes to writeRecoveryKeyFile, which
 * fetches the key, has recoveryKeyFileText lay it out and reports a failed write. Whether the key
 * is on display is a flag in the model, not in the view.
 */
#include "Vevuvez/Screens/Settings/DataProtectionSettings.hpp"

#include <system_error>

#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

AnyView heading(const std::string& text) { return Text(text).font(Font::system(13, Font::Weight::semibold)); }

AnyView subheading(const std::string& text) {
    return Text(text).font(Font::system(11, Font::Weight::bold)).padding(Edges::top, 6);
}

// Picks one of three texts, and the order matters: a remote library is dealt with first, since its
// encryption is the server's affair, then a library that isn't encrypted, then an encrypted one.
AnyView encryptionGroup(AppModel& m) {
    // The return type is spelled out because the branches return different view types, from which
    // a lambda can't deduce one.
    return SettingsGroup(tr("Encryption"), true, [&m]() -> AnyView {
        if (m.store && m.store->isRemote())
            return AnyView(
                Text(tr("This computer is using the library on %@, which keeps its own encryption and backups.",
                        {m.serverLabel()})));
        // The null test comes first so that isEncrypted() is never called without a store.
        if (!m.store || !m.store->isEncrypted()) return heading(tr("The library file isn't encrypted."));
        return VStack(HorizontalAlignment::leading, 8,
                      {
                          heading(tr("The library file and every backup of it are encrypted.")),
                          SettingsNote(tr("Everything in the library, names, photos, reading records and loans "
                                          "included, is scrambled with AES-256 on disk. The key is kept on this "
                                          "computer, protected for your own user account in your data folder, not "
                                          "in the file, so a copy of the file or of a backup can't be read without "
                                          "it. Switching on full-disk encryption (FileVault on a Mac, BitLocker on "
                                          "Windows) as well is still a good idea.")),
                      });
    });
}

// Uses m.store without a null test when the key is shown, so it may be added just where a local,
// encrypted store is open. body() checks this before calling it.
AnyView recoveryKeyGroup(AppModel& m) {
    return SettingsGroup(tr("Recovery key"), true, [&m] {
        Views rows{AnyView(SettingsNote(
            tr("You need the recovery key to open this library on another computer, or if this computer's key store "
               "is ever reset. Keep a copy somewhere safe and away from this computer, such as the school safe or a "
               "password manager. Anyone with the key and a copy of the library can read it.")))};
        // Read once for the whole group, so the key's row and the button's title agree within one
        // build.
        const bool showing = m.recoveryKeyShown.get();
        // The key is asked for just while it is to be shown. If the store has none to give, the
        // row is left out, though the button still offers to hide it.
        if (showing)
            if (std::optional<std::string> key = m.store->recoveryKey())
                rows.push_back(Text(*key).font(Font::system(14, Font::Weight::semibold)).id("recoveryKey"));
        // The press flips the flag as it stands at that moment rather than the value read when the
        // group was built. Saving doesn't look at the flag, so the key can be saved without being
        // put on the screen.
        rows.push_back(HStack(VerticalAlignment::center, 8,
                              {
                                  Button(showing ? tr("Hide Recovery Key") : tr("Show Recovery Key"),
                                         [&m] { m.recoveryKeyShown = !m.recoveryKeyShown.peek(); }),
                                  Button(tr("Save…"), [&m] { saveRecoveryKey(m); })
                                      .help(tr("Saves the recovery key as a text file, to print or keep somewhere "
                                               "safe.")),
                              }));
        // This is the same status message that the Backups pane shows, so a message set by a
        // backup appears here as well.
        if (!m.backupStatus.get().empty())
            rows.push_back(Text(m.backupStatus.get()).foregroundColor(Theme::secondaryText()));
        return VStack(HorizontalAlignment::leading, 8, rows);
    });
}

// Needs no model, as nothing in it depends on the library. Figures such as the latest 200 changes
// are plain wording here, so a change to the behaviour they describe needs a change to this text
// too.
AnyView guidanceGroup() {
    return SettingsGroup(tr("Student information"), false, [] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                SettingsNote(tr("Vevuvez keeps students' names, year groups, forms, photos, reading records and loan "
                                "history in your library. Your school is responsible for this information as its "
                                "data controller. It stays in your library: it leaves only when you choose, by "
                                "emailing reminders from your own mail account, syncing with your school's "
                                "information system, joining an inter-school challenge (totals only) or sharing a "
                                "backup. Online book lookup sends only the ISBN or title being looked up.")),
                subheading(tr("Good practice")),
                SettingsNote(tr("Give each member of staff their own account with only the access they need, and "
                                "turn staff sign-in on for any computer that students can reach. Lock the student "
                                "window so pupils can't reach the staff screens.")),
                SettingsNote(tr("Keep only what you need. Photos and reading levels are personal data: add them where "
                                "they help, and mention them in your school's privacy notice. Delete the records of "
                                "students who have left when your retention policy says to.")),
                SettingsNote(tr("Each book and student keeps a change history: what was changed, when and by whom, "
                                "with the old and new values (such as an email address). It goes when the record is "
                                "deleted, and only the latest 200 changes are kept.")),
                SettingsNote(tr("Reading summaries and reminders go by ordinary email to the parent address on each "
                                "student's record. Check the addresses are right and that your privacy notice covers "
                                "it.")),
                SettingsNote(tr("Backups are encrypted but are still a copy of your students' information. Keep them "
                                "in a folder only staff can reach, and let old ones be deleted after the keep time.")),
                subheading(tr("Safeguarding")),
                SettingsNote(tr("What a child borrows or reads can say something about their interests, wellbeing or "
                                "home life. Don't record safeguarding concerns, or other sensitive details, in book "
                                "notes, student notes or custom fields: anyone with access to the student can see "
                                "them. Follow your school's safeguarding policy and use its own safeguarding system.")),
                SettingsNote(tr("If a computer or backup is lost or stolen, the encrypted library can't be read "
                                "without its key. Note what was lost and follow your school's data breach procedure. "
                                "In the UK, a serious breach must be reported to the ICO within 72 hours.")),
                SettingsNote(tr("This is guidance, not legal advice. Your school's data protection officer can advise "
                                "on your own policies.")),
            });
    });
}

}  // namespace

std::string recoveryKeyFileText(const std::string& schoolName, const std::string& recoveryKey) {
    return tr("Vevuvez library recovery key") + "\n\n" + (schoolName.empty() ? std::string("Vevuvez") : schoolName) +
           "\n\n" + recoveryKey + "\n\n" +
           tr("Keep this somewhere safe, away from the computer. Anyone with this key and a copy of the library can "
              "read it.") +
           "\n";
}

// Returns before anything is saved: the dialog is opened from a posted callback and the file is
// written from the dialog's own. Both hold the model by pointer, so the model has to live until
// the dialog has been answered.
void saveRecoveryKey(AppModel& model) {
    AppModel* m = &model;
    post([m] {
        showFileDialog(FileDialogOptions{.kind = FileDialogOptions::Kind::saveFile,
                                         .title = tr("Save the recovery key"),
                                         .defaultButton = tr("Save"),
                                         .suggestedName = tr("Vevuvez Recovery Key.txt")},
                       [m](std::optional<std::filesystem::path> chosen) {
                           // The key is first read after a place has been chosen, so it isn't held
                           // while the dialog is open and a cancelled dialog never fetches it.
                           if (chosen) writeRecoveryKeyFile(*m, *chosen);
                       });
    });
}

void writeRecoveryKeyFile(AppModel& model, const std::filesystem::path& to) {
    // The store is tested here and not just when the pane is built, since time passes while the
    // dialog is open and the function can be called from elsewhere. It returns without a message,
    // as does the test for a missing key below.
    if (!model.store || model.store->isRemote()) return;
    const std::optional<std::string> key = model.store->recoveryKey();
    if (!key) return;
    // A named string rather than a temporary, because the span passed to the write points into its
    // characters. The span covers text.size() bytes, so the string's closing null isn't written.
    const std::string text = recoveryKeyFileText(model.settings.peek().schoolName, *key);
    // Owner-only: the file opens the library for anyone who can read it.
    const std::error_code failed =
        platform::writeFileAtomically(to, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // An error_code counts as true when it holds an error, so success passes silently. The path
    // goes along with the code so that the alert can concern the file that was chosen.
    if (failed) model.showError(FileError(to, failed));
}

AnyView DataProtectionSettings::body() const {
    AppModel& m = *model;
    Views groups{encryptionGroup(m)};
    // Reads left to right: a store must be open before it is asked anything, it must be on this
    // computer, and it must be encrypted. An unencrypted or remote library therefore gets two
    // groups, an encrypted local one three.
    if (m.store && !m.store->isRemote() && m.store->isEncrypted()) groups.push_back(recoveryKeyGroup(m));
    groups.push_back(guidanceGroup());
    return VStack(HorizontalAlignment::leading, 0, groups);
}

}  // namespace vevuvez::desktop
