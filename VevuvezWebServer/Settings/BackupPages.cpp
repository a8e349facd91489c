/*
 * Serves the administrator's backup pages, from settings, listing and download to restoring, and
 * the data protection page. A restore takes several requests: upload saves and checks a posted
 * file and registers it with the app, confirmRestore shows what the backup holds and asks, and
 * restore replaces the library and ends every sign-in. A backup from the list joins at the confirm
 * step. Both kinds are looked up again by namedSource on each request, so the browser carries just
 * an upload's registered name or a backup's file name, never a path or a key. Store work runs
 * inside withStore.
 */
#include "VevuvezWebServer/Settings/BackupPages.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Limits the table alone: the count above it covers all backups, and listedBackup finds older ones
// by name too. The sentence under the table has the number 12 written in it, so change both
// together.
constexpr size_t backupsListed = 12;

std::string fileSizeText(int64_t bytes) {
    if (bytes < 1000) return VevuvezLocalisation::plural(bytes, "%@ byte", "%@ bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    size_t unit = 0;
    // The limit is 999.95 and not 1000 because one decimal would round anything from there up to
    // "1000.0": 999,960,000 bytes are 999.96 MB and show as "1.0 GB". The test on unit stops at
    // TB, the last name in the array, however large the value.
    for (value /= 1000; value >= 999.95 && unit + 1 < std::size(units); value /= 1000) ++unit;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

std::string counted(int64_t n, const char* one, const char* many) { return VevuvezLocalisation::plural(n, one, many); }

std::string summaryText(const BackupSummary& s) {
    return counted(s.books, "%@ book", "%@ books") + " · " + counted(s.students, "%@ student", "%@ students") + " · " +
           counted(s.loansOut, "%@ book out", "%@ books out");
}

std::string backupName(const BackupInfo& backup) { return backup.url.filename().string(); }

// Compares the name with the file names the store lists and never builds a path from it, so a
// request can reach nothing but a listed backup. An empty or unknown name gives none, as does a
// backup deleted since the page was drawn.
std::optional<BackupInfo> listedBackup(LibraryStore& store, const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (auto& backup : store.backups())
        if (backupName(backup) == name) return backup;
    return std::nullopt;
}

// Escapes the text but not the address or the class, so callers must encode whatever they put in
// the address.
std::string link(std::string_view href, std::string_view cssClass, std::string_view text) {
    return "<a class=\"" + std::string(cssClass) + "\" href=\"" + std::string(href) + "\">" + htmlEscape(text) + "</a>";
}

// The page showing these settings: the stored, or a refused save's as typed.
std::string backupsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    auto backups = store.backups();
    auto last = store.lastBackupAt();
    std::string rows;
    // Takes the first entries as they come, so the table shows the newest only as long as the
    // store lists them first.
    for (size_t i = 0; i < backups.size() && i < backupsListed; ++i) {
        // Percent-encoded since it goes into the query of both links, which link() doesn't escape.
        std::string name = percentEncoded(backupName(backups[i]));
        rows += "<tr><td>" + htmlEscape(AppFormat::dateTimeText(backups[i].date)) + "</td><td class=\"muted\">" +
                htmlEscape(fileSizeText(backups[i].size)) + "</td><td class=\"row\">" +
                link("/settings/backups/download?name=" + name, "button plain small", tr("Download")) +
                link("/settings/backups/restore?name=" + name, "button plain small", tr("Restore…")) + "</td></tr>";
    }
    if (backups.empty())
        rows = "<tr><td class=\"muted\">" + htmlEscape(tr("No backup has been made yet.")) + "</td></tr>";
    std::string line =
        (last ? tr("Last backup: %@", {AppFormat::dateTimeText(*last)}) : tr("No backup has been made yet.")) + " · " +
        counted(int64_t(backups.size()), "%@ backup in the folder", "%@ backups in the folder");
    std::string list = helpText(line) + "<table>" + rows + "</table>" +
                       "<form method=\"post\" action=\"/settings/backups/now\" style=\"margin-top:12px\">" +
                       csrfInput(req) + "<button>" + htmlEscape(tr("Back Up Now")) + "</button></form>";
    if (backups.size() > backupsListed)
        list += helpText(tr("The 12 newest backups are listed. Older ones are in the backup folder."));

    // The boxes show the settings passed in, which may be refused ones, while the folder's
    // placeholder comes from the store and shows the folder in use when the box is empty.
    std::string automatic =
        "<form method=\"post\" action=\"/settings/backups/save\" class=\"card\"><h2 style=\"margin-top:0\">" +
        htmlEscape(tr("Automatic backups")) + "</h2>" +
        settingsCheckbox("backupsEnabled", tr("Automatic backups"), s.backupsEnabled) + csrfInput(req) +
        "<div class=\"grid2\">" +
        labelledInput("backupIntervalHours", tr("Back up every (hours)"), "number",
                      std::to_string(s.backupIntervalHours), "min=\"1\" max=\"720\"") +
        labelledInput("backupKeepDays", tr("Keep backups for (days)"), "number", std::to_string(s.backupKeepDays),
                      "min=\"0\" max=\"3650\"") +
        "</div>" +
        labelledInput("backupFolder", tr("Backup folder"), "text", s.backupFolder,
                      "placeholder=\"" + htmlEscape(store.backupFolder().string()) + "\"") +
        helpText(tr("Backups older than the keep time are deleted, but the newest is always kept. 0 days keeps every "
                    "backup. Choose a folder that is on another drive or synced to the cloud to protect against a "
                    "computer failure.")) +
        "<p><button>" + htmlEscape(tr("Save")) + "</button></p></form>";

    // The multipart encoding is what makes the browser send the file's contents; without it only
    // the file's name would arrive and upload would find no file.
    std::string restore =
        "<form method=\"post\" action=\"/settings/backups/upload\" enctype=\"multipart/form-data\" class=\"card\">"
        "<h2 style=\"margin-top:0\">" +
        htmlEscape(tr("Restore Backup")) + "</h2>" + csrfInput(req) +
        helpText(tr("Put the library back as it was at an earlier backup, for example to undo a year-end rollover (a "
                    "backup is made just before it runs). The current library is backed up first, so a restore can be "
                    "undone too.")) +
        "<p class=\"row\"><input type=\"file\" name=\"file\" accept=\".sqlite,.db\" required aria-label=\"" +
        htmlEscape(tr("Choose a file to restore")) + "\"><button class=\"plain\">" + htmlEscape(tr("Restore…")) +
        "</button></p>" + helpText(tr("Only for a backup from another library: its recovery key.")) +
        "<input type=\"text\" name=\"recoveryKey\" autocomplete=\"off\" aria-label=\"" +
        htmlEscape(tr("Recovery key")) + "\" placeholder=\"" + htmlEscape(tr("Recovery key")) + "\"></form>";

    // Stays empty for an undamaged library, so the card isn't drawn.
    std::string goOn;
    if (store.isDamaged()) {
        goOn = "<form method=\"post\" action=\"/settings/backups/go-on\" class=\"card\"><h2 style=\"margin-top:0\">" +
               htmlEscape(tr("Go On Without Restoring")) + "</h2>" + csrfInput(req) +
               helpText(tr("Saves changes in the damaged library again. What the damage took stays lost, and more may "
                           "be lost later; restoring a backup is safer.")) +
               "<p><button class=\"plain\">" + htmlEscape(tr("Go On Without Restoring")) + "</button></p></form>";
    }
    return settingsCard(tr("Recent backups"), list) + automatic + restore + goOn;
}

std::string wholePage(LibraryStore& store, const Req& req, const LibrarySettings& shown) {
    return staffPage(tr("section|Backups"), "/settings/backups", backupsPage(store, req, shown), store, req);
}

// The notice is set after the store call returns, so a call that throws leaves no word of success.
http::Response goOnDespiteDamage(Req& req) {
    req.app.withStore([&](LibraryStore& s) { s.goOnDespiteDamage(req.staff, Date::now()); });
    req.flash(tr("Changes are saved in the library again."));
    return redirectResponse("/settings/backups");
}

http::Response showBackups(Req& req) {
    return htmlResponse(req.app.withStore([&](LibraryStore& s) { return wholePage(s, req, s.settings()); }));
}

// The activity entry and the notice come after backUp returns, so a failed backup is neither
// logged nor announced.
http::Response backUpNow(Req& req) {
    req.app.withStore([&](LibraryStore& s) {
        auto file = s.backUp(Date::now());
        s.logActivity("Made a backup", "", req.staff);
        req.flash(tr("Backed up to %@.", {file.string()}));
    });
    return redirectResponse("/settings/backups");
}

// Tried rather than read from the folder's mode: root passes every permission check, even in
// folders of the kernel's that take no new file.
bool canMakeAFileIn(const std::string& folder) {
    // mkstemp replaces the six X's in this very string with a name not yet taken, so no existing
    // file is touched, and the string then names the file to remove.
    std::string probe = (std::filesystem::path(folder) / ".vevuvez-probe-XXXXXX").string();
    int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Why backups couldn't be written in the folder typed, said at the save rather than when an
// automatic backup fails later; none for a folder they can be written in, or none typed.
std::optional<std::string> backupFolderProblem(const std::string& typed) {
    // Goes from the cheapest check to the real attempt, so each message fits its cause: a missing
    // folder is reported as missing and not as one that can't be written in.
    const std::string folder = text::trimmed(typed);
    if (folder.empty()) return std::nullopt;
    std::error_code error;
    // A relative path is refused because it would depend on the directory the server was started
    // in. With the error code given, a path that can't be examined counts as no folder instead of
    // throwing.
    if (!std::filesystem::path(folder).is_absolute() || !std::filesystem::is_directory(folder, error))
        return tr("There is no folder at %@. Make it first, or type the whole path of another one.", {folder});
    if (!canMakeAFileIn(folder))
        return tr("Backups can't be written in %@. Choose a folder this server may write in.", {folder});
    return std::nullopt;
}

// Starts from a copy of the given settings, so everything this form doesn't show keeps its value.
// The ranges, 1 to 720 hours and 0 to 3650 days, repeat the form's min and max, which bind only
// the browser; change them in both places.
LibrarySettings postedBackupSettings(LibrarySettings s, const Req& req) {
    s.backupsEnabled = postedCheckbox(req, "backupsEnabled");
    s.backupIntervalHours = req.int_("backupIntervalHours", 1, 720, s.backupIntervalHours);
    s.backupKeepDays = req.int_("backupKeepDays", 0, 3650, s.backupKeepDays);
    s.backupFolder = req.value("backupFolder");
    return s;
}

// Both ways of refusing a save end in the page drawn again with what was typed, and only a
// successful one redirects. The folder is tried first, before the store is taken.
http::Response saveBackupSettings(Req& req) {
    LibrarySettings typed;
    // Refers to typed instead of copying it, so typed must be filled before this runs.
    auto typedAgain = [&](LibraryStore& store) { return wholePage(store, req, typed); };
    if (auto problem = backupFolderProblem(req.value("backupFolder"))) {
        req.flash(*problem, true);
        // Nothing is saved on this way out: the typed values are laid over the stored settings
        // just to fill the boxes again.
        return htmlResponse(req.app.withStore([&](LibraryStore& store) {
            typed = postedBackupSettings(store.settings(), req);
            return typedAgain(store);
        }));
    }
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& store) {
                // Set before saveSettings, so that when the save is refused typedAgain already has
                // the values to show.
                typed = postedBackupSettings(store.settings(), req);
                store.saveSettings(typed);
            },
            typedAgain))
        return *refused;
    req.flash(tr("Saved."));
    return redirectResponse("/settings/backups");
}

http::Response download(Req& req) {
    std::string name = req.value("name");
    // The backup's details are copied out of the store here, so they can be used after the lock is
    // released.
    auto backup = req.app.withStore([&](LibraryStore& s) { return listedBackup(s, name); });
    if (!backup) return redirectResponse("/settings/backups");
    // Read with the store lock released: a large file never holds up the desk.
    std::ifstream in(backup->url, std::ios::binary);
    // The file may have been deleted between the lookup and the opening, so failing to open it
    // leads back to the list like an unknown name.
    if (!in) return redirectResponse("/settings/backups");
    // The braces matter: with parentheses this line would declare a function. The whole backup is
    // held in memory while the answer is made.
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return redirectResponse("/settings/backups");
    // The name is one listedBackup matched, so it is exactly the backup's file name.
    return downloadResponse(bytes, "application/x-sqlite3", name);
}

// Takes the file only as far as the question: it is saved, checked and registered, and the library
// stays as it is until restore. Every way out before the registration must delete the saved file.
http::Response upload(Req& req) {
    auto file = req.files.find("file");
    if (file == req.files.end()) {
        req.flash(tr("Choose a file to restore"), true);
        return redirectResponse("/settings/backups");
    }
    auto path = req.app.uploads.writeBackupFile(file->second.data);
    std::optional<LibraryKey> key;
    // The key is optional, and an empty box means none was given. Typed text that isn't a key
    // stops here, before the backup is tried with it.
    if (std::string typed = req.value("recoveryKey"); !typed.empty()) {
        key = LibraryKey::fromText(typed);
        if (!key) {
            req.app.uploads.deleteBackupFile(path);
            req.flash(tr("That doesn't look like a recovery key. It has 64 letters and numbers (0 to 9 and A to F), "
                         "in groups of eight."),
                      true);
            return redirectResponse("/settings/backups");
        }
    }
    // Checked before it is registered, so a file that can't be opened never reaches the confirm
    // page. A LibraryError already says what is wrong and goes on unchanged; any other exception
    // is replaced by one the user can understand.
    try {
        req.app.withStore(
            [&](LibraryStore& s) { s.checkBackup(path, key ? std::optional<Bytes>(key->bytes) : std::nullopt); });
    } catch (const LibraryError&) {
        req.app.uploads.deleteBackupFile(path);
        throw;
    } catch (const std::exception&) {
        req.app.uploads.deleteBackupFile(path);
        throw LibraryError::backupUnreadable(tr("it isn't a Vevuvez library"));
    }
    // The key is registered with the file and stays on the server; the address carries only the
    // string addUploadedBackup returns.
    return redirectResponse("/settings/backups/restore?upload=" + req.app.addUploadedBackup(path, key));
}

// The source a restore form names: a registered upload first, else a listed backup.
struct Source {
    std::filesystem::path file;
    // Set only for an upload that came with a recovery key; a listed backup has none here.
    std::optional<Bytes> key;
    // How the confirm question names the backup: its date and time, or "the file you chose" for an
    // upload.
    std::string label;
    std::string field, value;  // the hidden input naming it
};

// Shared by confirmRestore and restore, so both settle on the same backup from the same field. An
// upload the app no longer knows falls through to the name; the confirm form posts just one of the
// two, so the name is then empty and the result is none.
std::optional<Source> namedSource(LibraryStore& store, const Req& req) {
    std::string upload = req.value("upload");
    if (!upload.empty()) {
        if (auto file = req.app.uploadedBackup(upload)) {
            auto key = req.app.uploadedBackupKey(upload);
            return Source{*file, key ? std::optional<Bytes>(key->bytes) : std::nullopt, tr("the file you chose"),
                          "upload", upload};
        }
    }
    std::string name = req.value("name");
    if (auto backup = listedBackup(store, name))
        return Source{backup->url, std::nullopt, AppFormat::dateTimeText(backup->date), "name", name};
    return std::nullopt;
}

// Changes nothing in the library; it only asks. The hidden input repeats the field that named the
// source, so restore looks up the same one.
http::Response confirmRestore(Req& req) {
    return req.app.withStore([&](LibraryStore& s) {
        auto source = namedSource(s, req);
        if (!source) return redirectResponse("/settings/backups");
        // Does two jobs: it gives the counts for the question, and it throws for a backup that
        // can't be read, so the question is never asked about one.
        BackupSummary summary = s.checkBackup(source->file, source->key);
        std::string body =
            "<div class=\"card\"><p>" +
            htmlEscape(
                tr("Replace the whole library with the backup from %@?%@ Anything done since then is lost, but a "
                   "backup of the library as it is now is made first.",
                   {source->label, " (" + summaryText(summary) + ")"})) +
            "</p><form method=\"post\" action=\"/settings/backups/restore\" class=\"row\">" + csrfInput(req) +
            hiddenInput(source->field, source->value) + "<button class=\"danger\">" + htmlEscape(tr("Restore Backup")) +
            "</button>" + link("/settings/backups", "button plain", tr("Cancel")) + "</form></div>";
        return htmlResponse(staffPage(tr("Restore Backup"), "/settings/backups", body, s, req));
    });
}

// The order matters: the library is replaced first, then the upload is dropped, the sign-ins end,
// the language is set, and the answer is drawn from the restored library.
http::Response restore(Req& req) {
    std::string upload = req.value("upload");
    bool fromUpload = false;
    auto safety = req.app.withStore([&](LibraryStore& s) {
        auto source = namedSource(s, req);
        // Throws where confirmRestore would redirect: the user has already agreed, so a source
        // that has gone must be reported.
        if (!source) throw LibraryError::backupUnreadable(tr("the file is missing"));
        fromUpload = source->field == "upload";
        // Returns the file that holds the library as it was just before, which the page names so
        // the restore can be undone.
        return s.restore(source->file, source->key, Date::now());
    });
    // Reached only when the restore succeeded. After a failure the upload stays registered, so the
    // same form can be tried again.
    if (fromUpload) req.app.uploads.removeBackup(upload);
    // A new library: nobody stays signed in, and no form drawn before passes.
    req.app.endEverySignIn();
    // Comes before the first tr below, so the answer is written in the restored library's
    // language.
    req.app.applyLanguage();
    std::string body =
        // The page's one heading, as every page has (the sign-in page's is the school's name).
        "<div class=\"card\" style=\"margin-top:12vh\"><h1 style=\"font-size:22px\">" +
        htmlEscape(tr("Restore Backup")) + "</h1><p>" +
        htmlEscape(tr("Restored the backup. What was there before is saved as %@.", {safety.filename().string()})) +
        "</p><p>" + link("/", "button", tr("Continue")) + "</p></div>";
    // Takes the store a second time, after the restore has finished, and uses plainPage since
    // nobody is signed in any more.
    std::string page =
        req.app.withStore([&](LibraryStore& s) { return plainPage(tr("Restore Backup"), body, false, s); });
    http::Headers headers;
    // The sign-in this browser held has just ended, so its session cookie is replaced in the same
    // answer.
    headers.add("Set-Cookie", WebConfig::sessionCookie("", true));
    return htmlResponse(page, 200, headers);
}

// Puts together up to three cards: encryption, the recovery key, and guidance on pupils'
// information. The first two follow the store's state; the guidance is fixed text.
std::string dataProtectionPage(LibraryStore& store, const Req& req) {
    auto card = [](std::string_view heading, std::string_view inner) { return settingsCard(heading, inner); };
    std::string encryption =
        "<p><strong>" +
        htmlEscape(store.isEncrypted() ? tr("The library file and every backup of it are encrypted.")
                                       : tr("The library file isn't encrypted.")) +
        "</strong></p>";
    if (store.isEncrypted())
        encryption += helpText(
            tr("Everything in the library, names, photos, reading records and loans included, is scrambled with "
               "AES-256 on disk. The key is kept in this computer's secure key store, not in the file, so a copy of "
               "the file or of a backup can't be read without it. Switching on full-disk encryption (FileVault on a "
               "Mac, BitLocker on Windows) as well is still a good idea."));
    std::string body = card(tr("Encryption"), encryption);

    // A library with no recovery key to give gets no such card at all.
    if (auto key = store.recoveryKey()) {
        std::string inner = helpText(
            tr("You need the recovery key to open this library on another computer, or if this computer's key store "
               "is ever reset. Keep a copy somewhere safe and away from this computer, such as the school safe or a "
               "password manager. Anyone with the key and a copy of the library can read it."));
        // Only to a signed-in administrator: with logins off anyone at the computer could read it.
        if (req.staff) {
            // The key is folded away until asked for, so opening the page doesn't put it on view,
            // but it is already in the page sent to the browser.
            inner += "<details><summary>" + htmlEscape(tr("Show Recovery Key")) +
                     "</summary><p><code style=\"font-size:16px;word-break:break-all\">" + htmlEscape(*key) +
                     "</code></p></details>";
        } else {
            inner +=
                helpText(tr("To see the recovery key, first create an administrator account (Settings › Staff) "
                            "and sign in with it."));
        }
        body += card(tr("Recovery key"), inner);
    }

    std::string information =
        helpText(tr("Vevuvez keeps students' names, year groups, forms, photos, reading records and loan history in "
                    "your library. Your school is responsible for this information as its data controller. It stays "
                    "in your library: it leaves only when you choose, by emailing reminders from your own mail "
                    "account, syncing with your school's information system, joining an inter-school challenge "
                    "(totals only) or sharing a backup. Online book lookup sends only the ISBN or title being looked "
                    "up.")) +
        "<h3>" + htmlEscape(tr("Good practice")) + "</h3>" +
        helpText(tr("Give each member of staff their own account with only the access they need, and turn staff "
                    "sign-in on for any computer that students can reach. Lock the student window so pupils can't "
                    "reach the staff screens.")) +
        helpText(tr("Keep only what you need. Photos and reading levels are personal data: add them where they help, "
                    "and mention them in your school's privacy notice. Delete the records of students who have left "
                    "when your retention policy says to.")) +
        helpText(tr("Each book and student keeps a change history: what was changed, when and by whom, with the old "
                    "and new values (such as an email address). It goes when the record is deleted, and only the "
                    "latest 200 changes are kept.")) +
        helpText(tr("Reading summaries and reminders go by ordinary email to the parent address on each student's "
                    "record. Check the addresses are right and that your privacy notice covers it.")) +
        helpText(tr("Backups are encrypted but are still a copy of your students' information. Keep them in a folder "
                    "only staff can reach, and let old ones be deleted after the keep time.")) +
        "<h3>" + htmlEscape(tr("Safeguarding")) + "</h3>" +
        helpText(tr("What a child borrows or reads can say something about their interests, wellbeing or home life. "
                    "Don't record safeguarding concerns, or other sensitive details, in book notes, student notes or "
                    "custom fields: anyone with access to the student can see them. Follow your school's "
                    "safeguarding policy and use its own safeguarding system.")) +
        helpText(tr("If a computer or backup is lost or stolen, the encrypted library can't be read without its key. "
                    "Note what was lost and follow your school's data breach procedure. In the UK, a serious breach "
                    "must be reported to the ICO within 72 hours.")) +
        helpText(tr("This is guidance, not legal advice. Your school's data protection officer can advise on your own "
                    "policies."));
    return body + card(tr("Student information"), information);
}

// Every route of the group behind the administrator gate.
http::Route gated(AppState& app, const char* method, http::Response (*handle)(Req&)) {
    // The gate is asked inside the handler, on each request, and not once at registration. When it
    // returns an answer, that is sent and the handler never runs.
    return pageRoute(app, method, 0, true, false, [handle](Req& req) {
        if (auto away = administratorGate(req)) return *away;
        return handle(req);
    });
}

}  // namespace

// Isn't registered through gated, so it asks the gate itself; that check must stay ahead of the
// page, which can contain the recovery key.
http::Response dataProtectionRoute(Req& req) {
    if (auto away = administratorGate(req)) return *away;
    return htmlResponse(req.app.withStore([&](LibraryStore& s) {
        return staffPage(tr("section|Data Protection"), "/settings/dataprotection", dataProtectionPage(s, req), s, req);
    }));
}

// The GET routes only show or download, and whatever changes the library, its settings or its
// files is a POST whose form carries csrfInput. The restore address has both: GET asks the
// question and POST does the work.
void registerBackupRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/settings/backups", gated(app, "GET", showBackups));
    router.add("POST", "/settings/backups/now", gated(app, "POST", backUpNow));
    router.add("POST", "/settings/backups/save", gated(app, "POST", saveBackupSettings));
    router.add("GET", "/settings/backups/download", gated(app, "GET", download));
    router.add("POST", "/settings/backups/upload", gated(app, "POST", upload));
    router.add("GET", "/settings/backups/restore", gated(app, "GET", confirmRestore));
    router.add("POST", "/settings/backups/restore", gated(app, "POST", restore));
    router.add("POST", "/settings/backups/go-on", gated(app, "POST", goOnDespiteDamage));
}

}  // namespace vevuvez::web
