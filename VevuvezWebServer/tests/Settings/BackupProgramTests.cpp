// The backups, restore and data-protection pages of the real VevuvezWeb over encrypted libraries,
// driven by curl with cookie jars; backups read back with the sqlcipher shell.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/Texts.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as stored, since the result is compared with a downloaded body. A
// file that can't be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the server says in German, read from the tables it registers; English again afterwards.
struct InGerman {
    // The translator is shared by the whole process, so a German text has to be looked up while
    // one of these is in scope and kept as a string for later.
    InGerman() {
        ostrin::Translator::reset();
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({web::webResourceBundle(), VevuvezLocalisation::subdirectory});
        ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    }
    ~InGerman() { ostrin::Translator::reset(); }
};

// Only the permission bits are kept, so the result compares with octal constants such as 0600. The
// struct starts zeroed, so a path that can't be read gives 0 and matches neither mode the tests
// expect.
int mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return int(st.st_mode & 0777);
}

// An encrypted library with an administrator, its backups in a folder of the test's, and the
// program's temporary folder its own.
struct Site {
    // The fields below are set before this body runs, so the paths and the key are ready here. The
    // store is closed again when the constructor ends, before start() hands the same file to the
    // program.
    explicit Site(bool withAdministrator = true, bool automaticBackups = false) {
        fs::create_directories(tmp);
        LibraryStore store(library.string(), key.bytes);
        store.updateSettings([&](LibrarySettings& s) {
            s.backupFolder = backups.string();
            s.backupKeepDays = 0;
            s.backupsEnabled = automaticBackups;
        });
        store.setOnboardingDone();
        if (withAdministrator) store.addStaff("head", "Head Person", "correct horse", StaffRole::admin);
    }
    // Declared first because the three paths below are built from it. Fields are destroyed in
    // reverse order, so the server object goes before the folder its files are in.
    TempFolder folder;
    fs::path library = folder.path / "Library.sqlite";
    fs::path backups = folder.path / "backups";
    fs::path tmp = folder.path / "tmp";
    LibraryKey key = LibraryKey::random();
    // Empty until start(). A Browser asks it for the address in its constructor, so start() has to
    // come first.
    std::optional<ServingWeb> web;

    void start() {
        // The program gets the library, its key and its folders through the environment alone.
        // TMPDIR points at tmp, which is how uploads() knows where to look.
        web.emplace(ProgramRun{.environment = {{"VEVUVEZ_DB", library.string()},
                                               {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                               {"XDG_DATA_HOME", (folder.path / "home").string()},
                                               {"TMPDIR", tmp.string()}},
                               .folder = folder.path});
    }
    // Opens the file through a new store at each call, apart from the server's own. Tests use it
    // to see what really reached the file and to change the library while the server runs.
    std::shared_ptr<LibraryStore> file() const { return std::make_shared<LibraryStore>(library.string(), key.bytes); }
    std::vector<fs::path> backupFiles() const {
        std::vector<fs::path> found;
        // The folder may not exist before the first backup, and iterating over a missing folder
        // would throw. The paths come in no particular order.
        if (!fs::exists(backups)) return found;
        for (const auto& entry : fs::directory_iterator(backups)) found.push_back(entry.path());
        return found;
    }
    // Uploaded backups waiting anywhere in the program's temporary folder.
    std::vector<fs::path> uploads() const {
        // The search is recursive because an upload lies in a folder of its own below tmp, not in
        // tmp itself.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(tmp))
            if (entry.path().filename().string().starts_with("vevuvez-restore-") &&
                entry.path().extension() == ".sqlite")
                found.push_back(entry.path());
        return found;
    }
};

// A redirect is kept as it came, with its status and location, because many tests check where a
// request is sent rather than the page behind it. The location stays empty when the answer has
// none.
struct Reply {
    int status = 0;
    std::string location;
    std::string head;
    std::string body;
};

// One browser: a cookie jar, the form token of the last page, the page it comes from.
struct Browser {
    Browser(Site& site, const std::string& name) : base(site.web->url()), jar(site.folder.path / (name + ".jar")) {}

    // Every request goes through here. The jar is both read and written, so a session cookie set
    // by one answer goes out with the next request, and the path in from becomes the Referer.
    Reply send(std::vector<std::string> args, const std::string& path, const std::string& from = "/settings/backups") {
        std::vector<std::string> all = {
            "--include", "-b", jar.string(), "-c", jar.string(), "-H", "Referer: " + base + from};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(base + path);
        std::string out = curl(all).output;
        Reply r;
        // With --include the headers come before the body, and the first blank line parts them.
        // Without one, find gives npos, so the head takes the whole output and the body stays
        // empty.
        size_t end = out.find("\r\n\r\n");
        r.head = out.substr(0, end);
        if (end != std::string::npos) r.body = out.substr(end + 4);
        // The code follows the nine characters of "HTTP/1.1 ", and atoi stops at the blank after
        // it, so "HTTP/1.1 303 See Other" gives 303.
        r.status = std::atoi(r.head.c_str() + 9);
        std::smatch m;
        if (std::regex_search(r.head, m, std::regex("\r\nLocation: ([^\r]*)"))) r.location = m[1];
        // Only an HTML page with a form in it replaces the token. After a redirect or a download
        // the last one stays, so the next post still has a token to send. A binary body isn't
        // searched at all.
        if (contains(r.head, "text/html") &&
            std::regex_search(r.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
            csrf = m[1];
        return r;
    }
    Reply get(const std::string& path) { return send({}, path); }
    // Sends the token of the last page read, so a page with a form has to be fetched before the
    // first post. Curl encodes just the part after the first equals sign, so values may hold
    // blanks and slashes while names must be plain.
    Reply post(const std::string& path, const FormFields& fields = {}, const std::string& from = "/settings/backups") {
        std::vector<std::string> args = {"--data-urlencode", "_csrf=" + csrf};
        for (const auto& [name, value] : fields) args.insert(args.end(), {"--data-urlencode", name + "=" + value});
        return send(args, path, from);
    }
    // Sent as a multipart form, with the at sign making curl read the file from disk. The
    // recoveryKey field goes along even when it is empty, as a form with a blank box would send
    // it.
    Reply upload(const fs::path& file, const std::string& recoveryKey = "") {
        return send({"-F", "_csrf=" + csrf, "-F", "file=@" + file.string(), "-F", "recoveryKey=" + recoveryKey},
                    "/settings/backups/upload");
    }
    void signIn() {
        get("/login");
        // The login page was fetched first for its token, and the backups page is fetched
        // afterwards so that the next post carries one drawn for the signed-in session. A failed
        // check leaves only this method, and the calling test runs on.
        ASSERT_EQ(post("/login", {{"username", "head"}, {"password", "correct horse"}}).status, 303);
        get("/settings/backups");
    }
    // The flash as the page shows it, escaped.
    std::string flash() { return shown(get("/settings/backups").body).flash; }

    std::string base;
    fs::path jar;
    // A test may put an older value back here to send a form that was drawn earlier.
    std::string csrf;
};

std::string name(const fs::path& p) { return p.filename().string(); }

// Counts read by the sqlcipher shell with the key given as its recovery text.
std::string countsThroughSqlcipher(const fs::path& file, const LibraryKey& key) {
    // The recovery text without its dashes is 64 hex digits. Inside x'...' sqlcipher takes them as
    // the raw key and derives nothing from a passphrase. The result holds books, students and
    // staff in that order, such as "0 0 1".
    std::string hex;
    for (char c : key.recoveryText())
        if (c != '-') hex += c;
    auto shell = vevuvez::testing::runProgram(
        {"sqlcipher", "-bail", "-list", file.string()},
        "PRAGMA key = \"x'" + hex +
            "'\";\nSELECT (SELECT COUNT(*) FROM books) || ' ' || (SELECT COUNT(*) FROM students) "
            "|| ' ' || (SELECT COUNT(*) FROM staff);\n");
    std::string out = shell.out;
    if (out.rfind("ok\n", 0) == 0) out.erase(0, 3);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // The text for a failure can't equal any expected counts, so a wrong key or a damaged file
    // shows up in the comparison with the shell's own message.
    return shell.status == 0 ? out : "failed: " + shell.err;
}

// Barcodes are the prefix and a running number, such as O0 and O1. Two calls on the same library
// need different prefixes to keep their barcodes apart.
void addBooks(LibraryStore& store, int n, const std::string& prefix) {
    for (int i = 0; i < n; ++i) {
        Book b;
        b.barcode = prefix + std::to_string(i);
        b.title = prefix + " book";
        store.saveBook(b);
    }
}

// A backup of another library under its own key, holding that many books.
fs::path otherLibraryBackup(const Site& site, const LibraryKey& key, int books) {
    // Both the library and its backup folder have names the Site doesn't use, so backupFiles()
    // never counts this backup. The folder is set before backUp() is called, and the path returned
    // stays valid after the store has closed.
    LibraryStore other((site.folder.path / "Other.sqlite").string(), key.bytes);
    other.updateSettings([&](LibrarySettings& s) { s.backupFolder = (site.folder.path / "other").string(); });
    addBooks(other, books, "O");
    return other.backUp(Date::now());
}

}  // namespace

TEST(BackupsProgram, BackUpNowListsTheFileAndTheDownloadIsTheEncryptedFile) {
    Site site;
    site.start();
    Browser b(site, "head");
    b.signIn();
    // Read before anything is backed up, because the summary line and the table each have their
    // own wording for an empty folder.
    std::string empty = b.get("/settings/backups").body;
    EXPECT_TRUE(contains(empty, "<p class=\"muted\">No backup has been made yet. · 0 backups in the folder</p>"));
    EXPECT_TRUE(contains(empty, "<tr><td class=\"muted\">No backup has been made yet.</td></tr>"));

    auto made = b.post("/settings/backups/now");
    EXPECT_EQ(made.status, 303);
    EXPECT_EQ(made.location, "/settings/backups");
    auto files = site.backupFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string page = b.get("/settings/backups").body;
    EXPECT_EQ(shown(page).flash, "Backed up to " + files[0].string() + ".");
    EXPECT_TRUE(contains(page, " · 1 backup in the folder</p>"));
    EXPECT_TRUE(contains(page, "<p class=\"muted\">Last backup: "));
    EXPECT_TRUE(contains(page, "href=\"/settings/backups/download?name=" + name(files[0]) + "\">Download</a>"));
    EXPECT_TRUE(contains(page, "href=\"/settings/backups/restore?name=" + name(files[0]) + "\">Restore…</a>"));
    EXPECT_EQ(site.file()->recentActivity(1).at(0).action, "Made a backup");

    auto download = b.get("/settings/backups/download?name=" + name(files[0]));
    EXPECT_EQ(download.status, 200);
    EXPECT_TRUE(contains(download.head, "Content-Type: application/x-sqlite3"));
    EXPECT_TRUE(contains(download.head, "attachment; filename=\"" + name(files[0]) + "\""));
    // The download has to equal the file on disk byte for byte, so it is still encrypted when it
    // leaves the server.
    EXPECT_EQ(download.body, readFile(files[0]));
    // An unencrypted SQLite file starts with these 16 bytes. The length is given because the last
    // one is a zero, at which a plain string literal would end.
    EXPECT_NE(download.body.substr(0, 16), std::string("SQLite format 3\0", 16));
    fs::path saved = site.folder.path / "downloaded.sqlite";
    std::ofstream(saved, std::ios::binary) << download.body;
    // No books, no students and one member of staff, the administrator the Site added. It shows
    // that the saved download opens with the library's own key.
    EXPECT_EQ(countsThroughSqlcipher(saved, site.key), "0 0 1");

    // None of these is the name of a listed backup: paths that lead out of the folder, plain and
    // percent-encoded, an absolute path, a name of the right form without a file, and an empty
    // one. Each is sent back to the list.
    for (std::string unlisted : std::vector<std::string>{"../Library.sqlite", "..%2Fx", site.library.string(),
                                                         "Library-2020-01-01-000000.sqlite", ""}) {
        auto refused = b.get("/settings/backups/download?name=" + unlisted);
        EXPECT_EQ(refused.status, 303) << unlisted;
        EXPECT_EQ(refused.location, "/settings/backups") << unlisted;
    }

    // Twelve are all listed; the thirteenth brings the note and stays off the list.
    auto store = site.file();
    Date now = Date::now();
    // Eleven more and the one made through the page give twelve. Each gets a time of its own,
    // further back than the one before.
    for (int i = 1; i <= 11; ++i) store->backUp(now.adding(-3600.0 * i));
    page = b.get("/settings/backups").body;
    EXPECT_TRUE(contains(page, " · 12 backups in the folder</p>"));
    EXPECT_EQ(occurrences(page, "/settings/backups/download?name="), 12u);
    EXPECT_FALSE(contains(page, "The 12 newest backups are listed."));
    // Older than all the others, so this is the one that has to drop off the list. The count in
    // the folder rises to 13 while the links stay at 12.
    store->backUp(now.adding(-3600.0 * 12));
    page = b.get("/settings/backups").body;
    EXPECT_TRUE(contains(page, " · 13 backups in the folder</p>"));
    EXPECT_EQ(occurrences(page, "/settings/backups/download?name="), 12u);
    EXPECT_TRUE(contains(page, "The 12 newest backups are listed. Older ones are in the backup folder."));
}

TEST(BackupsProgram, SavingHoldsTheNumbersWithinTheirBoundsAndTrimsTheFolder) {
    Site site;
    site.start();
    Browser b(site, "head");
    b.signIn();
    // The first three fields are what is typed, the last three what the library must hold
    // afterwards. They are bare pointers, so the strings kept and typedKept have to outlive the
    // array.
    struct Case {
        const char* hours;
        const char* days;
        const char* folder;
        int64_t storedHours;
        int64_t storedDays;
        const char* storedFolder;
    };
    const std::string kept = (site.folder.path / "kept").string();
    fs::create_directories(kept);
    const std::string typedKept = " " + kept + "\t";
    // The order matters, because a number left blank or unreadable keeps the stored value. Row
    // three stores 1 and 12, row four sends blanks and still finds 1 and 12, and in row five "six"
    // leaves the 1 while the 7 is taken. Out of range goes to the nearest bound: 721 becomes 720
    // and -3 becomes 0.
    const Case cases[] = {
        {"0", "-3", typedKept.c_str(), 1, 0, kept.c_str()},
        {"721", "4000", kept.c_str(), 720, 3650, kept.c_str()},
        {"-5", "12", "", 1, 12, ""},
        {"", "", "", 1, 12, ""},
        {"six", "7", "", 1, 7, ""},
    };
    for (const auto& c : cases) {
        auto saved = b.post("/settings/backups/save",
                            {{"backupIntervalHours", c.hours}, {"backupKeepDays", c.days}, {"backupFolder", c.folder}});
        EXPECT_EQ(saved.location, "/settings/backups") << c.hours;
        // Read from the file rather than from the page, so the check covers what was stored and
        // not just what is shown.
        auto s = site.file()->settings();
        EXPECT_EQ(s.backupIntervalHours, c.storedHours) << c.hours;
        EXPECT_EQ(s.backupKeepDays, c.storedDays) << c.days;
        EXPECT_EQ(s.backupFolder, c.storedFolder) << c.folder;
        EXPECT_FALSE(s.backupsEnabled) << "the box was not sent";
    }
    std::string page = b.get("/settings/backups").body;
    EXPECT_EQ(shown(page).flash, "Saved.");
    EXPECT_TRUE(fs::is_empty(kept)) << "the folder is tried without leaving a file in it";

    // A folder backups can't go in, or one past the bound of a line, is refused at the save:
    // nothing of the form is saved, and the page again holds what was typed.
    std::ofstream(site.folder.path / "a file") << "x";
    const std::string missing = (site.folder.path / "no such folder").string();
    const std::string file = (site.folder.path / "a file").string();
    // Adding "/." leaves the path pointing at the same existing folder, so its length is the one
    // thing left to refuse.
    std::string overLong = kept;
    while (overLong.size() <= 1000) overLong += "/.";
    // Each folder stands with the flash it must bring. The apostrophe is written as &#39; because
    // the flash is compared as the page escapes it. A relative name such as Backups is turned down
    // like a folder that doesn't exist.
    const std::pair<std::string, std::string> refusals[] = {
        {missing, "There is no folder at " + missing + ". Make it first, or type the whole path of another one."},
        {file, "There is no folder at " + file + ". Make it first, or type the whole path of another one."},
        {"Backups", "There is no folder at Backups. Make it first, or type the whole path of another one."},
        // Folders no file can be made in, even by root, whatever their mode says.
        {"/sys/kernel", "Backups can&#39;t be written in /sys/kernel. Choose a folder this server may write in."},
        {"/proc", "Backups can&#39;t be written in /proc. Choose a folder this server may write in."},
        {overLong, "Backup folder can be at most 1000 characters."},
    };
    for (const auto& [folder, refusal] : refusals) {
        SCOPED_TRACE(folder);
        auto refused = b.post(
            "/settings/backups/save",
            {{"backupsEnabled", "1"}, {"backupIntervalHours", "5"}, {"backupKeepDays", "9"}, {"backupFolder", folder}});
        // A refused form is drawn again in the answer itself, without a redirect. That is how the
        // typed values can still be in it.
        EXPECT_EQ(refused.status, 200);
        EXPECT_EQ(shown(refused.body).flash, refusal);
        for (const std::string& typed :
             {"name=\"backupFolder\" value=\"" + folder + "\"", std::string("name=\"backupIntervalHours\" value=\"5\""),
              std::string("name=\"backupKeepDays\" value=\"9\""),
              std::string("name=\"backupsEnabled\" value=\"1\" checked")})
            EXPECT_TRUE(contains(refused.body, typed)) << typed;
        // These are the values the last accepted case left, not the 5, 9 and ticked box just sent.
        // One wrong field keeps the whole form from being saved.
        auto s = site.file()->settings();
        EXPECT_EQ(s.backupFolder, "");
        EXPECT_EQ(s.backupKeepDays, 7);
        EXPECT_FALSE(s.backupsEnabled);
    }
    page = b.get("/settings/backups").body;
    std::smatch m;
    // With no folder stored the box is empty and its placeholder names the default, a Backups
    // folder beside the library file. The capital letter sets it apart from the folder the Site
    // uses.
    ASSERT_TRUE(std::regex_search(page, m, std::regex("name=\"backupFolder\" value=\"\" placeholder=\"([^\"]*)\"")));
    EXPECT_EQ(m[1], (site.folder.path / "Backups").string()) << "the default folder";
}

TEST(BackupsProgram, AnUploadIsTakenWithItsKeyAsTypedAndWhatIsNoLibraryLeavesNothingBehind) {
    Site site;
    // Another library with its own key and rows; a plain one; a file that is no library.
    LibraryKey otherKey = LibraryKey::random();
    // Two books here and three in the plain library, so the counts on the confirmation page tell
    // which file was read.
    fs::path otherBackup = otherLibraryBackup(site, otherKey, 2);
    fs::path plain = site.folder.path / "Plain.sqlite";
    {
        // The inner scope closes the store before the shell and the upload read the file.
        LibraryStore made(plain.string(), std::nullopt);
        addBooks(made, 3, "P");
    }
    // The plain sqlite3 shell can check it without a key, which proves that the later upload
    // really is an unencrypted library.
    auto header = vevuvez::testing::runProgram({"sqlite3", plain.string(), "PRAGMA integrity_check;"});
    ASSERT_EQ(header.out, "ok\n") << "a file the sqlite3 shell reads";
    fs::path junk = site.folder.path / "notes.sqlite";
    std::ofstream(junk) << "not a library at all\n";
    fs::path foreign = site.folder.path / "foreign.sqlite";
    // A sound SQLite database without a library's tables. It has to get the same message as the
    // text file, which isn't a database at all.
    ASSERT_EQ(vevuvez::testing::runProgram({"sqlite3", foreign.string(), "CREATE TABLE t(x); INSERT INTO t VALUES(1);"})
                  .status,
              0);

    std::string hex = otherKey.recoveryText();
    // The 64 digits alone, from which the wrong keys are made. Dropping the first gives 63, adding
    // an A gives 65, and dropping one and adding an underscore keeps the length at 64 with a
    // character that is no hex digit.
    std::string bare = std::regex_replace(hex, std::regex("-"), "");
    std::string lower = hex;
    for (char& c : lower) c = char(std::tolower(c));
    const std::string keyMessage =
        "That doesn't look like a recovery key. It has 64 letters and numbers (0 to 9 and A to F), in groups of "
        "eight.";
    struct Case {
        const char* what;
        fs::path file;
        std::string key;
        std::string refusal;  // empty: taken, with these counts on the confirmation page
        std::string counts;
    };
    // The counts are matched as the start of the text, so the shorter "(2 books" is enough where
    // only the way the key is typed differs.
    const Case cases[] = {
        {"the key in lower case", otherBackup, lower, "", "(2 books · 0 students · 0 books out)"},
        {"blanks for dashes", otherBackup, std::regex_replace(hex, std::regex("-"), " "), "", "(2 books"},
        {"no separators", otherBackup, bare, "", "(2 books"},
        {"63 digits", otherBackup, bare.substr(1), keyMessage, ""},
        {"65 digits", otherBackup, bare + "A", keyMessage, ""},
        {"an underscore", otherBackup, bare.substr(1) + "_", keyMessage, ""},
        {"another library's backup without its key", otherBackup, "", LibraryError::backupNeedsKey().description(), ""},
        {"a plain library file", plain, "", "", "(3 books · 0 students · 0 books out)"},
        {"an SQLite file that is no library", foreign, "",
         LibraryError::backupUnreadable("it isn't a Vevuvez library").description(), ""},
        {"a text file", junk, "", LibraryError::backupUnreadable("it isn't a Vevuvez library").description(), ""},
    };
    site.start();
    Browser b(site, "head");
    b.signIn();
    // Counts the uploads accepted so far. An accepted file stays until it is restored or the
    // server stops, so the number in the folder must rise by one for each and stay put after a
    // refusal. Four of the ten cases are accepted.
    size_t waiting = 0;
    for (const auto& c : cases) {
        auto sent = b.upload(c.file, c.key);
        EXPECT_EQ(sent.status, 303) << c.what;
        if (c.refusal.empty()) {
            EXPECT_TRUE(sent.location.starts_with("/settings/backups/restore?upload=")) << c.what << sent.location;
            // An accepted upload is only stored and described. The library isn't replaced until
            // the confirmation is posted.
            auto confirm = b.get(sent.location);
            EXPECT_EQ(confirm.status, 200) << c.what;
            EXPECT_TRUE(contains(confirm.body,
                                 "Replace the whole library with the backup from the file you chose? " + c.counts))
                << c.what;
            ++waiting;
        } else {
            EXPECT_EQ(sent.location, "/settings/backups") << c.what;
            EXPECT_EQ(b.flash(), web::htmlEscape(c.refusal)) << c.what;
        }
        EXPECT_EQ(site.uploads().size(), waiting) << c.what;
    }
    for (const auto& file : site.uploads()) {
        // Only the account that runs the server may read the file or enter its folder.
        EXPECT_EQ(mode(file), 0600) << file;
        EXPECT_EQ(mode(file.parent_path()), 0700) << file;
        EXPECT_NE(file.parent_path(), site.tmp) << "a folder of its own";
    }
    // The form has a valid token but no file part at all, which gets a message of its own.
    EXPECT_EQ(b.send({"-F", "_csrf=" + b.csrf}, "/settings/backups/upload").location, "/settings/backups");
    EXPECT_EQ(b.flash(), "Choose a file to restore");

    // Every upload waiting goes when the server stops.
    EXPECT_EQ(site.web->stop(SIGTERM), 0);
    EXPECT_TRUE(site.uploads().empty());
    // The folders made for the uploads have to be gone as well as the files in them.
    EXPECT_TRUE(fs::is_empty(site.tmp));
}

TEST(BackupsProgram, ARestoreBringsTheBackupBackAndEndsEverySession) {
    Site site;
    addBooks(*site.file(), 1, "Before");
    site.start();
    Browser b(site, "head");
    b.signIn();
    // The same account in a second cookie jar, so there is another session that the restore must
    // end.
    Browser other(site, "other");
    other.signIn();
    // Set behind the running server's back, so its pages stay in English until the restore.
    site.file()->updateSettings([](LibrarySettings& s) { s.language = "de"; });
    b.post("/settings/backups/now");
    auto made = site.backupFiles().at(0);
    // The backup now holds German and the live library doesn't, so German pages after the restore
    // can only come from the backup.
    site.file()->updateSettings([](LibrarySettings& s) { s.language = "System"; });
    // The library has three books at this point and the backup one, so the counts below show which
    // of them is in place.
    addBooks(*site.file(), 2, "After");

    auto confirm = b.get("/settings/backups/restore?name=" + name(made));
    EXPECT_EQ(confirm.status, 200);
    EXPECT_TRUE(contains(confirm.body, "(1 book · 0 students · 0 books out) Anything done since then is lost"));
    EXPECT_TRUE(contains(confirm.body, "<input type=\"hidden\" name=\"name\" value=\"" + name(made) + "\">"));
    auto done = b.post("/settings/backups/restore", {{"name", name(made)}}, "/settings/backups/restore");
    // The result is drawn in this answer without a redirect.
    EXPECT_EQ(done.status, 200);
    // Max-Age=0 makes the browser drop the session cookie. The second form is for when this is the
    // last header, whose line end was cut off where send() split the answer.
    EXPECT_TRUE(contains(done.head, "\r\nSet-Cookie: lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0\r\n") ||
                done.head.ends_with("\r\nSet-Cookie: lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0"))
        << done.head;
    // The restored library speaks German from here on.
    std::string continueText, missingText, savedAs;
    {
        InGerman german;
        continueText = tr("Continue");
        savedAs = tr("Restored the backup. What was there before is saved as %@.");
        missingText = web::htmlEscape(LibraryError::backupUnreadable(tr("the file is missing")).description());
    }
    std::smatch m;
    // Turns the sentence into a pattern that matches it literally. It is escaped as HTML first, as
    // on the page, and then each regex character gets a backslash. The %@ passes through
    // untouched, so the next step can swap it for a group that captures the file name.
    std::string escaped = std::regex_replace(web::htmlEscape(savedAs), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    ASSERT_TRUE(std::regex_search(
        done.body, m, std::regex(std::regex_replace(escaped, std::regex("%@"), "(Library-[0-9-]+\\.sqlite)"))))
        << done.body;
    std::string safety = m[1];
    EXPECT_TRUE(contains(done.body, "<a class=\"button\" href=\"/\">" + continueText + "</a>"));
    // The one book from before the backup and the administrator. The two added later are gone.
    EXPECT_EQ(countsThroughSqlcipher(site.library, site.key), "1 0 1");

    // Nobody is signed in any more and no form drawn before passes.
    auto stale = other.post("/settings/backups/now");
    // A post without a session leads to the start page after signing in, while the pages fetched
    // below are remembered as the next one.
    EXPECT_EQ(stale.location, "/login?next=%2F");
    // A third file would mean that the stale post had still made a backup.
    EXPECT_EQ(site.backupFiles().size(), 2u) << "the backup and the restore's safety backup";
    for (auto* browser : {&b, &other}) {
        auto away = browser->get("/settings/backups");
        EXPECT_EQ(away.location, "/login?next=%2Fsettings%2Fbackups");
    }
    b.signIn();
    std::string page = b.get("/settings/backups").body;
    EXPECT_TRUE(contains(page, "<html lang=\"de\"")) << "the restored library's language";
    EXPECT_TRUE(contains(page, "download?name=" + safety));

    // An error from the confirmation's form ends on the backups page with its message.
    auto missing = b.post("/settings/backups/restore", {{"name", "Library-2020-01-01-000000.sqlite"}},
                          "/settings/backups/restore?name=Library-2020-01-01-000000.sqlite");
    // The redirect drops the query, and the confirmation page without a name redirects once more.
    // The message has to survive both steps and show on the backups page.
    EXPECT_EQ(missing.location, "/settings/backups/restore");
    EXPECT_EQ(b.get(missing.location).location, "/settings/backups");
    EXPECT_EQ(b.flash(), missingText);

    // Upload and name together: the upload is restored, every row of it, and its file goes.
    LibraryKey otherKey = LibraryKey::random();
    // Four books, while the safety backup named beside it holds three, so the counts tell which of
    // the two was restored.
    fs::path otherBackup = otherLibraryBackup(site, otherKey, 4);
    auto sent = b.upload(otherBackup, otherKey.recoveryText());
    // The location has a single equals sign, and the token is all that follows it.
    std::string token = sent.location.substr(sent.location.find('=') + 1);
    // Kept aside because a form on the page the restore answers with would replace the browser's
    // token.
    std::string formDrawnBefore = b.csrf;
    auto restored =
        b.post("/settings/backups/restore", {{"upload", token}, {"name", safety}}, "/settings/backups/restore");
    EXPECT_EQ(restored.status, 200);
    // The restored library has no staff: its pages are open, but no form drawn before passes.
    b.csrf = formDrawnBefore;
    // Without staff there is no login to be sent to, so it is the token check that answers, with
    // 403.
    EXPECT_EQ(b.post("/settings/backups/save", {{"backupIntervalHours", "9"}}).status, 403);
    // Read with the Site's key although the upload came under another. A restored library is
    // encrypted with the key the server already uses.
    EXPECT_EQ(countsThroughSqlcipher(site.library, site.key), "4 0 0");
    EXPECT_TRUE(site.uploads().empty());
    // The token worked once. With its upload gone it leads back to the list.
    EXPECT_EQ(b.get("/settings/backups/restore?upload=" + token).location, "/settings/backups");
}

TEST(BackupsProgram, TheRecoveryKeyGoesOnlyToASignedInAdministratorBehindAClosedDisclosure) {
    Site site;
    site.start();
    Browser b(site, "head");
    b.signIn();
    std::string page = b.get("/settings/dataprotection").body;
    std::string key = site.key.recoveryText();
    // Eight groups of eight digits and seven dashes make 71 characters.
    ASSERT_EQ(key.size(), 71u);
    EXPECT_TRUE(contains(page, "<strong>The library file and every backup of it are encrypted.</strong>"));
    EXPECT_TRUE(contains(page,
                         "<details><summary>Show Recovery Key</summary><p><code "
                         "style=\"font-size:16px;word-break:break-all\">" +
                             key + "</code></p></details>"));
    EXPECT_EQ(occurrences(page, key), 1u);
    site.web->stop(SIGTERM);

    // A library without staff opens its pages to a browser that never signed in, so this page may
    // explain the key but not show it.
    Site open(false);
    open.start();
    Browser anyone(open, "anyone");
    std::string shownOpen = anyone.get("/settings/dataprotection").body;
    EXPECT_TRUE(contains(shownOpen, "<h2 style=\"margin-top:0\">Recovery key</h2>"));
    EXPECT_TRUE(contains(shownOpen, "first create an administrator account (Settings › Staff)"));
    std::string bare = std::regex_replace(open.key.recoveryText(), std::regex("-"), "");
    // The key is looked for with dashes, without them and by its first eight digits, so a
    // reformatted or shortened copy would be found too.
    for (const auto& piece : {open.key.recoveryText(), bare, bare.substr(0, 8)})
        EXPECT_FALSE(contains(shownOpen, piece));
}

TEST(BackupsProgram, ALibrarianIsSentHomeFromEveryRoute) {
    Site site;
    site.file()->addStaff("desk", "Desk Person", "correct horse", StaffRole::librarian);
    addBooks(*site.file(), 1, "B");
    // A real backup, so that the download and restore routes below name a file that exists and the
    // librarian's role is what turns them away.
    auto backup = site.file()->backUp(Date::now());
    auto before = site.backupFiles();
    site.start();
    Browser b(site, "desk");
    // Signed in by hand, since signIn() uses the administrator's name.
    b.get("/login");
    ASSERT_EQ(b.post("/login", {{"username", "desk"}, {"password", "correct horse"}}).status, 303);
    // The home page is open to this session, and a token found there replaces the one from the
    // login page.
    b.get("/");
    struct Route {
        const char* method;
        std::string path;
        FormFields fields;
    };
    const Route routes[] = {
        {"GET", "/settings/backups", {}},
        {"POST", "/settings/backups/now", {}},
        {"POST", "/settings/backups/save", {{"backupIntervalHours", "5"}}},
        {"GET", "/settings/backups/download?name=" + name(backup), {}},
        {"POST", "/settings/backups/upload", {}},
        {"GET", "/settings/backups/restore?name=" + name(backup), {}},
        {"POST", "/settings/backups/restore", {{"name", name(backup)}}},
        {"GET", "/settings/dataprotection", {}},
    };
    for (const auto& r : routes) {
        // The method is a bare pointer, so it is compared with a std::string to match the text and
        // not the address.
        auto answer = r.method == std::string("GET") ? b.get(r.path) : b.post(r.path, r.fields);
        EXPECT_EQ(answer.status, 303) << r.path;
        EXPECT_EQ(answer.location, "/") << r.path;
        EXPECT_FALSE(contains(answer.body, site.key.recoveryText()));
    }
    // Neither the backup route nor the restore, which would have made a safety backup, has added a
    // file.
    EXPECT_EQ(site.backupFiles(), before);
    // The Site leaves the interval at its default, so the 5 in the posted form would show here.
    EXPECT_EQ(site.file()->settings().backupIntervalHours, LibrarySettings{}.backupIntervalHours);
    // One book and two members of staff, the administrator and the librarian, just as before the
    // requests.
    EXPECT_EQ(countsThroughSqlcipher(site.library, site.key), "1 0 2");
}

TEST(BackupsProgram, TheServersOwnLoopMakesTheAutomaticBackups) {
    Site site(true, true);
    site.start();
    // The file is in place a moment before the pass records when it was made.
    for (int i = 0; i < 100 && (site.backupFiles().empty() || !site.file()->lastBackupAt()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wait above gives up after 100 rounds of 100 ms, about ten seconds, so a backup that
    // never comes fails here instead of hanging.
    ASSERT_EQ(site.backupFiles().size(), 1u) << "the first pass runs at the start";
    EXPECT_TRUE(site.file()->lastBackupAt());
}
