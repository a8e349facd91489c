// The real VevuvezWeb against what a hostile client or a damaged disk does to the application:
// sign-in floods, damaged and unwritable library files, stray arguments, and what the log shows;
// then an attacker on the school network: the first administrator, lock-outs, uploads, pupil IDs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <latch>
#include <regex>
#include <set>
#include <thread>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Mail/ReminderRecords.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Reading/ReadingList.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/SignIns.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// A plain substring search, case and spacing included. An empty piece is found in every text, so a
// caller must pass words of its own for the check to mean anything.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A library file with an administrator "head", made here and then left to the program.
struct Library {
    // Declared before `file` because that member's initialiser reads folder.path, and members are
    // set up in the order they are declared. Being first it is also destroyed last, after
    // everything that names a path inside it.
    TempFolder folder;
    // The library has a subfolder to itself, apart from site.json and the "home" folder. A test
    // can then take write permission from the library's folder and still let the program read its
    // settings.
    std::filesystem::path file = folder.path / "school" / "Library.sqlite";
    // The recovery key as text, the one form kept here: run() hands it to the program in
    // VEVUVEZ_DB_KEY, and sql() and the tests turn it back into bytes with LibraryKey::fromText to
    // open the same file themselves.
    std::string key;

    // Makes the file, marks the first setup as done and adds the one account, then lets the store
    // go out of scope, so this process has closed the library before a test starts the program on
    // it. The default settings turn the API on; a test that passes its own text replaces them
    // whole and must say "api" again if it needs it.
    explicit Library(const std::string& settings = R"({"api": true})") {
        std::filesystem::create_directories(file.parent_path());
        LibraryStore store(file.string(), LibraryKey::random().bytes);
        // Without this the library would still be waiting for its first administrator. The tests
        // of the welcome page want exactly that, so they start the program on a path with no
        // library instead of using this struct.
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        key = store.recoveryKey().value();
        std::ofstream(folder.path / "site.json") << settings;
    }

    // Runs a statement on the file beside the program.
    void sql(const std::string& statement) const {
        // The connection lives for this one statement and is closed at the semicolon, so no lock
        // of this process stays behind to meet the program's own writes. The key is dereferenced
        // unchecked, which holds as long as `key` is the text the constructor stored.
        SQLiteDatabase(file.string(), LibraryKey::fromText(key)->bytes).query(statement);
    }

    // Builds a fresh description of a run each time, so a caller may change its copy, as the tests
    // of the full disk and the taken port do with the environment. XDG_DATA_HOME points inside the
    // temporary folder and keeps what the program stores per user away from the account running
    // the tests.
    ProgramRun run(std::vector<std::string> arguments = {}) const {
        // An empty list stands for the usual start with site.json, so a run with truly no
        // arguments can't be asked for here; the test of another program's file builds its
        // ProgramRun by hand for that reason.
        if (arguments.empty()) arguments = {"--config", (folder.path / "site.json").string()};
        return ProgramRun{.arguments = std::move(arguments),
                          .environment = {{"VEVUVEZ_DB", file.string()},
                                          {"VEVUVEZ_DB_KEY", key},
                                          {"XDG_DATA_HOME", (folder.path / "home").string()}},
                          .folder = folder.path};
    }
};

// `books` books with titles of `titleBytes` random bytes, then `bytes` of a page among them
// overwritten.
void damageAmongTheBooks(const Library& library, size_t bytes, int books = 3000, int titleBytes = 40) {
    // The recursive query counts from 1 to `books` and inserts one row for each number, with
    // barcodes B1, B2 and so on. hex() writes two characters a byte, so 40 random bytes add 80
    // characters to a title, and 2000 bytes for 24000 books come to about 96 MB of text.
    library.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(books) +
                ") INSERT INTO books (barcode, title, authors, added_at) "
                "SELECT 'B' || i, 'Book ' || i || ' ' || hex(randomblob(" +
                std::to_string(titleBytes) + ")), 'Author', 1800000000 FROM n");
    // Moves everything from the write-ahead log into the main file and empties the log. Without it
    // the size read next could leave the new books out, and a newer copy of the overwritten page
    // in the log would hide the damage from a reader.
    SQLiteDatabase(library.file.string(), LibraryKey::fromText(library.key)->bytes)
        .execute("PRAGMA wal_checkpoint(TRUNCATE)");
    auto size = std::filesystem::file_size(library.file);
    // Opened for reading as well as writing because an output stream opened without `in` would cut
    // the file to nothing first.
    std::fstream file(library.file, std::ios::in | std::ios::out | std::ios::binary);
    // Picks the third page from the end, counting pages of 4096 bytes, and goes 1000 bytes into
    // it. For a file of 1,048,576 bytes that is 256 pages: (256 - 3) * 4096 + 1000 = 1,037,288.
    // The 16 or 200 bytes the tests write end well inside that page, so its neighbours and the
    // first pages of the file stay whole.
    file.seekp(std::streamoff((size / 4096 - 3) * 4096 + 1000));
    file << std::string(bytes, '\x5a');
}

// Writes out a complete JSON request with the length counted in bytes. `headers` must be whole
// lines, each with its own line end, because the blank line that closes the head follows directly;
// left empty, the head closes after Content-Length.
std::string post(const std::string& path, const std::string& body, const std::string& headers = "") {
    return "POST " + path +
           " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + headers + "\r\n" + body;
}

// One request on a connection of its own, so no test depends on what an earlier request left on
// the line. Silence is turned into an exception with the request line in it, which fails the test
// with a readable reason instead of dereferencing an empty answer.
RawResponse ask(const ServingWeb& web, const std::string& request) {
    RawClient client{web.host(), uint16_t(web.port())};
    client.send(request);
    auto answer = client.receive(30s);
    // Its request line (never a header, which may carry a token) says which call got none.
    if (!answer)
        throw std::runtime_error(std::string(client.closedWithin(0s) ? "the connection closed with no answer to "
                                                                     : "no answer within 30 s to ") +
                                 request.substr(0, request.find("\r\n")));
    return *answer;
}

// Looks for the line end, the name and ": " together, so the name matches only at the start of a
// header line and in exactly this spelling. For "Retry-After" it then skips 11 + 4 characters to
// reach the value. A header that isn't there gives an empty text, and of several with the same
// name the first one counts.
std::string headerValue(const RawResponse& r, const std::string& name) {
    auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    // On the last line of a head with no line end after it, find gives npos and the length becomes
    // huge; substr then simply takes what is left.
    return r.head.substr(at, r.head.find("\r\n", at) - at);
}

// Signs in over the API and takes the token from the answer. The check is an EXPECT because an
// ASSERT can't be used in a function that returns a value; after a refused sign-in the test goes
// on with an empty token and its later calls fail too.
std::string apiToken(const ServingWeb& web, const std::string& user, const std::string& password) {
    auto answer = ask(web, post("/api/v1/login", Json{{"username", user}, {"password", password}}.dump()));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return Json::parse(answer.body).value("token", "");
}

// Gives the nine permission bits without the file type. A path that can't be looked up gives 0,
// which a comparison with 0600 also reports as a failure, so callers needn't check for the file
// first.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

}  // namespace

TEST(HostileApp, AFullPasswordPoolRefusesAnAddressPastItsShareWhileEverythingElseIsAnswered) {
    Library library;
    {
        // The store has a block to itself so that it is closed before the server opens the file.
        // The same shape is used throughout for records a test needs beforehand.
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        store.addStaff("slow", "Slow Librarian", "any password", StaffRole::librarian);
    }
    // The iteration count belongs to the account's row, so only sign-ins of "slow" become endless;
    // "head" keeps the count it was made with and can still sign in while there is room. It is
    // written with plain SQL after the account was added the ordinary way.
    library.sql("UPDATE staff SET iterations = 4000000000000 WHERE username = 'slow'");
    ServingWeb web(library.run());
    // Taken now, while the pool is empty. Once it is full a sign-in of "head" is refused as well,
    // and the call for the books further down needs a token that already exists.
    std::string token = apiToken(web, "head", "correct horse");

    // Each sign-in of "slow" takes its derivation far beyond the test: the pool and its queue fill
    // up, then this address's places in the waiting room, and the one sign-in more is refused.
    size_t holding = [] {
        // Worked out with the program's own sizing function and constants, so the test keeps up
        // with the number of processors and with changes to the limits. If the sizes came to 2
        // threads, 8 queued and 10 waiting, holding would be 20 and the loop below would send 21.
        auto [threads, queue] = PasswordChecks::sizeFor(http::Server::defaultWorkerCount());
        return threads + queue + PasswordChecks::defaultWaitingPerAddress;
    }();
    std::vector<std::unique_ptr<RawClient>> slow;
    // The bound is inclusive, which gives one sign-in more than there are places. The clients are
    // kept in the vector so that their connections stay open; letting one go could free the place
    // it takes.
    for (size_t i = 0; i <= holding; ++i) {
        slow.push_back(std::make_unique<RawClient>(web.host(), uint16_t(web.port())));
        slow.back()->send(post("/api/v1/login", R"({"username": "slow", "password": "anything at all"})"));
    }
    std::vector<RawResponse> answered;
    // Which of the connections is turned away isn't fixed, so each is given a tenth of a second in
    // turn until some answer appears. The sign-ins that hold a place stay silent for the whole
    // test, hence the limit of 300 rounds rather than a wait for all of them.
    for (int round = 0; round < 300 && answered.empty(); ++round) {
        for (auto& client : slow) {
            if (auto answer = client->receive(100ms)) answered.push_back(*answer);
        }
    }
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered[0].status, 503) << answered[0].body;
    EXPECT_EQ(headerValue(answered[0], "Retry-After"), "2");

    // Nothing else waits for the pool.
    auto script = ask(web, "GET /mascot/wibbet.js HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(script.status, 200);
    auto books = ask(web, post("/api/v1/call/books", "{}", "Authorization: Bearer " + token + "\r\n"));
    EXPECT_EQ(books.status, 200) << books.body;
    // The right password of an account with an ordinary iteration count gets 503 as well, not 401:
    // the refusal is about room in the pool and says nothing of the password.
    auto again = ask(web, post("/api/v1/login", R"({"username": "head", "password": "correct horse"})"));
    EXPECT_EQ(again.status, 503);
    EXPECT_TRUE(has(again.body, "busy")) << again.body;

    // The sign-in page too: it opens, and its form is refused the same way.
    auto page = ask(web, "GET /login HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_EQ(page.status, 200);
    // The session cookie is "lv_session=" and 64 characters, 11 + 64 = 75; cutting there drops the
    // attributes that follow it in Set-Cookie and must not be sent back.
    std::string cookie = headerValue(page, "Set-Cookie").substr(0, 75);
    // The searched text is 20 characters long, so the form token starts at at + 20 and runs for 48
    // characters. The form must carry the token that belongs to the session in the cookie, which
    // is why both are taken from this one page.
    auto at = page.body.find("name=\"_csrf\" value=\"");
    ASSERT_NE(at, std::string::npos);
    std::string csrf = page.body.substr(at + 20, 48);
    std::string form = "_csrf=" + csrf + "&username=head&password=correct+horse";
    auto signIn = ask(web,
                      "POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded"
                      "\r\nCookie: " +
                          cookie + "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
    EXPECT_EQ(signIn.status, 503);
    EXPECT_EQ(headerValue(signIn, "Retry-After"), "2");

    // The pool's threads never end their derivations; the process goes without waiting.
    web.stop(SIGKILL);
    // Read after the stop, when the program can write nothing more. The line shows that a refused
    // sign-in leaves a trace in the log with its path and status.
    EXPECT_TRUE(has(web.output(), "POST /api/v1/login 503")) << web.output();
}

TEST(HostileApp, AnAddressThatKeepsFailingIsSlowedBeforeAnyDerivation) {
    Library library;
    ServingWeb web(library.run());
    // A different user name each time keeps any single account from reaching its own lock, so what
    // grows is the count held against the address. Each of these is still answered 401, and the
    // limit shows only on the request after the last one.
    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i) {
        auto wrong =
            ask(web, post("/api/v1/login", Json{{"username", "guess" + std::to_string(i)}, {"password", "x"}}.dump()));
        ASSERT_EQ(wrong.status, 401) << i;
    }
    // Even the right password now waits, and the account is not counted against.
    auto slowed = ask(web, post("/api/v1/login", R"({"username": "head", "password": "correct horse"})"));
    EXPECT_EQ(slowed.status, 429) << slowed.body;
    // The failures are counted by the minute, so the wait is between 1 and 60 seconds. Zero would
    // invite a retry that is refused again, and stoi throws if the header is absent, which fails
    // the test too.
    int retry = std::stoi(headerValue(slowed, "Retry-After"));
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);
    web.stop(SIGTERM);
}

TEST(HostileApp, LibraryFilesThatCantBeServedStopTheStartWithTheirReason) {
    // `damage` is applied to a library made for that case alone, and `says` is a part of the
    // message the program must print on its error output before it ends.
    struct Case {
        std::string name;
        std::function<void(const Library&)> damage;
        std::string says;
    };
    // The last two cases differ only in the key file beside the empty library. Both must lead to
    // the same advice, because an empty file with a key at hand could otherwise be taken for a
    // library yet to be made.
    const std::vector<Case> cases = {
        {"read-only file", [](const Library& l) { std::filesystem::permissions(l.file, std::filesystem::perms(0444)); },
         "is read-only, so the server couldn't save anything in it"},
        {"read-only folder",
         [](const Library& l) { std::filesystem::permissions(l.file.parent_path(), std::filesystem::perms(0555)); },
         ") is read-only, and the library needs to write its journal files beside it"},
        {"empty file beside its key",
         [](const Library& l) {
             std::ofstream(l.file, std::ios::trunc).close();
             std::ofstream(l.file.string() + ".key") << "sealed key";
         },
         "is empty, so the library is damaged. Restore it from a backup"},
        // What a copy that failed leaves, with the key given only in the environment.
        {"empty file alone", [](const Library& l) { std::ofstream(l.file, std::ios::trunc).close(); },
         "is empty, so the library is damaged. Restore it from a backup"},
    };
    for (const auto& c : cases) {
        // A new library for every case, since the damage of one would hide that of the next.
        Library library;
        c.damage(library);
        auto refused = runWeb(library.run());
        // Gives the folder its write permission back whatever the case did to it. Files can't be
        // removed from a folder without it unless the test runs as root, so the temporary folder
        // could not be cleared away.
        std::filesystem::permissions(library.file.parent_path(), std::filesystem::perms(0755));
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_TRUE(has(refused.errors, c.says)) << c.name << ": " << refused.errors;
        EXPECT_FALSE(has(refused.output, "running at")) << c.name;
        EXPECT_FALSE(has(refused.output, "doesn't open")) << c.name;
    }
    // The empty file was not made into a new library, with its key file or without one.
    for (bool withKey : {true, false}) {
        Library emptied;
        std::ofstream(emptied.file, std::ios::trunc).close();
        if (withKey) std::ofstream(emptied.file.string() + ".key") << "sealed key";
        runWeb(emptied.run());
        EXPECT_EQ(std::filesystem::file_size(emptied.file), 0u) << withKey;
        EXPECT_EQ(std::filesystem::exists(emptied.file.string() + ".key"), withKey);
    }
}

// A compressed copy, an archive or a document put where the library goes is no library with a
// wrong key: it is named as what it is, and left as it was.
TEST(HostileApp, AFileOfAnotherFormatAtTheLibrarysPathIsNotALibrary) {
    Library library;
    // The copies are prepared in a folder of their own so that the tools' output never lands at
    // the library's path by itself; each case copies it there deliberately.
    const std::filesystem::path made = library.folder.path / "made";
    std::filesystem::create_directories(made);
    std::filesystem::copy_file(library.file, made / "Library.sqlite");
    std::ofstream(made / "page.ps") << "%!PS\n/Helvetica findfont 12 scalefont setfont 72 720 moveto (Library) show "
                                       "showpage\n";
    struct Case {
        std::string name;
        std::vector<std::string> tool;
        std::filesystem::path output;
    };
    // The order and the -k matter: gzip normally removes the file it has compressed, and the zip
    // case that follows reads the same Library.sqlite. With -j zip stores the bare file name
    // without its folders.
    const std::vector<Case> cases = {
        {"gzip", {"gzip", "-k", (made / "Library.sqlite").string()}, made / "Library.sqlite.gz"},
        {"zip",
         {"zip", "-j", (made / "Library.zip").string(), (made / "Library.sqlite").string()},
         made / "Library.zip"},
        {"PDF", {"ps2pdf", (made / "page.ps").string(), (made / "page.pdf").string()}, made / "page.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = vevuvez::testing::runProgram(c.tool, "");
        // A tool that isn't installed or fails stops the test here, with its own error output,
        // before a half-made file could be mistaken for a result.
        ASSERT_EQ(tool.status, 0) << tool.err;
        // Every case overwrites the library left by the one before, so only the format of the file
        // changes while path, key and settings stay the same.
        std::filesystem::copy_file(c.output, library.file, std::filesystem::copy_options::overwrite_existing);
        std::string before = vevuvez::testing::readFile(library.file.string());
        auto refused = runWeb(library.run());
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(has(refused.errors, "Couldn't open the library: This file isn't a Vevuvez library."))
            << refused.errors;
        // The run does carry a key in its environment, and talk of a wrong one would send the user
        // looking in the wrong place. The word may therefore not turn up in the errors at all.
        EXPECT_FALSE(has(refused.errors, "key")) << refused.errors;
        EXPECT_FALSE(has(refused.output, "running at")) << refused.output;
        EXPECT_EQ(vevuvez::testing::readFile(library.file.string()), before);
    }
}

TEST(HostileApp, AnotherProgramsFileAtTheLibrarysPathIsRefusedAndLeftAsItWas) {
    TempFolder folder;
    std::filesystem::path file = folder.path / "Library.sqlite";
    // A genuine database made by the sqlite3 shell, unencrypted and with a table of its own. -bail
    // ends the script at the first statement that fails, and the final checkpoint brings the rows
    // into the main file so that the bytes compared below are the whole of it.
    auto shell = vevuvez::testing::runProgram(
        {"sqlite3", "-bail", file.string()},
        "PRAGMA journal_mode = WAL;\nCREATE TABLE recipes(id INTEGER PRIMARY KEY, name TEXT);\n"
        "INSERT INTO recipes(name) VALUES ('soup'), ('bread');\nPRAGMA wal_checkpoint(TRUNCATE);\n");
    ASSERT_EQ(shell.status, 0) << shell.err;
    std::string before = vevuvez::testing::readFile(file.string());
    // Started without arguments and without VEVUVEZ_DB_KEY, which leaves the program nothing to go
    // on but the file itself.
    auto refused = runWeb(
        ProgramRun{.arguments = {},
                   .environment = {{"VEVUVEZ_DB", file.string()}, {"XDG_DATA_HOME", (folder.path / "home").string()}},
                   .folder = folder.path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.errors, "This file isn't a Vevuvez library.")) << refused.errors;
    EXPECT_FALSE(has(refused.output, "running at")) << refused.output;
    EXPECT_EQ(vevuvez::testing::readFile(file.string()), before);
    // Neither a new key nor an unencrypted copy may appear beside a file that was refused.
    // Comparing the file alone would miss both of them.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".key"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unencrypted"));
}

TEST(HostileApp, ARequestOnADamagedFileIsLoggedAndNamesTheBackupRestore) {
    Library library;
    // A page near the end, among the books, made unreadable.
    damageAmongTheBooks(library, 200);
    ServingWeb web(library.run());
    // Signing in still works with the damaged page in the file, since that page lies among the
    // books. The 500 that follows therefore comes from reading the books and not from the server
    // as a whole.
    std::string token = apiToken(web, "head", "correct horse");
    auto books = ask(web, post("/api/v1/call/books", "{}", "Authorization: Bearer " + token + "\r\n"));
    EXPECT_EQ(books.status, 500);
    EXPECT_TRUE(has(books.body, "The library file is damaged")) << books.body;
    EXPECT_TRUE(has(books.body, "Restore the library from a backup")) << books.body;
    web.stop(SIGTERM);
    // The caller gets words a librarian can act on, while the log keeps SQLite's own message for
    // whoever looks after the server. Both must come from the same request.
    EXPECT_TRUE(has(web.output(), " error Vevuvez: POST /api/v1/call/books 500 ")) << web.output();
    EXPECT_TRUE(has(web.output(), "database disk image is malformed")) << web.output();
}

TEST(HostileApp, ADamagedLibraryIsToldOnEveryPageAndTakesNoWriteUntilAnAdministratorGoesOn) {
    Library library;
    // 16 bytes of a page among the books, as the damage was found.
    damageAmongTheBooks(library, 16);
    ServingWeb web(library.run());
    const std::string damaged = LibraryStore::damagedMessage();
    std::string token = apiToken(web, "head", "correct horse");
    // Built once and sent twice, before and after the choice to go on, with the same token. The
    // changed answer can then have no other cause than the choice.
    std::string pupil = Json{{"student", Student{.admissionNumber = "P1", .firstName = "Ada"}.toJson()}}.dump();
    auto refused = ask(web, post("/api/v1/call/saveStudent", pupil, "Authorization: Bearer " + token + "\r\n"));
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_TRUE(has(refused.body, "Restore the library from a backup")) << refused.body;

    // The cookie jar is a file in the library's folder, so the browser's session lasts over its
    // separate requests and goes away with the test.
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    // The page escapes the message for HTML, so the expected text has to be escaped the same way
    // or an apostrophe in it would make the search fail.
    EXPECT_TRUE(has(browser.get("/").body, htmlEscape(damaged)));
    auto backups = browser.get("/settings/backups").body;
    EXPECT_TRUE(has(backups, "Go On Without Restoring")) << backups;

    auto goOn = browser.post("/settings/backups/go-on", {});
    EXPECT_EQ(goOn.location, "/settings/backups") << goOn.body;
    // The warning has to leave the home page in the same session and without a restart, as the
    // next call must be able to write.
    EXPECT_FALSE(has(browser.get("/").body, htmlEscape(damaged)));
    auto saved = ask(web, post("/api/v1/call/saveStudent", pupil, "Authorization: Bearer " + token + "\r\n"));
    EXPECT_EQ(saved.status, 200) << saved.body;
    web.stop(SIGTERM);
    EXPECT_TRUE(has(web.output(), "The library file failed its check (PRAGMA quick_check).")) << web.output();
    // Read from the file after the server has ended. The activity list names the person by the
    // display name, "Head Librarian", and not by the user name "head" used to sign in.
    auto chosen = SQLiteDatabase(library.file.string(), LibraryKey::fromText(library.key)->bytes)
                      .query("SELECT who FROM activity WHERE action = 'Chose to go on with a damaged library'");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].string("who"), "Head Librarian");
}

TEST(HostileApp, OverTheAPIOnlyAnAdministratorGoesOnWithADamagedLibrary) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        // A second account with the lesser role and the same password, so that the two sign-ins
        // differ in nothing but the role.
        store.addStaff("desk", "Desk Librarian", "correct horse", StaffRole::librarian);
    }
    damageAmongTheBooks(library, 16);
    ServingWeb web(library.run());
    auto call = [&](const std::string& token, const std::string& name, const std::string& body = "{}") {
        return ask(web, post("/api/v1/call/" + name, body, "Authorization: Bearer " + token + "\r\n"));
    };
    std::string head = apiToken(web, "head", "correct horse");
    std::string desk = apiToken(web, "desk", "correct horse");
    std::string pupil = Json{{"student", Student{.admissionNumber = "P1", .firstName = "Ada"}.toJson()}}.dump();

    // The refusal comes first on purpose. The administrator's write straight after it must still
    // fail with 500, which shows that the librarian's call changed nothing even though it was
    // answered.
    auto refused = call(desk, "goOnWithoutRestoring");
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(call(head, "saveStudent", pupil).status, 500) << "a librarian's refused call went on all the same";

    auto goneOn = call(head, "goOnWithoutRestoring");
    EXPECT_EQ(goneOn.status, 200) << goneOn.body;
    // Compared as parsed JSON, so spacing doesn't matter but the shape does: a call with nothing
    // to return still answers with an empty object under "result".
    EXPECT_EQ(Json::parse(goneOn.body), Json::parse(R"({"result": {}})")) << goneOn.body;
    // The choice holds for the whole library and not just for the session that made it: the
    // librarian's own write now goes through, and the page shown to a new browser has no warning
    // left.
    auto saved = call(desk, "saveStudent", pupil);
    EXPECT_EQ(saved.status, 200) << saved.body;
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    EXPECT_FALSE(has(browser.get("/").body, htmlEscape(LibraryStore::damagedMessage())));
    web.stop(SIGTERM);
    auto chosen = SQLiteDatabase(library.file.string(), LibraryKey::fromText(library.key)->bytes)
                      .query("SELECT who FROM activity WHERE action = 'Chose to go on with a damaged library'");
    // Exactly one entry, although the call was made twice: the librarian's refused attempt isn't
    // recorded as a choice.
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].string("who"), "Head Librarian");
}

// The texts staff keep for the home page, reading goals, reports and mail are held to their bounds
// by the store: refused over the API and on each one's page alike, naming the field and its bound,
// and nothing of them kept.
TEST(HostileApp, SettingsTextsPastTheirBoundsAreRefusedOverTheAPIAndOnTheirPages) {
    Library library;
    ServingWeb web(library.run());
    std::string token = apiToken(web, "head", "correct horse");
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    // Each text is one character past its bound: 201 against 200, 10001 against 10000 and 1001
    // against 1000. The different letters make it possible to search for two of them in the
    // settings at the end.
    const std::string name(201, 'n'), notes(10001, 'd'), line(1001, 'l');

    // Default settings with a single field changed, so a refusal can only be about that field. The
    // two are separate objects for the same reason.
    LibrarySettings longSchoolName, longOverdueBody;
    longSchoolName.schoolName = name;
    longOverdueBody.overdueBody = notes;
    CustomReportDefinition report = CustomReportDefinition::make();
    report.name = name;
    // Everything but the name is in order, with a target above zero and an end one day (86400
    // seconds) after the start.
    ReadingGoal goal{.name = name, .target = 10, .startsAt = Date::now(), .endsAt = Date::now().adding(86400)};
    // One case describes the same text sent on two roads: `arguments` for the API call and `form`
    // for the page. Both have to end in the one `refusal`, word for word.
    struct Case {
        const char* what;
        std::string refusal;
        std::string call;
        Json arguments;
        std::string page;  // none for a text no page writes
        FormFields form;
    };
    const std::vector<Case> cases = {
        {"a reading list's name",
         "Name can be at most 200 characters.",
         "saveReadingList",
         {{"list", ReadingList{.name = name}.toJson()}},
         "/settings/home/lists",
         {{"name", name}}},
        {"a reading list's description",
         "Description can be at most 1000 characters.",
         "saveReadingList",
         {{"list", ReadingList{.name = "Laughs", .details = line}.toJson()}},
         "/settings/home/lists",
         {{"name", "Laughs"}, {"details", line}}},
        {"a news item's details",
         "Details can be at most 10000 characters.",
         "saveNews",
         {{"item", NewsItem{.title = "Book fair", .body = notes, .postedAt = Date::now()}.toJson()}},
         "/settings/home/news",
         {{"title", "Book fair"}, {"body", notes}}},
        {"a reading goal's name",
         "Name can be at most 200 characters.",
         "saveReadingGoal",
         {{"goal", goal.toJson()}},
         "/settings/reading/goal",
         {{"name", name}, {"target", "10"}}},
        {"a custom report's name",
         "Name can be at most 200 characters.",
         "saveCustomReport",
         {{"report", report.toJson()}},
         "/reports/custom",
         {{"action", "save"}, {"name", name}}},
        {"the school's name",
         "School name can be at most 200 characters.",
         "setSettings",
         {{"settings", longSchoolName.toJson()}},
         "/settings/save",
         {{"section", "general"}, {"schoolName", name}}},
        {"an overdue e-mail's wording",
         "Overdue can be at most 10000 characters.",
         "setSettings",
         {{"settings", longOverdueBody.toJson()}},
         "/settings/email/save",
         {{"overdueBody", notes}}},
        {"a class teacher's name",
         "Name can be at most 200 characters.",
         "setClassContact",
         {{"contact", ClassContact{"7R", name, "reed@school.example"}.toJson()}},
         "/settings/email/teachers",
         {{"group", "7R"}, {"name", name}, {"email", "reed@school.example"}}},
        {"a book request's note",
         "Note can be at most 10000 characters.",
         "requestBook",
         {{"title", "Owl Hill"}, {"note", notes}},
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer =
            ask(web, post("/api/v1/call/" + c.call, c.arguments.dump(), "Authorization: Bearer " + token + "\r\n"));
        // Status and message are checked apart: 400 marks the request as wrong, and the message
        // must be the entire sentence, with the field's name and its bound, and not merely contain
        // it.
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(Json::parse(answer.body)["error"].value("message", ""), c.refusal) << answer.body;
        if (c.page.empty()) continue;
        auto sent = browser.post(c.page, c.form);
        // Some pages answer with the form itself and others redirect and show the message on the
        // next page. An empty location means the first, so the flash is looked for in that body;
        // otherwise the redirect is followed.
        EXPECT_EQ(shown(sent.location.empty() ? sent.body : browser.get(sent.location).body).flash,
                  htmlEscape(c.refusal));
    }
    web.stop(SIGTERM);
    SQLiteDatabase db(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    // A table that holds no row at all shows more than a search for the long text would, since a
    // text cut to its bound and then saved would also count.
    for (const char* table : {"reading_lists", "library_news", "reading_goals", "class_contacts", "book_requests"})
        EXPECT_EQ(db.query(std::string("SELECT count(*) AS n FROM ") + table).front().int_("n"), 0) << table;
    // The search is for 100 of the repeated letters and not the full length, so it also finds a
    // value that was shortened to 200 or 10000 characters and saved.
    EXPECT_TRUE(db.query("SELECT key FROM settings WHERE instr(value, '" + std::string(100, 'n') +
                         "') OR instr(value, '" + std::string(100, 'd') + "')")
                    .empty());
}

// A file too large to check before the server answers is checked while it answers; a write sent
// at once waits for the check, so nothing lands in the file it finds damaged, while reads go on.
TEST(HostileApp, ALargeDamagedLibraryTakesNoWriteBeforeItsCheckEnds) {
    Library library;
    // The large title size is what carries the file over the limit for a check at the start: 24000
    // titles of about 4000 characters are some 96 MB.
    damageAmongTheBooks(library, 16, 24000, 2000);
    // Guards the test itself. Were the file small enough to be checked before the server answers,
    // everything below would pass without ever meeting the case it is about.
    ASSERT_GT(std::filesystem::file_size(library.file), LibraryStore::checkedAtOnceBytes);
    ServingWeb web(library.run());
    auto call = [&](const std::string& token, const std::string& name, const std::string& body = "{}") {
        return ask(web, post("/api/v1/call/" + name, body, "Authorization: Bearer " + token + "\r\n"));
    };
    // The sign-in's own count of wrong passwords is a write too: told busy when the check fails
    // beneath it, it goes through when sent again as Retry-After asks.
    RawResponse signedIn;
    // At most three tries, and only a 503 leads to another. Any other status ends the loop and is
    // judged by the assertion after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        signedIn = ask(web, post("/api/v1/login", Json{{"username", "head"}, {"password", "correct horse"}}.dump()));
        if (signedIn.status != 503) break;
        EXPECT_EQ(headerValue(signedIn, "Retry-After"), "2") << signedIn.head;
        std::this_thread::sleep_for(2s);
    }
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    std::string token = Json::parse(signedIn.body).value("token", "");
    std::string pupil = Json{{"student", Student{.admissionNumber = "P1", .firstName = "Ada"}.toJson()}}.dump();
    // Two answers are right, depending on how far the check has come: 503 while it is still
    // running and 500 with the advice to restore once it has found the damage. A 200 would mean
    // that the write got in first, and it fails the else branch.
    auto written = call(token, "saveStudent", pupil);
    if (written.status == 503) {
        EXPECT_EQ(headerValue(written, "Retry-After"), "2") << written.head;
    } else {
        EXPECT_EQ(written.status, 500) << written.body;
        EXPECT_TRUE(has(written.body, "Restore the library from a backup")) << written.body;
    }
    // Reading the pupils must not wait for the check nor be stopped by its result, because the
    // desk still needs its lists while the damage is dealt with.
    auto read = call(token, "students");
    EXPECT_EQ(read.status, 200) << read.body;
    // The check's thread logs beside the server's start: a sanitizer's report ends it otherwise.
    EXPECT_EQ(web.stop(SIGTERM), 0) << web.output();
    EXPECT_TRUE(has(web.output(), "The library file failed its check (PRAGMA quick_check).")) << web.output();
    SQLiteDatabase db(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    // The last word is the file's own: whatever the call was told, the pupil must not be in it.
    EXPECT_TRUE(db.query("SELECT id FROM students WHERE admission_number = 'P1'").empty());
}

// A lend or return that meets another program's write past the busy timeout is told on the desk
// as it was, pupil, mode and typed code kept for the next try; the log says so once, as a warning.
TEST(HostileApp, ABusyLibraryKeepsTheDesksPlaceAndIsLoggedOnceAsAWarning) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        addStudent(store, "P1", "Ada", "Lovelace");
        addBook(store, "B1", "Holes");
    }
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    // Escaped once here because it is compared with the flash as it stands in the page's HTML.
    const std::string busy = htmlEscape(LibraryAPI::busyMessage());
    {
        // Another process's write, held past the server's wait.
        SQLiteDatabase other(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. A plain
        // BEGIN would take no lock until its first write, and the server would not be held up at
        // all.
        other.execute("BEGIN IMMEDIATE");
        // The second round repeats the refusal exactly. It shows that a try doesn't use up what
        // the page kept, and it gives the log a second occasion on which it must stay quiet.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto lent = browser.post("/desk/checkout", {{"s", "P1"}, {"book", "B1"}});
            // The redirect carries the mode, the pupil and the typed code in its address, and the
            // desk fills itself in from there. After a loan that succeeded the address has no book
            // in it, as the end of this test shows.
            ASSERT_EQ(lent.location, "/?mode=out&s=P1&book=B1") << lent.body;
            auto desk = browser.get(lent.location).body;
            EXPECT_EQ(shown(desk).flash, busy);
            EXPECT_TRUE(has(desk, "Ada Lovelace")) << desk;
            EXPECT_TRUE(has(desk, "name=\"book\" type=\"text\" autofocus autocomplete=\"off\" value=\"B1\"")) << desk;
        }
        // A return needs no pupil, so only the mode and the code come back.
        auto returned = browser.post("/desk/checkin", {{"book", "B1"}});
        EXPECT_EQ(returned.location, "/?mode=in&book=B1") << returned.body;
        auto desk = browser.get(returned.location).body;
        EXPECT_EQ(shown(desk).flash, busy);
        EXPECT_TRUE(has(desk, "value=\"B1\"")) << desk;
        // Ends the other program's transaction without a change, which frees the lock; the same
        // loan must now go through.
        other.execute("ROLLBACK");
    }
    auto lent = browser.post("/desk/checkout", {{"s", "P1"}, {"book", "B1"}});
    EXPECT_EQ(lent.location, "/?mode=out&s=P1") << lent.body;
    EXPECT_TRUE(has(shown(browser.get(lent.location).body).flash, "Holes out to Ada Lovelace"));
    web.stop(SIGTERM);
    const std::string& log = web.output();
    size_t warnings = 0;
    // Counts the log's warnings by searching on from one character after the last find; searching
    // from the same place again would never end. Three requests were refused as busy, two loans
    // and a return, and together they may leave a single warning.
    for (size_t at = log.find(" warning "); at != std::string::npos; at = log.find(" warning ", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << log;
    EXPECT_TRUE(has(log, " warning Vevuvez: The library is busy. Try again. (POST /desk/checkout)")) << log;
    EXPECT_FALSE(has(log, " error ")) << log;
}

// A class set refused as busy comes back with its borrower and all 50 scanned codes, none lent;
// sent again as shown once the library is free, every book goes out.
TEST(HostileApp, ABusyLibraryKeepsTheClassSetsBorrowerAndEveryScannedCode) {
    Library library;
    std::string codes;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        addStudent(store, "T1", "Tess", "Teacher");
        for (int i = 1; i <= 50; ++i) {
            addBook(store, "C" + std::to_string(i), "Set copy " + std::to_string(i));
            // Joins the codes with line breaks between them and none after the last: "C1\nC2\n"
            // and on to "C50". The text is compared with the content of the page's text box, where
            // a stray line end would spoil the match.
            codes += (i > 1 ? "\n" : "") + std::string("C") + std::to_string(i);
        }
    }
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/classset?s=T1");
    {
        SQLiteDatabase other(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        other.execute("BEGIN IMMEDIATE");
        // Lending and returning a class set are handled alike here, and both must come back with
        // the page as it was rather than a redirect.
        for (const char* action : {"out", "in"}) {
            auto refused = browser.post("/classset", {{"s", "T1"}, {"action", action}, {"codes", codes}});
            EXPECT_EQ(refused.status, 200) << refused.head;
            EXPECT_EQ(shown(refused.body).flash, htmlEscape(LibraryAPI::busyMessage())) << action;
            EXPECT_TRUE(has(refused.body, "<h2 style=\"margin-top:0\">Tess Teacher</h2>")) << refused.body;
            EXPECT_TRUE(has(refused.body, "name=\"s\" value=\"T1\"")) << refused.body;
            // The whole list is searched for as one piece right up to the closing tag, so a code
            // that was lost, reordered or added makes the test fail.
            EXPECT_TRUE(has(refused.body, "\">" + codes + "</textarea>")) << refused.body;
        }
        other.execute("ROLLBACK");
    }
    {
        SQLiteDatabase file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        // Not one of the 50 may have been lent before the lock was met. A partly lent set would
        // make the same codes fail when they are sent again.
        EXPECT_EQ(file.query("SELECT count(*) AS n FROM loans").front().int_("n"), 0);
    }
    // Sends exactly the fields the refused page showed, as a librarian pressing the button again
    // would.
    auto lent = browser.post("/classset", {{"s", "T1"}, {"action", "out"}, {"codes", codes}});
    EXPECT_EQ(lent.location, "/classset?s=T1") << lent.body;
    EXPECT_EQ(shown(browser.get(lent.location).body).flash, "50 books lent to Tess Teacher.");
    web.stop(SIGTERM);
}

TEST(HostileApp, AnIntactLibraryIsServedWithoutAWordOfDamage) {
    Library library;
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    EXPECT_FALSE(has(browser.get("/settings/backups").body, "Go On Without Restoring"));
    EXPECT_FALSE(has(browser.get("/").body, htmlEscape(LibraryStore::damagedMessage())));
    web.stop(SIGTERM);
    // The counterpart of the tests on damaged files: a check that passes leaves no line in the log
    // and no button or message on the pages. Without it those tests would also pass if the warning
    // were shown to everyone.
    EXPECT_FALSE(has(web.output(), "quick_check")) << web.output();
}

namespace {

// A small tmpfs at `folder` seen only by this thread and the programs it starts (a mount namespace
// of its own), so nothing stays mounted whatever the test does. Needs root.
struct PrivateDisk {
    std::filesystem::path folder;
    // Opened while the members are set up, before the constructor moves to a new namespace. Opened
    // later it would refer to the new one, and there would be no way back.
    int original = ::open("/proc/self/ns/mnt", O_RDONLY);
    // Stays false if any step of the constructor fails. The tests look at this to decide whether
    // to run or to skip, so a failed setup is never taken for a full disk.
    bool mounted = false;

    // The steps depend on their order: the new namespace first, then cutting its mounts off from
    // the old one, and only then the disk. Each failure returns early with `mounted` still false
    // and leaves the clean-up to the destructor.
    PrivateDisk(std::filesystem::path at, const std::string& size) : folder(std::move(at)) {
        std::filesystem::create_directories(folder);
        if (::geteuid() != 0 || original < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        // Many systems share mounts between namespaces by default. Marking the whole tree private
        // stops the small disk from showing up in the namespace the test came from.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~PrivateDisk() {
        // A detaching unmount succeeds even if something still has a file open there; the disk
        // goes away when the last user is done.
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
        // The thread goes back to its first namespace, or later tests would go on in this one. The
        // result of setns is ignored because without root the move fails, and then there was
        // nothing to go back from.
        if (original >= 0) {
            (void)::setns(original, CLONE_NEWNS);
            ::close(original);
        }
    }
    // Takes every byte left.
    void fill() const {
        std::ofstream filler(folder / "filler", std::ios::binary);
        std::string block(65536, 'x');
        // Flushing after every block of 64 KB makes the stream notice the full disk at once;
        // otherwise a block could sit in the buffer and count as written. The file stays behind
        // under the name "filler", and a test that wants the room back deletes it.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
};

}  // namespace

// The library served from a small private disk, signed in over the API and in a browser, then the
// disk filled and written to over the API until it says no (`full`, that answer). Without root
// nothing is served (`disk.mounted` is false).
struct ServedFromAFullDisk {
    // The first member, and so the last to be destroyed: the browser and then the server go before
    // the disk beneath them is unmounted.
    PrivateDisk disk;
    std::filesystem::path file = disk.folder / "Library.sqlite";
    // Optional because a ServingWeb starts the program when it is made, and without the private
    // disk there must be no program at all. Callers check `disk.mounted` before they dereference
    // it.
    std::optional<ServingWeb> web;
    std::optional<CurlBrowser> browser;
    RawResponse full;

    explicit ServedFromAFullDisk(const Library& library) : disk(library.folder.path / "small-disk", "8m") {
        if (!disk.mounted) return;
        // Whatever a test adds to the library must be in the file before this object is made,
        // since the server works on the copy from here on and never on library.file.
        std::filesystem::copy_file(library.file, file);
        ProgramRun run = library.run();
        // Changes the library's path and the data folder in this copy of the run. The key and
        // site.json stay those of the original library.
        run.environment["VEVUVEZ_DB"] = file.string();
        run.environment["XDG_DATA_HOME"] = (disk.folder / "home").string();
        web.emplace(run);
        // Both sign-ins come before the disk is filled, because signing in writes to the library
        // too and might itself be refused afterwards.
        std::string token = apiToken(*web, "head", "correct horse");
        browser.emplace(web->url(), library.folder.path / "jar.txt");
        signIn(*browser, "head");
        disk.fill();
        // Writes bigger than any room the journal kept, until the disk says no.
        for (int i = 0; i < 40 && full.status != 507; ++i) {
            // Each pupil has an admission number of its own, F0, F1 and so on, so that every call
            // is a new record, and carries 9000 characters of notes. Up to 40 of them are sent;
            // the first few may still fit into space the database already had.
            Student student{
                .admissionNumber = "F" + std::to_string(i), .firstName = "Ada", .notes = std::string(9000, 'n')};
            std::string pupil = Json{{"student", student.toJson()}}.dump();
            full = ask(*web, post("/api/v1/call/saveStudent", pupil, "Authorization: Bearer " + token + "\r\n"));
            EXPECT_TRUE(full.status == 200 || full.status == 507) << full.status << " " << full.body;
            // A status that is neither 200 nor 507 has been reported just above and ends the loop
            // too, so an unexpected error isn't repeated 40 times.
            if (full.status != 200) break;
        }
    }
};

TEST(HostileApp, AFullDiskIsToldOnEveryPageAndOverTheApiAndLoggedOnce) {
    Library library;
    ServedFromAFullDisk served(library);
    // The skip has to stand in the test itself because the macro returns from the function it is
    // in; inside ServedFromAFullDisk it would only leave the constructor.
    if (!served.disk.mounted) GTEST_SKIP() << "needs root for a private tmpfs";
    ServingWeb& web = *served.web;
    CurlBrowser& browser = *served.browser;
    const RawResponse& full = served.full;
    ASSERT_EQ(full.status, 507);
    EXPECT_EQ(Json::parse(full.body)["error"]["message"], "The disk holding the library is full.");

    // The pages that write say so in their flash, Back Up Now among them.
    for (int i = 0; i < 5; ++i) {
        auto backUp = browser.post("/settings/backups/now", {});
        // The request isn't answered with an error page: it redirects as it would after success,
        // and the message waits on the page it leads to.
        EXPECT_EQ(backUp.status, 303) << backUp.body;
        EXPECT_EQ(shown(browser.get(backUp.location).body).flash, "The disk holding the library is full.");
    }
    web.stop(SIGTERM);
    size_t lines = 0;
    // Counts how often the sentence stands in the log, moving one character on after each find. It
    // was told at least six times, once over the API and five times to the browser, and may be
    // logged once.
    for (size_t at = 0; (at = web.output().find("The disk holding the library is full.", at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << web.output();
    EXPECT_FALSE(has(web.output(), " 507 ")) << web.output();
}

// On a full disk the offline desk's sync refuses none of its actions: it answers in the library's
// words with 507 and applies nothing, so the page keeps them waiting; once there is room the same
// batch goes through, each action once.
TEST(HostileApp, AnOfflineSyncOnAFullDiskLeavesItsActionsWaiting) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        addStudent(store, "P1", "Pat", "One");
        for (int i = 1; i <= 3; ++i) addBook(store, "FD" + std::to_string(i), "Full " + std::to_string(i));
    }
    ServedFromAFullDisk served(library);
    if (!served.disk.mounted) GTEST_SKIP() << "needs root for a private tmpfs";
    ServingWeb& web = *served.web;
    CurlBrowser& browser = *served.browser;
    const auto& file = served.file;
    ASSERT_EQ(served.full.status, 507) << served.full.body;

    const double now = Date::now().secondsSince1970;
    Json ops = Json::array();
    // Three loans as the offline page would have kept them, with times 59, 58 and 57 seconds ago,
    // so they are in the past and in order. Every action has an id of its own, and the same ids
    // are sent again in the second try.
    for (int i = 1; i <= 3; ++i)
        ops.push_back({{"op", "out"},
                       {"student", "P1"},
                       {"book", "FD" + std::to_string(i)},
                       {"at", now - 60 + i},
                       {"id", "full-" + std::to_string(i)}});
    auto refused = browser.post("/desk/offline/sync", {{"ops", ops.dump()}});
    EXPECT_EQ(refused.status, 507) << refused.body;
    EXPECT_TRUE(has(refused.head, "application/json")) << refused.head;
    // The whole body is compared, so an answer that also listed results for single actions would
    // fail. The page must be able to tell "nothing was done" from "some were refused".
    EXPECT_EQ(Json::parse(refused.body), (Json{{"error", "The disk holding the library is full."}}));

    // Frees the room that fill() took while the server keeps running, so recovery needs no
    // restart.
    std::filesystem::remove(served.disk.folder / "filler");
    auto sent = browser.post("/desk/offline/sync", {{"ops", ops.dump()}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    Json answers = Json::parse(sent.body);
    // One answer for each action. The size is checked before the loop because an empty array would
    // pass it without a single check.
    ASSERT_EQ(answers.size(), 3u) << sent.body;
    for (const auto& answer : answers) EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
    web.stop(SIGTERM);
    // Counts open loans of these three books after both tries. Six would mean that actions of the
    // refused batch had been kept and then applied a second time.
    auto loans = SQLiteDatabase(file.string(), LibraryKey::fromText(library.key)->bytes)
                     .query(
                         "SELECT COUNT(*) AS n FROM loans JOIN books ON books.id = loans.book_id "
                         "WHERE barcode LIKE 'FD%' AND returned_at IS NULL");
    EXPECT_EQ(loans[0].int_("n"), 3);
}

// A busy library refuses none of an offline sync's actions either: 503 with Retry-After in the
// library's words, as JSON so the page keeps the batch waiting, nothing applied; once the other
// write is done the same batch goes through, each action once.
TEST(HostileApp, AnOfflineSyncOnABusyLibraryLeavesItsActionsWaiting) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        addStudent(store, "P1", "Pat", "One");
        for (int i = 1; i <= 3; ++i) addBook(store, "BZ" + std::to_string(i), "Busy " + std::to_string(i));
    }
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    const double now = Date::now().secondsSince1970;
    Json ops = Json::array();
    for (int i = 1; i <= 3; ++i)
        ops.push_back({{"op", "out"},
                       {"student", "P1"},
                       {"book", "BZ" + std::to_string(i)},
                       {"at", now - 60 + i},
                       {"id", "busy-" + std::to_string(i)}});
    // Opens the file anew for each question and closes it again, so it sees what has been
    // committed by then and holds no lock while the server writes.
    auto openLoans = [&] {
        return SQLiteDatabase(library.file.string(), LibraryKey::fromText(library.key)->bytes)
            .query(
                "SELECT COUNT(*) AS n FROM loans JOIN books ON books.id = loans.book_id "
                "WHERE barcode LIKE 'BZ%' AND returned_at IS NULL")[0]
            .int_("n");
    };
    {
        // Another process's write, held past the server's wait.
        SQLiteDatabase other(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        other.execute("BEGIN IMMEDIATE");
        auto refused = browser.post("/desk/offline/sync", {{"ops", ops.dump()}});
        EXPECT_EQ(refused.status, 503) << refused.body;
        EXPECT_TRUE(has(refused.head, "\r\nRetry-After: 2")) << refused.head;
        EXPECT_TRUE(has(refused.head, "application/json")) << refused.head;
        // The same form as the answer on a full disk, an object with only "error" in it, but with
        // the words for a busy library and a status that invites another try.
        EXPECT_EQ(Json::parse(refused.body), (Json{{"error", LibraryAPI::busyMessage()}})) << refused.body;
        other.execute("ROLLBACK");
    }
    // Asked after the other transaction was rolled back. A batch that had been queued inside the
    // server and written as soon as the lock was free would show up here.
    EXPECT_EQ(openLoans(), 0);

    auto sent = browser.post("/desk/offline/sync", {{"ops", ops.dump()}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    Json answers = Json::parse(sent.body);
    ASSERT_EQ(answers.size(), 3u) << sent.body;
    for (const auto& answer : answers) EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
    // Exactly three, which shows that the second sending went through and that nothing was lent
    // twice.
    EXPECT_EQ(openLoans(), 3);
    web.stop(SIGTERM);
}

TEST(HostileApp, HelpAndStrayWordsPrintTheUsageWithoutServing) {
    Library library;
    // Covers the two ways to ask for help, a stray word, a word too many after a valid option, an
    // option that isn't known and help with a word after it.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"serve"},
                                               {"--config", "site.json", "extra"},
                                               {"--port"},
                                               {"--help", "extra"}}) {
        auto outcome = runWeb(library.run(arguments));
        EXPECT_EQ(outcome.status, 2) << arguments[0];
        // Asked for, the usage is the answer; after a wrong word it is a complaint.
        const bool asked = arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
        const std::string& usage = asked ? outcome.output : outcome.errors;
        EXPECT_TRUE(usage.starts_with("Usage: VevuvezWeb [--config FILE]\n")) << arguments[0] << ": " << usage;
        // The stream that wasn't chosen must stay empty, so a script reading the normal output
        // never gets a complaint in it.
        EXPECT_EQ(asked ? outcome.errors : outcome.output, "") << arguments[0];
        EXPECT_FALSE(has(outcome.output + outcome.errors, "running at")) << arguments[0];
        EXPECT_FALSE(has(outcome.output + outcome.errors, "listening")) << arguments[0];
    }
}

TEST(HostileApp, ThePortIsBoundBeforeTheAddressIsPrintedAndTheLibraryIsPrivate) {
    Library library;
    // Made by an earlier, careless run.
    std::filesystem::permissions(library.file, std::filesystem::perms(0644));
    ServingWeb first(library.run());
    auto running = first.output().find("Vevuvez is running at");
    ASSERT_NE(running, std::string::npos) << first.output();
    // Compares positions in the output: the line about listening must come before the one with the
    // address. Printed the other way round, the address could be announced by a program that then
    // fails to get the port.
    EXPECT_LT(first.output().find("listening on"), running) << first.output();
    apiToken(first, "head", "correct horse");  // a write, so the journal files exist
    // The write-ahead log and the shared-memory file hold parts of the library as well, so they
    // need the same 0600 as the main file. They exist once something was written, and the
    // assertion before the check makes sure of that.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto file = library.file.string() + suffix;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }

    // A second server on the same port never claims to run.
    Library other;
    // The second server gets a library of its own and shares only host and port with the first, so
    // the port is the one thing it can fail on.
    ProgramRun run = other.run();
    run.environment["VEVUVEZ_HOST"] = first.host();
    run.environment["VEVUVEZ_PORT"] = std::to_string(first.port());
    auto second = runWeb(run);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(has(second.errors, "The server stopped: ")) << second.errors;
    EXPECT_FALSE(has(second.output, "running at")) << second.output;
    first.stop(SIGTERM);

    // A new library is private from the start.
    TempFolder fresh;
    auto made = fresh.path / "New.sqlite";
    // No key is given here, so the program makes one and keeps it in a file beside the new
    // library. That file opens the library and must be just as private.
    ServingWeb newcomer(
        ProgramRun{.environment = {{"VEVUVEZ_DB", made.string()}, {"XDG_DATA_HOME", (fresh.path / "home").string()}},
                   .folder = fresh.path});
    EXPECT_EQ(modeOf(made), 0600u);
    EXPECT_EQ(modeOf(made.string() + ".key"), 0600u);
    newcomer.stop(SIGTERM);
}

TEST(HostileApp, TheDebugLogShowsEveryRequestButNoSecret) {
    Library library(R"({"api": true, "logLevel": "debug"})");
    ServingWeb web(library.run());
    std::string token = apiToken(web, "head", "correct horse");
    ask(web, post("/api/v1/call/books", "{}", "Authorization: Bearer " + token + "\r\n"));
    ask(web, post("/api/v1/login", R"({"username": "head", "password": "wrong horse"})"));
    auto page = ask(web, "GET /login?next=%2Fbooks HTTP/1.1\r\nHost: t\r\n\r\n");
    auto at = page.body.find("name=\"_csrf\" value=\"");
    ASSERT_NE(at, std::string::npos);
    std::string csrf = page.body.substr(at + 20, 48);
    // Here just the 64 characters after "lv_session=" are taken, without the name, because the
    // value alone is searched for in the log; the name is put back when the cookie is sent.
    std::string session = headerValue(page, "Set-Cookie").substr(11, 64);
    std::string form = "_csrf=" + csrf + "&username=head&password=correct+horse";
    auto signIn = ask(web,
                      "POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded"
                      "\r\nCookie: lv_session=" +
                          session + "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
    EXPECT_EQ(signIn.status, 303);
    // Stands for a key in an address. The log is expected to show the route as
    // "/cover/pending/:key", so the value must not appear even though the request was a plain GET.
    std::string pendingKey(24, 'c');
    ask(web, "GET /cover/pending/" + pendingKey + " HTTP/1.1\r\nHost: t\r\n\r\n");
    // %0A is an encoded line break. Written to the log as it decodes, the rest of the address
    // would begin a new line that looks like a genuine error entry with a date of its own.
    ask(web, "GET /cover/1%0A2000-01-01T00:00:00Z%20error%20Vevuvez:%20forged HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_EQ(web.stop(SIGTERM), 0);

    const std::string& log = web.output();
    for (const char* line : {" debug Vevuvez: POST /api/v1/login 200 ", " debug Vevuvez: POST /api/v1/call/books 200 ",
                             " debug Vevuvez: POST /api/v1/login 401 ", " debug Vevuvez: GET /login 200 ",
                             " debug Vevuvez: POST /login 303 ", " debug Vevuvez: GET /cover/pending/:key 404 "}) {
        EXPECT_TRUE(has(log, line)) << line << "\n" << log;
    }
    EXPECT_FALSE(has(log, "\n2000-01-01T00:00:00Z error Vevuvez: forged")) << log;
    // The line break is replaced by a question mark and the rest stays on the line of the request
    // it came from, so the address can still be read in full.
    EXPECT_TRUE(has(log, "GET /cover/1?2000-01-01T00:00:00Z error Vevuvez: forged 404 ")) << log;
    // The password is looked for both as typed and as a form encodes it, with a plus for the
    // space. The wrong password counts as a secret too, since it is often nearly the right one.
    for (const std::string& secret : {std::string("correct horse"), std::string("correct+horse"),
                                      std::string("wrong horse"), token, csrf, session, library.key, pendingKey}) {
        EXPECT_FALSE(has(log, secret)) << secret;
    }
}

namespace {

// A browser on one client address that keeps its session cookie and form token.
struct RawBrowser {
    std::string host;
    int port;
    const char* from = nullptr;  // a loopback address other than 127.0.0.1, or one of another computer
    std::string extra;           // header lines every request carries, as a proxy adds them
    std::string cookie, csrf;

    // Each request goes over a new connection, as the same browser only by its cookie and token.
    // The cookie and token are picked up from every answer that has them and kept from earlier
    // when it has none, so a test can simply get a page and then post.
    RawResponse send(std::string request) {
        RawClient client{host, uint16_t(port), from};
        // Puts the extra lines directly after the request line, where the headers begin, so they
        // come in front of Host and the cookie.
        request.insert(request.find("\r\n") + 2, extra);
        client.send(request);
        auto answer = client.receive(30s);
        if (!answer) throw std::runtime_error("no answer");
        // Only the part before the first semicolon is kept, the name and value; the attributes are
        // meant for the browser and aren't sent back.
        if (auto set = headerValue(*answer, "Set-Cookie"); set.starts_with("lv_session="))
            cookie = set.substr(0, set.find(';'));
        if (auto at = answer->body.find("name=\"_csrf\" value=\""); at != std::string::npos)
            csrf = answer->body.substr(at + 20, 48);
        return *answer;
    }
    // Empty until an answer has set a cookie, so that the first request goes out with no Cookie
    // header rather than an empty one.
    std::string cookieHeader() const { return cookie.empty() ? "" : "Cookie: " + cookie + "\r\n"; }
    RawResponse get(const std::string& path) {
        return send("GET " + path + " HTTP/1.1\r\nHost: t\r\n" + cookieHeader() + "\r\n");
    }
    // `fields` must already be encoded as a form, with + for a space. The token comes first, and a
    // browser that hasn't loaded a page with a form yet sends it empty.
    RawResponse post(const std::string& path, const std::string& fields) {
        std::string form = "_csrf=" + csrf + (fields.empty() ? "" : "&" + fields);
        return send("POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                    cookieHeader() + "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
    }
};

// This test process in a private network namespace of its own whose loopback device also holds
// 10.77.0.1, so that a client there is another computer to a server started meanwhile; back in
// the first namespace at the end. Root only.
struct AnotherComputer {
    static constexpr const char* address = "10.77.0.1";
    // Must be opened before the constructor leaves this namespace, since it is the only way back
    // to it.
    int original = ::open("/proc/self/ns/net", O_RDONLY);
    bool entered = false;

    AnotherComputer() {
        if (::geteuid() != 0 || original < 0 || ::unshare(CLONE_NEWNET) != 0) return;
        entered =
            vevuvez::testing::runProgram({"ip", "link", "set", "lo", "up"}).status == 0 &&
            vevuvez::testing::runProgram({"ip", "addr", "add", std::string(address) + "/32", "dev", "lo"}).status == 0;
    }
    // A test declares this object before its server, so the server has ended by the time the
    // process goes back to its first network.
    ~AnotherComputer() {
        if (original >= 0) {
            ::setns(original, CLONE_NEWNET);
            ::close(original);
        }
    }
};

// Reads the line "VmRSS:   12345 kB" from the process's status: six characters are skipped, stoul
// passes over the blanks and stops at the unit. A process that is gone gives 0.
size_t residentKB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
}

// A run whose resident memory tells what the program keeps. AddressSanitizer's allocator holds
// freed memory in a quarantine of up to 256 MB and returns free pages only now and then, so there
// the program runs with no quarantine and gives pages back at once; the bound stays the same.
ProgramRun measuringMemory(ProgramRun run) {
#if defined(__SANITIZE_ADDRESS__)
    const char* given = std::getenv("ASAN_OPTIONS");
    // Options that were already set stay in front and are joined with a colon, so the settings of
    // the surrounding test run still reach the program.
    std::string options = given && *given ? std::string(given) + ":" : "";
    run.environment["ASAN_OPTIONS"] =
        options + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=0";
#endif
    // In a build without AddressSanitizer the run passes through unchanged.
    return run;
}

}  // namespace

TEST(HostileAccess, OnlyTheServersOwnComputerMakesTheFirstAdministrator) {
    // Comes first so that the server is started inside the new network and can be reached from
    // both addresses.
    AnotherComputer other;
    if (!other.entered) GTEST_SKIP() << "needs root for a private network namespace";
    TempFolder folder;
    auto library = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", library.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"VEVUVEZ_HOST", "0.0.0.0"},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});

    RawBrowser outside{web.host(), web.port(), AnotherComputer::address};
    // The first page brings the session and the form token. Without them the posts below could be
    // refused for a reason other than the setup code.
    outside.get("/login");
    ASSERT_FALSE(outside.csrf.empty());
    auto asked = outside.get("/welcome");
    EXPECT_EQ(asked.status, 200);
    EXPECT_TRUE(has(asked.body, "name=\"setupCode\"")) << asked.body;
    EXPECT_TRUE(has(asked.body, "VevuvezWeb add-staff")) << asked.body;
    const std::string account = "schoolName=Mine&displayName=Eve&username=eve&password=12345678";
    // All three ways out of the welcome are tried with a well-formed but wrong code. Skipping is
    // among them because it too would end the setup.
    for (const char* path : {"/welcome/save", "/welcome/import", "/welcome/skip"}) {
        auto refused = outside.post(path, account + "&setupCode=2345-6789-ABCD-EFGH");
        EXPECT_EQ(refused.status, 422) << path;
        EXPECT_TRUE(has(refused.body, "That setup code isn")) << refused.body;
    }
    {
        // Looks at the file while the server is still running, so what is checked is what has
        // really been saved and not what a page claims.
        LibraryStore file(library.string(), key.bytes);
        EXPECT_TRUE(file.staffMembers().empty());
        EXPECT_TRUE(file.onboardingState()) << "nothing was set up";
        EXPECT_EQ(file.settings().schoolName, "");
    }

    // The server's own computer: a password too short leaves the page as it was, the rest typed kept.
    RawBrowser here{web.host(), web.port()};
    EXPECT_EQ(here.get("/welcome").status, 200);
    // Seven characters, one short of the eight allowed. The school's name in the same form is
    // valid, which lets the test see whether part of the form was saved ahead of the refusal.
    auto tooShort = here.post("/welcome/save", "schoolName=Hill+School&displayName=Ann&username=ann&password=1234567");
    EXPECT_EQ(tooShort.status, 422);
    EXPECT_TRUE(has(tooShort.body, "The password must be at least 8 characters.")) << tooShort.body;
    EXPECT_TRUE(has(tooShort.body, "value=\"Hill School\"")) << tooShort.body;
    EXPECT_TRUE(has(tooShort.body, "minlength=\"8\""));
    {
        LibraryStore file(library.string(), key.bytes);
        EXPECT_TRUE(file.onboardingState());
        EXPECT_EQ(file.settings().schoolName, "") << "no setting was half saved";
        EXPECT_FALSE(file.loginsEnabled());
    }
    EXPECT_EQ(here.get("/welcome").status, 200);
    // The same form with a password of exactly eight characters is accepted, which puts the limit
    // precisely between the two.
    auto saved = here.post("/welcome/save", "schoolName=Hill+School&displayName=Ann&username=ann&password=12345678");
    EXPECT_EQ(saved.status, 303);
    LibraryStore file(library.string(), key.bytes);
    EXPECT_TRUE(file.loginsEnabled());
    EXPECT_EQ(file.settings().schoolName, "Hill School");
}

TEST(HostileAccess, WrongPasswordsFromOneAddressLockTheAccountThereAlone) {
    Library library;
    ServingWeb web(library.run());
    // Signs in from a chosen loopback address. The user name is sent as "Head" while the account
    // is "head", so failures must count and the right password must work whatever the case of the
    // letters.
    auto login = [&](const char* from, const std::string& password) {
        RawClient client{web.host(), uint16_t(web.port()), from};
        client.send(post("/api/v1/login", Json{{"username", "Head"}, {"password", password}}.dump()));
        return *client.receive(30s);
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(login("127.0.0.9", "wrong horse").status, 401) << i;
    // The sixth attempt from that address, now with the right password. It is refused with the
    // same 401 as a wrong one and differs in its message.
    auto locked = login("127.0.0.9", "correct horse");
    EXPECT_EQ(locked.status, 401);
    EXPECT_TRUE(has(locked.body, "Too many wrong passwords. Try again in 5 minutes.")) << locked.body;
    // Anywhere else the right password still signs in, the sign-in page alike.
    EXPECT_EQ(login("127.0.0.1", "correct horse").status, 200);
    RawBrowser desk{web.host(), web.port(), "127.0.0.10"};
    desk.get("/login");
    EXPECT_EQ(desk.post("/login", "username=head&password=correct+horse").status, 303);
    EXPECT_EQ(login("127.0.0.9", "correct horse").status, 401) << "still locked where it failed";

    LibraryStore file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    bool told = false;
    // Looks through the latest entries for one with both the action and the address; other
    // entries, such as the sign-ins that worked, may stand around it.
    for (const auto& entry : file.recentActivity(20))
        told |= entry.action == "Sign-in locked after wrong passwords" && entry.detail == "127.0.0.9";
    EXPECT_TRUE(told) << "the administrator is told where the lock came from";
    // The lock made here is kept by address, so the account's own count stays 0 and its lock time
    // empty. If these columns were used, five wrong tries from anywhere would shut the account
    // everywhere.
    auto counted = SQLiteDatabase(library.file.string(), LibraryKey::fromText(library.key)->bytes)
                       .query("SELECT failed_attempts, locked_until FROM staff WHERE username = 'head'");
    EXPECT_EQ(counted[0].int_("failed_attempts"), 0) << "the account's own count is the desktop's";
    EXPECT_FALSE(counted[0].optionalInt("locked_until"));

    // A form elsewhere can't post a sign-in: only JSON is taken.
    const std::pair<const char*, int> types[] = {{"text/plain", 415},
                                                 {"application/x-www-form-urlencoded", 415},
                                                 {"multipart/form-data; boundary=x", 415},
                                                 {"application/JSON; charset=utf-8", 200}};
    for (const auto& [type, status] : types) {
        std::string body = R"({"username": "head", "password": "correct horse"})";
        auto answer = ask(web, "POST /api/v1/login HTTP/1.1\r\nHost: t\r\nContent-Type: " + std::string(type) +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(answer.status, status) << type;
    }
}

TEST(HostileAccess, PublicRoutesRefuseAnUploadAtItsHeaders) {
    Library library;
    ServingWeb web(library.run());
    for (const char* path :
         {"/library/act", "/library/me", "/library/home", "/family/abc/summaries", "/welcome/save", "/login"}) {
        RawClient client{web.host(), uint16_t(web.port())};
        // Announces 62,914,560 bytes and sends five. A server that waited for the body before
        // judging it would have nothing to say within the ten seconds, so an answer of 413 must
        // have come from the headers alone.
        client.send("POST " + std::string(path) +
                    " HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
                    std::to_string(60 * 1024 * 1024) + "\r\n\r\n--x\r\n");
        auto answer = client.receive(10s);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 413) << path;
    }
}

TEST(HostileAccess, WrongPupilIDsStopBeingLookedUp) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        store.updateSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
        store.saveStudent({.admissionNumber = "P100", .firstName = "Pia", .lastName = "Known"}, Date::now());
    }
    ServingWeb web(library.run());
    RawBrowser kiosk{web.host(), web.port(), "127.0.0.9"};
    kiosk.get("/library");
    // Gives the body of the page after a lookup. The words searched for are those shown for an
    // unknown ID, so their absence stands for a pupil who was found.
    auto lookUp = [&](const std::string& id) { return kiosk.post("/library/home", "student=" + id).body; };
    EXPECT_FALSE(has(lookUp("P100"), "find that ID")) << "a right ID is found";
    // The IDs P0 to P9, none of which is the pupil's P100. Ten wrong ones are the limit after
    // which this browser is no longer served.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(has(lookUp("P" + std::to_string(i)), "find that ID")) << i;
    // Now not even a right ID is looked up from this browser; another browser elsewhere is.
    EXPECT_TRUE(has(lookUp("P100"), "find that ID"));
    // Differs from the first in both its cookie and its address, so neither of the two ways of
    // counting touches it.
    RawBrowser other{web.host(), web.port(), "127.0.0.10"};
    other.get("/library");
    EXPECT_FALSE(has(other.post("/library/home", "student=P100").body, "find that ID"));
}

TEST(HostileAccess, ADeepWorkbookIsRefusedAndLeavesNoMemoryBehind) {
    Library library;
    ServingWeb web(measuringMemory(library.run()));
    // Ten million unclosed tags in a 30 KB file, as a real zip writer stores them.
    auto made = vevuvez::testing::runProgram(
        {"python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    z.writestr('[Content_Types].xml', '<Types/>')\n"
         "    z.writestr('_rels/.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "relationships\"><Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>')\n"
         "    z.writestr('xl/workbook.xml', '<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\" "
         "xmlns:r=\"r\"/></sheets></workbook>')\n"
         "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships><Relationship Id=\"rId1\" Type=\"worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>')\n"
         "    z.writestr('xl/worksheets/sheet1.xml', '<worksheet><sheetData><row><c t=\"inlineStr\"><is>' + "
         "'<t>' * 10000000)\n",
         (library.folder.path / "deep.xlsx").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // Proves that the file is as small as intended. The sheet inside unpacks to ten million times
    // three characters, about 30 MB, so the size of the upload gives no hint of what reading it
    // costs.
    EXPECT_LT(std::filesystem::file_size(library.folder.path / "deep.xlsx"), 100'000u);

    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/settings/import");
    // Measured after the sign-in and the import page, so that memory the server takes up in
    // ordinary work isn't charged to the uploads.
    size_t before = residentKB(web.pid());
    // Uploading twice tells memory that is kept per file from memory that is merely taken once:
    // something left behind by each upload would be left twice.
    for (int i = 0; i < 2; ++i) {
        auto refused = browser.upload("/settings/import/upload",
                                      {"target=books", "file=@" + (library.folder.path / "deep.xlsx").string()});
        EXPECT_EQ(refused.status, 303) << refused.body;
        // The message is matched only as far as the apostrophe, whose form in the page's HTML then
        // doesn't matter.
        EXPECT_TRUE(has(shown(browser.get(refused.location).body).flash, "couldn")) << refused.location;
    }
    size_t after = residentKB(web.pid());
    std::cout << "resident memory: " << before / 1024 << " MB before, " << after / 1024
              << " MB after two deep uploads\n";
    // Both numbers are in KB, so the server may have grown by no more than 16 MB, about half of
    // what one such sheet unpacks to.
    EXPECT_LT(after, before + 16 * 1024);
}

TEST(HostileAccess, ADeepMARCXMLFileIsRefusedAndLeavesNoMemoryBehind) {
    Library library;
    ServingWeb web(measuringMemory(library.run()));
    // Five million unclosed elements in a 15 MB record.
    auto deep = library.folder.path / "deep.marcxml";
    {
        // The block ends before the upload so that the stream is closed and all of its 15 MB are
        // really in the file.
        std::ofstream out(deep);
        out << "<?xml version=\"1.0\"?><collection xmlns=\"http://www.loc.gov/MARC21/slim\"><record>";
        for (int i = 0; i < 5'000'000; ++i) out << "<x>";
    }
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/settings/import");
    size_t before = residentKB(web.pid());
    for (int i = 0; i < 2; ++i) {
        auto refused = browser.upload("/settings/import/upload", {"target=books", "file=@" + deep.string()});
        EXPECT_EQ(refused.status, 303) << refused.body;
        EXPECT_TRUE(has(shown(browser.get(refused.location).body).flash, "couldn")) << refused.location;
    }
    size_t after = residentKB(web.pid());
    std::cout << "resident memory: " << before / 1024 << " MB before, " << after / 1024
              << " MB after two deep MARCXML uploads\n";
    // The same bound as for the workbook: 16 MB, hardly more than the text of one file, although a
    // tree of five million nested elements would take many times that.
    EXPECT_LT(after, before + 16 * 1024);
}

TEST(HostileAccess, HostsThatAreNoHostAndChunksOnHTTP10AreRefused) {
    Library library;
    ServingWeb web(library.run());
    struct Case {
        std::string request;
        int status;
    };
    // The first three are proper forms of a host: a name with a port, an IPv6 address in brackets
    // and a bare IPv4 address. The next five each break one rule: markup, a space, a slash, a port
    // that isn't a number and a bracket left open. The last uses chunks, which came only with
    // HTTP/1.1.
    const Case cases[] = {
        {"GET /login HTTP/1.1\r\nHost: school.example:8080\r\n\r\n", 200},
        {"GET /login HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", 200},
        {"GET /login HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n", 200},
        {"GET /login HTTP/1.1\r\nHost: evil\"><script>\r\n\r\n", 400},
        {"GET /login HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"GET /login HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
        {"GET /login HTTP/1.1\r\nHost: a:80x\r\n\r\n", 400},
        {"GET /login HTTP/1.1\r\nHost: [::1\r\n\r\n", 400},
        {"POST /login HTTP/1.0\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(web, c.request).status, c.status) << c.request;
}

namespace {

// Takes the value up to the end of the header line, or an empty text if the answer has no such
// header; the comparisons that follow then fail rather than pass by accident.
std::string policyOf(const Answer& answer) {
    std::smatch m;
    if (std::regex_search(answer.head, m, std::regex("\r\nContent-Security-Policy: ([^\r]*)"))) return m[1];
    return "";
}

std::string apiCall(const std::string& token, const std::string& name, const Json& arguments) {
    return post("/api/v1/call/" + name, arguments.dump(), "Authorization: Bearer " + token + "\r\n");
}

}  // namespace

TEST(HostileAccess, PagesRunOnlyTheirOwnScripts) {
    Library library;
    int64_t stocktake = 0;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        store.saveBook({.barcode = "B1", .title = "Holes"});
        stocktake = store.startStocktake("Spring", "", Date::now()).id;
    }
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");

    // Finds an attribute such as onclick= inside a tag. The blank in front of "on" keeps it from
    // matching the middle of another attribute's name.
    const std::regex handler("<[^>]*\\son[a-z]+\\s*=", std::regex::icase);
    const std::regex script("<script\\b([^>]*)>");
    // Gathers the nonces of all the pages. One that turns up again, even on a different page,
    // makes insert report false, and a nonce that can be foreseen would protect nothing.
    std::set<std::string> nonces;
    const std::string pages[] = {"/",
                                 "/desk/fast",
                                 "/desk/offline",
                                 "/settings/sounds",
                                 "/settings/yearend",
                                 "/settings/home",
                                 "/stocktake/" + std::to_string(stocktake),
                                 "/books",
                                 "/library",
                                 "/library/search?q=holes"};
    for (const auto& path : pages) {
        auto page = browser.get(path);
        ASSERT_EQ(page.status, 200) << path;
        std::string policy = policyOf(page);
        std::smatch m;
        // The policy must begin with exactly these two sources and a nonce of 32 hexadecimal
        // digits. Anchoring it at the start rules out another source placed ahead of them.
        ASSERT_TRUE(std::regex_search(policy, m, std::regex("^script-src 'self' 'nonce-([0-9a-f]{32})' ")))
            << path << ": " << policy;
        std::string nonce = m[1];
        EXPECT_TRUE(nonces.insert(nonce).second) << "every answer has a nonce of its own: " << path;
        EXPECT_TRUE(policy.ends_with("; frame-ancestors 'none'")) << policy;
        EXPECT_FALSE(std::regex_search(page.body, handler)) << "an inline handler on " << path;
        for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), script); it != std::sregex_iterator();
             ++it) {
            std::string attributes = (*it)[1];
            // Scripts with an address are covered by 'self' in the policy and need no nonce; only
            // scripts written into the page are held to it.
            if (has(attributes, " src=")) continue;
            // An exact comparison, so an inline script may have the nonce of its own page's header
            // and no other attribute. One with a nonce from elsewhere would be blocked by the
            // browser.
            EXPECT_EQ(attributes, " nonce=\"" + nonce + "\"") << path;
        }
    }
    // Answers that are no page let only the server's own files run.
    for (const char* path : {"/page.js", "/nowhere", "/api/v1/call/books"}) {
        EXPECT_EQ(policyOf(browser.get(path)), "script-src 'self'; frame-ancestors 'none'") << path;
    }
}

TEST(HostileAccess, AnUploadsCopiesCountInTheServersBodyMemory) {
    Library library(R"({"bodyMemoryMB": 8})");
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/settings/import");
    // Writes a CSV with a proper heading and a single line as long as asked, and returns it in the
    // form the upload takes. The temporary stream is closed at the end of its statement, so the
    // file is complete.
    auto file = [&](const std::string& name, size_t megabytes) {
        auto path = library.folder.path / name;
        std::ofstream(path) << "Barcode,Title\n" << std::string(megabytes * 1024 * 1024, 'a');
        return "file=@" + path.string();
    };
    // Parsing holds the body, each file in the uploads and the last of its name once more: three
    // times 3 MB is more than the 8 MB the server may hold, where the body alone would fit.
    auto refused = browser.upload("/settings/import/upload", {"target=books", file("big.csv", 3)});
    EXPECT_EQ(refused.status, 503) << refused.head;
    EXPECT_TRUE(has(refused.head, "\r\nRetry-After: ")) << refused.head;
    // Three times 2 MB is 6 MB and fits within the 8. That it is taken straight after the refusal
    // also shows that the refused upload no longer fills the server's share.
    auto taken = browser.upload("/settings/import/upload", {"target=books", file("fits.csv", 2)});
    EXPECT_EQ(taken.status, 303) << taken.head;
}

TEST(HostileAccess, DeletingAStocktakeAndImportingPhotosNeedAnAdministratorOnBothRoads) {
    Library library;
    int64_t onTheWeb = 0, overTheAPI = 0, webPupil = 0, apiPupil = 0;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        store.addStaff("desk", "Desk Librarian", "correct horse", StaffRole::librarian);
        // Separate stocktakes and pupils for the two roads, so that the result of one can't be
        // mistaken for the other's.
        onTheWeb = store.startStocktake("Web", "", Date::now()).id;
        overTheAPI = store.startStocktake("API", "", Date::now()).id;
        webPupil = store.saveStudent({.admissionNumber = "P100", .firstName = "Pia", .lastName = "Web"}).id;
        apiPupil = store.saveStudent({.admissionNumber = "P200", .firstName = "Pat", .lastName = "Api"}).id;
    }
    auto photo = library.folder.path / "photo.png";
    ASSERT_EQ(vevuvez::testing::runProgram({"convert", "-size", "20x24", "xc:#2266aa", photo.string()}).status, 0);
    std::string bytes = vevuvez::testing::readFile(photo);
    ServingWeb web(library.run());
    // Four answers read from the file itself: whether each of the two stocktakes is still there
    // and whether each of the two pupils has a photo. Comparing the four together catches a change
    // on the wrong road as well.
    auto state = [&] {
        LibraryStore file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        std::set<int64_t> stocktakes;
        for (const auto& s : file.stocktakes()) stocktakes.insert(s.id);
        return std::tuple{stocktakes.contains(onTheWeb), stocktakes.contains(overTheAPI),
                          file.studentPhoto(webPupil).has_value(), file.studentPhoto(apiPupil).has_value()};
    };

    // The librarian first: refused on both roads, nothing changed; then the administrator.
    for (auto [user, allowed] : {std::pair{"desk", false}, std::pair{"head", true}}) {
        SCOPED_TRACE(user);
        // One cookie file per user, or the administrator would go on in the librarian's session.
        CurlBrowser browser(web.url(), library.folder.path / (std::string(user) + ".txt"));
        signIn(browser, user);
        browser.get("/stocktake/" + std::to_string(onTheWeb));
        browser.post("/stocktake/" + std::to_string(onTheWeb) + "/delete", {});
        browser.get("/labels?kind=cards");
        // The picture is sent under the name P100.png, which ties it to the pupil by admission
        // number; the name of the file on disk would match nobody.
        auto sent = browser.upload("/labels/photos", {"files=@" + photo.string() + ";filename=P100.png"});
        EXPECT_EQ(sent.status, 303);
        if (!allowed) {
            EXPECT_EQ(shown(browser.get(sent.location).body).flash,
                      "Only an administrator can add photos from a folder.");
        }

        std::string token = apiToken(web, user, "correct horse");
        auto deleted = ask(web, apiCall(token, "deleteStocktake", {{"id", overTheAPI}}));
        auto imported =
            ask(web,
                apiCall(token, "importStudentPhotos",
                        {{"files", Json::array({PhotoFile{"P200.png", Bytes(bytes.begin(), bytes.end())}.toJson()})}}));
        EXPECT_EQ(deleted.status, allowed ? 200 : 403) << deleted.body;
        EXPECT_EQ(imported.status, allowed ? 200 : 403) << imported.body;
        // For the librarian this expects true, true, false, false: both stocktakes kept and no
        // photo. For the administrator it is the reverse, false, false, true, true.
        EXPECT_EQ(state(), std::tuple(!allowed, !allowed, allowed, allowed));
    }
}

TEST(HostileAccess, PicturesNamesAndTheActivityLogRefuseWhatTheyCantHold) {
    Library library;
    int64_t book = 0;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        book = store.saveBook({.barcode = "B1", .title = "Holes"}).id;
    }
    // A real PNG of 30000 by 30000 one-bit pixels: 110 KB that a browser would decode to 3.6 GB.
    auto huge = library.folder.path / "huge.png";
    // A row of 30000 one-bit pixels takes 3750 bytes and one more for the filter, hence 3751. All
    // rows together are about 112 MB of zeros, which compress to very little. The checksums are
    // worked out properly, so the picture is refused for its size and not for being broken.
    auto made = vevuvez::testing::runProgram(
        {"python3", "-c",
         "import struct, sys, zlib\n"
         "def chunk(kind, data):\n"
         "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
         "rows = (b'\\0' * 3751) * 30000\n"
         "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 30000, 30000, 1, 0, 0, 0, 0))\n"
         "png += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')\n"
         "open(sys.argv[1], 'wb').write(png)\n",
         huge.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_LT(std::filesystem::file_size(huge), 400'000u);
    ServingWeb web(library.run());
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/books/" + std::to_string(book));
    auto cover = browser.upload("/books/" + std::to_string(book) + "/cover", {"file=@" + huge.string()});
    EXPECT_EQ(cover.status, 303);
    EXPECT_TRUE(has(shown(browser.get(cover.location).body).flash, "at most 8000 pixels a side and 40 megapixels"));

    std::string token = apiToken(web, "head", "correct horse");
    std::string bytes = vevuvez::testing::readFile(huge);
    // A line break in the name could begin a header line of its own in a mail addressed to the
    // pupil, here one that adds a recipient.
    Student mailHeader{.admissionNumber = "P1", .firstName = "Ann\r\nBcc: all@school.example", .lastName = "Lee"};
    struct Case {
        std::string name;
        Json arguments;
        int status;
        std::string why;
    };
    // The first two are refused by the library with 409, as values it can't hold. The third is
    // turned away as a wrong request with 400, because the entry would claim an event that only
    // the server may report.
    const Case cases[] = {
        {"setBookCover", {{"id", book}, {"data", base64Encode(bytes)}}, 409, "at most 8000 pixels a side"},
        {"saveStudent", {{"student", mailHeader.toJson()}}, 409, "isn't a valid value for First name"},
        {"logActivity",
         {{"action", "Sign-in locked after wrong passwords"}},
         400,
         "That action can't be written to the activity log."},
    };
    for (const auto& c : cases) {
        auto answer = ask(web, apiCall(token, c.name, c.arguments));
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_TRUE(has(answer.body, c.why)) << c.name << ": " << answer.body;
    }
    // Checks behind the answers that neither the cover, the pupil nor the activity entry was
    // stored.
    LibraryStore file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    EXPECT_FALSE(file.bookCover(book));
    EXPECT_TRUE(file.searchStudents("", std::nullopt, true).empty());
    for (const auto& entry : file.recentActivity(50)) {
        EXPECT_NE(entry.action, "Sign-in locked after wrong passwords") << "nothing was written for the caller";
    }
}

// A JPEG of 86 bytes with one stray byte before a frame header of 30000 by 30000: a decoder skips
// the byte and reads the size, so every road refuses it as a cover, a pupil's photo and the logo,
// with the words of a picture too large to show.
namespace {

// Appends the lowest `count` bytes of the value with the least significant first, as WebP stores
// its numbers: 99 in three bytes becomes 0x63, 0, 0. Bits above that are dropped, so the count
// must be large enough for the value.
void le(std::string& bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes += char((value >> (8 * i)) & 0xFF);
}

// A JPEG whose frame, 30000 × 30000, hides behind a stray byte a strict reader stops at.
std::string hiddenFrameJPEG() {
    // Written as a list of characters because the data contains zero bytes, at which a plain text
    // literal would end. This is the start marker and an ordinary JFIF segment of 16 bytes, 20
    // bytes in all.
    std::string jpeg = {'\xFF', '\xD8', '\xFF', '\xE0', 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    jpeg += std::string{0x00};  // the stray byte
    // The frame header: 11 bytes long, 8 bits a sample, then height and width as 0x7530, which is
    // 30000, with the high byte first.
    jpeg += std::string{'\xFF', '\xC0', 0, 11, 8, 0x75, 0x30, 0x75, 0x30, 1, 1, 0x11, 0};
    // A scan header, 40 bytes standing in for picture data and the end marker. With the parts
    // before it that makes 20 + 1 + 13 + 10 + 40 + 2 = 86 bytes.
    jpeg += std::string{'\xFF', '\xDA', 0, 8, 1, 1, 0, 0, 63, 0} + std::string(40, 'Z') + "\xFF\xD9";
    return jpeg;
}

// An extended WebP whose header says 100 × 100 around a lossless picture of 16384 × 16384, the
// size a decoder reads and allocates for.
std::string mismatchedWebP() {
    std::string chunks = "VP8X";
    le(chunks, 10, 4);
    le(chunks, 0, 4);   // no flags, reserved
    le(chunks, 99, 3);  // canvas width - 1
    le(chunks, 99, 3);  // canvas height - 1
    std::string stream = "\x2F";
    // Both sizes are stored less one in 14 bits each: 16383 stands for 16384, with the height
    // moved up 14 places. The shift binds tighter than the |, so no brackets are needed.
    le(stream, 16383 | 16383u << 14, 4);  // width - 1, height - 1, no alpha, version 0
    stream += std::string(27, '\0');
    chunks += "VP8L";
    le(chunks, uint32_t(stream.size()), 4);
    chunks += stream;
    std::string webp = "RIFF";
    // The size in the RIFF header counts the word WEBP and the chunks but not its own eight bytes.
    // Here the chunks are 18 + 40 = 58 bytes, so 62 is written and the file is 70 bytes long.
    le(webp, uint32_t(chunks.size() + 4), 4);
    return webp + "WEBP" + chunks;
}

}  // namespace

TEST(HostileAccess, APictureWhoseSizeIsHiddenFromAStrictReaderIsRefusedEverywhere) {
    // Each of the two would pass if only its outer or first readable size were believed: the JPEG
    // seems to have none, and the WebP claims 100 by 100. The sizes within, 30000 and 16384 a
    // side, are beyond both limits.
    const std::pair<const char*, std::string> pictures[] = {{"hidden.jpg", hiddenFrameJPEG()},
                                                            {"mismatched.webp", mismatchedWebP()}};
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        Library library;
        int64_t book = 0, pupil = 0;
        {
            LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
            book = store.saveBook({.barcode = "B1", .title = "Holes"}).id;
            pupil = store.saveStudent({.admissionNumber = "P1", .firstName = "Ann"}).id;
        }
        auto file = library.folder.path / name;
        vevuvez::testing::writeFile(file, picture);
        const std::string refusal = "at most 8000 pixels a side and 40 megapixels";

        ServingWeb web(library.run());
        CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
        signIn(browser, "head");
        for (const std::string& page :
             {"/books/" + std::to_string(book) + "/cover", "/students/" + std::to_string(pupil) + "/photo",
              std::string("/settings/logo")}) {
            SCOPED_TRACE(page);
            // Opens the page the upload belongs to by cutting off the last part of the address:
            // "/books/1/cover" gives "/books/1", and "/settings/logo" gives "/settings".
            browser.get(page.substr(0, page.rfind('/')));
            auto sent = browser.upload(page, {"file=@" + file.string()});
            EXPECT_EQ(sent.status, 303);
            EXPECT_TRUE(has(shown(browser.get(sent.location).body).flash, refusal));
        }
        std::string token = apiToken(web, "head", "correct horse");
        // The same bytes as base64 through the three calls that store a picture. A limit applied
        // just to the upload forms would let them in here.
        const std::pair<std::string, Json> calls[] = {
            {"setBookCover", {{"id", book}, {"data", base64Encode(picture)}}},
            {"setStudentPhoto", {{"id", pupil}, {"data", base64Encode(picture)}}},
            {"setAsset", {{"key", "schoolLogo"}, {"data", base64Encode(picture)}}},
        };
        for (const auto& [call, arguments] : calls) {
            auto answer = ask(web, apiCall(token, call, arguments));
            EXPECT_EQ(answer.status, 409) << call << ": " << answer.body;
            EXPECT_TRUE(has(answer.body, refusal)) << call << ": " << answer.body;
        }
        web.stop(SIGTERM);
        LibraryStore stored(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        // None of the six attempts for this picture, three on pages and three over the API, may
        // have left anything in the file.
        EXPECT_FALSE(stored.bookCover(book));
        EXPECT_FALSE(stored.studentPhoto(pupil));
        EXPECT_FALSE(stored.schoolLogo());
    }
}

// Texts past their bounds: the record and settings forms refuse them with the words the API uses
// and show the form again as typed; nothing is cut and called saved.
TEST(HostileApp, FormsRefuseWhatTheAPIRefusesAndKeepWhatWasTyped) {
    Library library;
    ServingWeb web(library.run());
    std::string token = apiToken(web, "head", "correct horse");
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    // One character past the bounds of 100, 200, 500, 1000 and 10000, each in a letter of its own
    // so that a value shown again can't be taken for another.
    const std::string code(101, 'c'), name(201, 'n'), title(501, 't'), line(1001, 'w'), notes(10001, 'm');
    // Adding "/." still names the same folder, so the path grows past 1000 characters and goes on
    // existing. The refusal must then be about its length and not about a folder that can't be
    // found.
    std::string folder = library.folder.path.string();  // a folder there is, named past a line's bound
    while (folder.size() <= 1000) folder += "/.";
    auto valueOf = [](const std::string& typed) { return "value=\"" + typed + "\""; };
    // Applies one change to a set of default settings and wraps it as the arguments of
    // setSettings, so every such case has a single thing wrong with it.
    auto settingsWith = [](auto change) {
        LibrarySettings s;
        change(s);
        return Json{{"settings", s.toJson()}};
    };
    // `from` is the page opened first and `page` the address the form is sent to. `kept` lists
    // pieces of HTML that must be in the answer: the refused text in full and, in some cases, a
    // valid choice made beside it.
    struct Case {
        const char* what;
        std::string refusal;
        std::string call;
        Json arguments;
        std::string from, page;
        FormFields form;
        std::vector<std::string> kept;  // the typed values as the form shows them again
    };
    // The staff, receipt, backup and school system cases also fill in fields that are in order,
    // such as the role "admin" or 9 days, because a form that only redraws the refused field would
    // lose those.
    const Case cases[] = {
        {"a book's title",
         "Title can be at most 500 characters.",
         "saveBook",
         {{"book", Book{.barcode = "B9", .title = title}.toJson()}},
         "/books/new",
         "/books/save",
         {{"barcode", "B9"}, {"title", title}},
         {valueOf(title)}},
        {"a book's publisher",
         "Publisher can be at most 500 characters.",
         "saveBook",
         {{"book", Book{.barcode = "B9", .title = "Holes", .publisher = title}.toJson()}},
         "/books/new",
         "/books/save",
         {{"barcode", "B9"}, {"title", "Holes"}, {"publisher", title}},
         {valueOf(title)}},
        {"a student's first name",
         "First name can be at most 200 characters.",
         "saveStudent",
         {{"student", Student{.admissionNumber = "S9", .firstName = name}.toJson()}},
         "/students/new",
         "/students/save",
         {{"admissionNumber", "S9"}, {"firstName", name}},
         {valueOf(name)}},
        {"a student's form",
         "Form / class can be at most 200 characters.",
         "saveStudent",
         {{"student", Student{.admissionNumber = "S9", .firstName = "Ann", .form = name}.toJson()}},
         "/students/new",
         "/students/save",
         {{"admissionNumber", "S9"}, {"firstName", "Ann"}, {"form", name}},
         {valueOf(name)}},
        {"the school's name",
         "School name can be at most 200 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.schoolName = name; }),
         "/settings",
         "/settings/save",
         {{"section", "general"}, {"schoolName", name}},
         {valueOf(name)}},
        {"what student IDs start with",
         "Starts with can be at most 100 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.studentIDPrefix = code; }),
         "/settings",
         "/settings/save",
         {{"section", "general"}, {"studentIDPrefix", code}},
         {valueOf(code)}},
        {"the currency",
         "Currency can be at most 100 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.currencySymbol = code; }),
         "/settings/loans",
         "/settings/save",
         {{"section", "loans"}, {"currencySymbol", code}},
         {valueOf(code)}},
        {"the web address parents use",
         "Web address parents use can be at most 1000 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.familyBaseURL = line; }),
         "/settings/reading",
         "/settings/save",
         {{"section", "reading"}, {"familyBaseURL", line}},
         {valueOf(line)}},
        {"the mail's From name",
         "From name can be at most 200 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.fromName = name; }),
         "/settings/email",
         "/settings/email/save",
         {{"fromName", name}},
         {valueOf(name)}},
        {"a staff member's user name",
         "User name can be at most 100 characters.",
         "addStaff",
         {{"username", code}, {"displayName", "Ann"}, {"password", "12345678"}, {"role", "librarian"}},
         "/settings/staff",
         "/settings/staff/add",
         {{"username", code}, {"displayName", "Ann Lee"}, {"password", "12345678"}, {"role", "admin"}},
         {valueOf(code), valueOf("Ann Lee"), "<option value=\"admin\" selected>"}},
        {"the receipt's message",
         "Message can be at most 10000 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.receiptFooter = notes; }),
         "/settings/receipts",
         "/settings/receipts/save",
         {{"receiptFooter", notes}, {"receiptSize", "A4 / Letter"}},
         {"rows=\"3\">" + notes + "</textarea>", "<option value=\"A4 / Letter\" selected>"}},
        {"the backup folder",
         "Backup folder can be at most 1000 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.backupFolder = folder; }),
         "/settings/backups",
         "/settings/backups/save",
         {{"backupFolder", folder}, {"backupKeepDays", "9"}},
         {valueOf(folder), valueOf("9")}},
        {"the school system's server address",
         "Server address can be at most 1000 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.oneRosterBaseURL = line; }),
         "/settings/schoolsystem",
         "/settings/schoolsystem/save",
         {{"studentSyncSource", "oneroster"}, {"oneRosterBaseURL", line}, {"oneRosterClientID", "lib-1"}},
         {valueOf(line), valueOf("lib-1"), "<option value=\"oneroster\" selected>"}},
        {"the Wonde school ID, asking for access",
         "School ID can be at most 100 characters.",
         "setSettings",
         settingsWith([&](LibrarySettings& s) { s.wondeSchoolID = code; }),
         "/settings/schoolsystem",
         "/settings/schoolsystem/access",
         {{"studentSyncSource", "wonde"}, {"wondeSchoolID", code}, {"contactName", "Sam Taylor"}},
         {valueOf(code), valueOf("Sam Taylor")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = ask(web, apiCall(token, c.call, c.arguments));
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(Json::parse(answer.body)["error"].value("message", ""), c.refusal) << answer.body;
        browser.get(c.from);
        auto sent = browser.post(c.page, c.form);
        // The form comes back in this very answer. A redirect would lose what was typed unless it
        // were stored somewhere in between.
        EXPECT_EQ(sent.status, 200);
        for (const auto& kept : c.kept) EXPECT_TRUE(has(sent.body, kept)) << "what was typed is on the form again";
        EXPECT_EQ(shown(sent.location.empty() ? sent.body : browser.get(sent.location).body).flash,
                  htmlEscape(c.refusal));
    }
    web.stop(SIGTERM);
    LibraryStore stored(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    EXPECT_FALSE(stored.bookScanned("B9", LibraryStore::ScanPreference::any));
    EXPECT_TRUE(stored.searchStudents("", std::nullopt, true).empty());
    // Only "head" from the start; neither road added a staff member.
    EXPECT_EQ(stored.staffMembers().size(), 1u);
    EXPECT_EQ(stored.settings().studentSyncSource, "") << "nothing of a refused form is saved";
    // `standard` is a fresh set of defaults, so the comparison asks whether each field is still
    // what a new library has. A value cut to its bound and saved would differ from it.
    const LibrarySettings kept = stored.settings(), standard;
    const std::pair<std::string, std::string> fields[] = {{kept.schoolName, standard.schoolName},
                                                          {kept.studentIDPrefix, standard.studentIDPrefix},
                                                          {kept.currencySymbol, standard.currencySymbol},
                                                          {kept.familyBaseURL, standard.familyBaseURL},
                                                          {kept.fromName, standard.fromName},
                                                          {kept.receiptFooter, standard.receiptFooter},
                                                          {kept.backupFolder, standard.backupFolder},
                                                          {kept.oneRosterBaseURL, standard.oneRosterBaseURL},
                                                          {kept.wondeSchoolID, standard.wondeSchoolID}};
    for (const auto& [field, was] : fields) EXPECT_EQ(field, was) << "no setting was cut to fit and saved";
}

// ─── Behind a reverse proxy on the server's own computer: every client reaches the server from
// a loopback address, the proxy naming it in X-Forwarded-For.

namespace {

// Finds the code in what the program printed: four groups of four characters joined by hyphens,
// without the digits 0 and 1. For "setup code 2345-6789-ABCD-EFGH" it gives the code alone, and an
// empty text when none was printed.
std::string setupCodeIn(const std::string& output) {
    std::smatch found;
    static const std::regex code("setup code ([2-9A-Z]{4}(-[2-9A-Z]{4}){3})");
    return std::regex_search(output, found, code) ? found[1].str() : "";
}

std::string forwardedFor(const std::string& client) { return "X-Forwarded-For: " + client + "\r\n"; }

}  // namespace

TEST(BehindAProxy, TheWelcomeOfAForwardedClientNeedsTheSetupCodeWhoeverIsTrusted) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "the proxy trusted" : "no proxy trusted");
        TempFolder folder;
        auto library = folder.path / "Library.sqlite";
        LibraryKey key = LibraryKey::random();
        // The trusted range covers every loopback address. The other run has an empty object, so
        // no proxy is trusted at all, and everything else about the two runs is the same.
        std::ofstream(folder.path / "site.json") << (trusted ? R"({"trustedProxies": ["127.0.0.0/8"]})" : "{}");
        ServingWeb web(ProgramRun{.arguments = {"--config", (folder.path / "site.json").string()},
                                  .environment = {{"VEVUVEZ_DB", library.string()},
                                                  {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                                  {"XDG_DATA_HOME", (folder.path / "home").string()}},
                                  .folder = folder.path});
        std::string code = setupCodeIn(web.output());
        ASSERT_FALSE(code.empty()) << web.output();
        auto kept = folder.path / "setup-code.txt";  // the data folder is the library's
        EXPECT_EQ(modeOf(kept), 0600u);
        std::ifstream keptCode(kept);
        // The file holds the same code as the output and a line end, nothing more, so someone with
        // access to the computer can look it up later.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptCode), {}), code + "\n");

        // The server's own computer, through no proxy: the welcome as it always was.
        RawBrowser here{web.host(), web.port(), "127.0.0.1"};
        auto local = here.get("/welcome");
        EXPECT_EQ(local.status, 200);
        EXPECT_FALSE(has(local.body, "name=\"setupCode\""));

        RawBrowser stranger{web.host(), web.port(), "127.0.0.1", forwardedFor("10.99.4.2")};
        auto asked = stranger.get("/welcome");
        ASSERT_EQ(asked.status, 200);
        EXPECT_TRUE(has(asked.body, "name=\"setupCode\"")) << asked.body;
        EXPECT_TRUE(has(asked.body, "setup-code.txt"));
        EXPECT_TRUE(has(asked.body, "VevuvezWeb add-staff"));
        const std::string account = "schoolName=Hill+School&displayName=Eve&username=eve&password=12345678";
        auto wrong = stranger.post("/welcome/save", account + "&setupCode=2345-6789-ABCD-EFGH");
        EXPECT_EQ(wrong.status, 422);
        EXPECT_TRUE(has(wrong.body, "That setup code isn")) << wrong.body;
        EXPECT_TRUE(has(wrong.body, "value=\"Hill School\"")) << "what was typed is kept";
        // Skipping with no code at all is refused as well. It counts as the second failure, which
        // is why the loop further down begins at 2.
        EXPECT_EQ(stranger.post("/welcome/skip", "").status, 422);
        {
            LibraryStore file(library.string(), key.bytes);
            EXPECT_TRUE(file.staffMembers().empty());
            EXPECT_TRUE(file.onboardingState());
        }
        // Wrong codes count as failed sign-ins of the client's address: trusted, the proxy's other
        // clients go on; not trusted, they are all the proxy's one address.
        for (size_t i = 2; i < SignInThrottle::failuresPerMinute; ++i)
            ASSERT_EQ(stranger.post("/welcome/save", account + "&setupCode=wrong").status, 422) << i;
        // Even the right code is no longer looked at once the failures of the minute are used up,
        // or guessing could simply go on.
        EXPECT_EQ(stranger.post("/welcome/save", account + "&setupCode=" + code).status, 429);
        RawBrowser colleague{web.host(), web.port(), "127.0.0.1", forwardedFor("10.99.4.3")};
        colleague.get("/welcome");
        std::string lowerCase = code;
        // The code is accepted in small letters too. The cast is needed because tolower is
        // undefined for negative char values.
        for (char& c : lowerCase) c = char(std::tolower(static_cast<unsigned char>(c)));
        auto saved = colleague.post("/welcome/save", account + "&setupCode=" + lowerCase);
        if (!trusted) {
            EXPECT_EQ(saved.status, 429);
            // Without trust the colleague shares the proxy's address and with it the stranger's
            // failures, so this run ends here; the checks after it apply to the trusted one.
            continue;
        }
        EXPECT_EQ(saved.status, 303) << saved.body;
        EXPECT_FALSE(std::filesystem::exists(kept)) << "an administrator exists: the code is gone";
        LibraryStore file(library.string(), key.bytes);
        EXPECT_TRUE(file.loginsEnabled());
        EXPECT_EQ(file.settings().schoolName, "Hill School");
    }
}

TEST(BehindAProxy, EachForwardedClientHasItsOwnLockOutPupilIDThrottleAndLogLine) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "the proxy trusted" : "no proxy trusted");
        // Naming the proxy is the only difference between the two runs, and the log level lets the
        // request lines show which client each one was counted for.
        Library library(trusted ? R"({"api": true, "logLevel": "debug", "trustedProxies": ["127.0.0.1", "::1"]})"
                                : R"({"api": true, "logLevel": "debug"})");
        {
            LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
            store.updateSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
            store.saveStudent({.admissionNumber = "P100", .firstName = "Pia", .lastName = "Known"}, Date::now());
        }
        ServingWeb web(library.run());
        const std::string peer = "127.0.0.1", kiosk = "10.99.4.2", office = "10.99.4.3";
        // The connection comes from the proxy's address in every call and only the header changes,
        // so any difference between clients must have been read from it.
        auto login = [&](const std::string& client, const std::string& password) {
            RawClient proxy{web.host(), uint16_t(web.port()), peer.c_str()};
            proxy.send(
                post("/api/v1/login", Json{{"username", "head"}, {"password", password}}.dump(), forwardedFor(client)));
            return *proxy.receive(30s);
        };
        for (int i = 0; i < 5; ++i) ASSERT_EQ(login(kiosk, "wrong horse").status, 401) << i;
        EXPECT_EQ(login(kiosk, "correct horse").status, 401) << "locked where it failed";
        EXPECT_EQ(login(office, "correct horse").status, trusted ? 200 : 401);

        // Forty wrong pupil IDs from the kiosk, ten a browser (a browser's own limit).
        for (int browser = 0; browser < 4; ++browser) {
            // A new browser without a cookie in each round, since one browser is stopped after ten
            // wrong IDs. Together they try P0 to P39, which leaves out the real P100, and use up
            // what the address is allowed.
            RawBrowser pupils{web.host(), web.port(), peer.c_str(), forwardedFor(kiosk)};
            pupils.get("/library");
            for (int i = 0; i < 10; ++i) pupils.post("/library/home", "student=P" + std::to_string(browser * 10 + i));
        }
        // True when the pupil's right ID is found. It too starts with a fresh browser, so that a
        // refusal is owed to the address and not to the cookie.
        auto found = [&](const std::string& client) {
            RawBrowser pupils{web.host(), web.port(), peer.c_str(), forwardedFor(client)};
            pupils.get("/library");
            return !has(pupils.post("/library/home", "student=P100").body, "find that ID");
        };
        EXPECT_FALSE(found(kiosk));
        EXPECT_EQ(found(office), trusted);
        ASSERT_EQ(web.stop(SIGTERM), 0);

        std::string lockedAt = trusted ? kiosk : peer;
        EXPECT_TRUE(has(web.output(), "POST /api/v1/login 401 ")) << web.output();
        // The dots of the address are escaped before it goes into the expression, where a bare dot
        // would match any character.
        std::regex line(" debug Vevuvez: POST /api/v1/login 401 [0-9.]+ ms from " +
                        std::regex_replace(lockedAt, std::regex("\\."), "\\.") + "\n");
        EXPECT_TRUE(std::regex_search(web.output(), line)) << web.output();
        // The forwarded address may stand in the log only if the proxy is trusted; otherwise the
        // header is a claim that anyone could make.
        EXPECT_EQ(has(web.output(), " from " + kiosk + "\n"), trusted);
        LibraryStore file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        bool told = false;
        for (const auto& entry : file.recentActivity(20))
            told |= entry.action == "Sign-in locked after wrong passwords" && entry.detail == lockedAt;
        EXPECT_TRUE(told) << "the lock names the client it came from";
    }
}

namespace {

// CPU-bound children, one more than twice the processors and at least forty, so that the
// machine's load stands near forty while it lives; they end with it (or with this process).
struct BusyMachine {
    std::vector<pid_t> children;
    BusyMachine() {
        // On 8 processors this gives max(40, 17) = 40 and on 32 it gives 65. When the number of
        // processors can't be found out it is reported as 0, and the forty still apply.
        unsigned count = std::max(40u, 2 * std::thread::hardware_concurrency() + 1);
        for (unsigned i = 0; i < count; ++i) {
            pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                // If the parent ended between the fork and the request above, its death will send
                // no signal any more. The child then finds itself adopted by process 1 and leaves
                // by itself instead of spinning on for good.
                if (::getppid() == 1) ::_exit(0);
                // Volatile forces each step to be carried out; an endless loop without any effect
                // could be removed when the program is optimised.
                volatile uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            // A fork that failed gives -1 and must not get into the list, because kill with -1
            // goes to every process the user may signal.
            if (child > 0) children.push_back(child);
        }
    }
    ~BusyMachine() {
        for (pid_t child : children) ::kill(child, SIGKILL);
        // Waits only after all have been told to end, so none of them works on while another is
        // collected. Without the wait they would stay behind as dead entries until the tests
        // finish.
        for (pid_t child : children) ::waitpid(child, nullptr, 0);
    }
};

}  // namespace

TEST(BehindAProxy, EightDesksSignInAtOnceFromOneAddressOnABusyMachine) {
    Library library;
    constexpr int desks = 8;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        for (int i = 0; i < desks; ++i)
            store.addStaff("desk" + std::to_string(i), "Desk " + std::to_string(i), "desk password",
                           StaffRole::librarian);
    }
    ServingWeb web(library.run());
    // Made after the server has started, so its start isn't slowed, and alive until the last round
    // has been judged.
    BusyMachine busy;
    for (int round = 0; round < 3; ++round) {
        // Every desk connected first, then all eight sign-ins sent at the same moment.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < desks; ++i)
            clients.push_back(std::make_unique<RawClient>(web.host(), uint16_t(web.port())));
        // Counts the eight threads and this one. Nobody passes before all nine have arrived, so a
        // thread that was started early can't send ahead of the rest.
        std::latch ready(desks + 1);
        // Sized beforehand so that each thread writes to a place of its own. No lock is needed,
        // and the results are read only after every thread has been joined.
        std::vector<std::optional<RawResponse>> answers(desks);
        std::vector<std::thread> sending;
        for (int i = 0; i < desks; ++i) {
            sending.emplace_back([&, i] {
                std::string body = Json{{"username", "desk" + std::to_string(i)}, {"password", "desk password"}}.dump();
                ready.arrive_and_wait();
                clients[size_t(i)]->send(post("/api/v1/login", body));
                // A generous wait, as the processors are kept busy on purpose. What is tested is
                // that all eight are let in, not how quickly.
                answers[size_t(i)] = clients[size_t(i)]->receive(120s);
            });
        }
        ready.arrive_and_wait();
        for (auto& t : sending) t.join();
        for (int i = 0; i < desks; ++i) {
            ASSERT_TRUE(answers[size_t(i)]) << "round " << round << ", desk " << i;
            EXPECT_EQ(answers[size_t(i)]->status, 200)
                << "round " << round << ", desk " << i << ": " << answers[size_t(i)]->body;
            EXPECT_TRUE(has(answers[size_t(i)]->body, "\"token\""));
        }
    }
}

namespace {

// A sign-in over the API through the proxy on the server's own computer, the proxy adding
// `headers` (or none: the computer itself).
RawResponse loginThrough(const ServingWeb& web, const std::string& headers, const std::string& user,
                         const std::string& password) {
    RawClient proxy{web.host(), uint16_t(web.port()), "127.0.0.1"};
    proxy.send(post("/api/v1/login", Json{{"username", user}, {"password", password}}.dump(), headers));
    auto answer = proxy.receive(30s);
    if (!answer) throw std::runtime_error("no answer");
    return *answer;
}

}  // namespace

// One computer takes any number of addresses of its IPv6 network: through the proxy, addresses
// of one /64 share the lock-out, the sign-in throttle, the pupil-ID throttle and the count of
// wrong setup codes; another network's client goes on.
TEST(BehindAProxy, EveryAddressOfAnIPv6NetworkIsOneClient) {
    const std::string wrong = "That user name or password isn't right.";
    // The number becomes the last group of the address: in(131) is fd51::131. All of them share
    // the first 64 bits, fd51:0:0:0, and so count as one client.
    auto in = [](int n) { return forwardedFor("fd51::" + std::to_string(n)); };
    // Its fourth group is 1, which puts it in another /64. The brackets and the port must be taken
    // off before the network can be compared.
    const std::string elsewhere = forwardedFor("[fd51:0:0:1::2]:4711");
    {
        Library library(R"({"api": true, "trustedProxies": ["127.0.0.1", "::1"]})");
        {
            LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
            store.updateSettings([](LibrarySettings& s) { s.studentsCanReturn = true; });
            store.saveStudent({.admissionNumber = "P100", .firstName = "Pia", .lastName = "Known"}, Date::now());
        }
        ServingWeb web(library.run());
        for (int i = 0; i < 5; ++i) ASSERT_EQ(loginThrough(web, in(2), "head", "wrong horse").status, 401) << i;
        // A different address from the one that failed, and the right password: the lock holds
        // because it belongs to the network.
        auto locked = loginThrough(web, in(131), "head", "correct horse");
        EXPECT_EQ(locked.status, 401);
        EXPECT_TRUE(has(locked.body, "Too many wrong passwords. Try again in 5 minutes.")) << locked.body;
        EXPECT_EQ(loginThrough(web, elsewhere, "head", "correct horse").status, 200);
        // Six failures so far; fourteen more, each from another address, make the minute's twenty.
        for (int i = 0; i < 14; ++i) {
            auto guessed = loginThrough(web, in(100 + i), "guess" + std::to_string(i), "x");
            // The user names differ, so no further account is locked and only the network's own
            // count grows. At 6 + 14 = 20 these are still answered 401, and the next request gets
            // 429.
            ASSERT_EQ(guessed.status, 401) << i << ": " << guessed.body;
        }
        EXPECT_EQ(loginThrough(web, in(129), "head", "correct horse").status, 429);
        EXPECT_EQ(loginThrough(web, elsewhere, "head", "correct horse").status, 200);

        // Forty wrong pupil IDs, ten a browser and each browser at another address of the network.
        for (int browser = 0; browser < 4; ++browser) {
            RawBrowser pupils{web.host(), web.port(), "127.0.0.1", in(300 + browser)};
            pupils.get("/library");
            for (int i = 0; i < 10; ++i) pupils.post("/library/home", "student=P" + std::to_string(browser * 10 + i));
        }
        auto found = [&](const std::string& headers) {
            RawBrowser pupils{web.host(), web.port(), "127.0.0.1", headers};
            pupils.get("/library");
            return !has(pupils.post("/library/home", "student=P100").body, "find that ID");
        };
        EXPECT_FALSE(found(in(399)));
        // The other network has looked up nothing wrong, so the forty failures next door don't
        // touch it.
        EXPECT_TRUE(found(elsewhere));
    }

    // The second half needs a library without an administrator, where the setup code is asked for,
    // and therefore starts a server of its own on an empty folder.
    TempFolder folder;
    auto library = folder.path / "Library.sqlite";
    LibraryKey key = LibraryKey::random();
    std::ofstream(folder.path / "site.json") << R"({"trustedProxies": ["127.0.0.1"]})";
    ServingWeb web(ProgramRun{.arguments = {"--config", (folder.path / "site.json").string()},
                              .environment = {{"VEVUVEZ_DB", library.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    std::string code = setupCodeIn(web.output());
    ASSERT_FALSE(code.empty()) << web.output();
    const std::string account = "schoolName=Hill+School&displayName=Eve&username=eve&password=12345678";
    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i) {
        // A new browser at a new address for every wrong code, so neither a cookie nor a single
        // address could have reached the limit; only the network does.
        RawBrowser stranger{web.host(), web.port(), "127.0.0.1", in(500 + int(i))};
        stranger.get("/welcome");
        ASSERT_EQ(stranger.post("/welcome/save", account + "&setupCode=wrong").status, 422) << i;
    }
    RawBrowser sameComputer{web.host(), web.port(), "127.0.0.1", in(999)};
    sameComputer.get("/welcome");
    // The right code from yet another address of that network is refused, while the same code from
    // the other network makes the administrator.
    EXPECT_EQ(sameComputer.post("/welcome/save", account + "&setupCode=" + code).status, 429);
    RawBrowser colleague{web.host(), web.port(), "127.0.0.1", elsewhere};
    colleague.get("/welcome");
    EXPECT_EQ(colleague.post("/welcome/save", account + "&setupCode=" + code).status, 303);
}

// nginx passes on a Forwarded header the client sent beside its own X-Forwarded-For: the client
// is the one X-Forwarded-For names, and a client named by no address is never the proxy.
TEST(BehindAProxy, ARequestCarryingBothHeadersCountsAgainstItsXForwardedForClient) {
    Library library(R"({"api": true, "logLevel": "debug", "trustedProxies": ["127.0.0.1", "::1"]})");
    ServingWeb web(library.run());
    // "x" is no address. If the Forwarded header were preferred, or the two were mixed, the
    // failures would be counted for nobody in particular instead of for 10.99.4.2.
    const std::string stranger = forwardedFor("10.99.4.2") + "Forwarded: for=x\r\n";
    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i)
        ASSERT_EQ(loginThrough(web, stranger, "head", "wrong horse").status, 401) << i;
    EXPECT_EQ(loginThrough(web, stranger, "head", "correct horse").status, 429);
    // Neither the server's own computer nor the proxy's other clients were locked out or slowed.
    EXPECT_EQ(loginThrough(web, "", "head", "correct horse").status, 200);
    EXPECT_EQ(
        loginThrough(web, forwardedFor("10.99.4.3") + "Forwarded: for=127.0.0.1\r\n", "head", "correct horse").status,
        200);
    // A client the proxy named by no address is one client of its own, not the proxy.
    const std::string unnamed = forwardedFor("x");
    // Five failures are enough for the lock but too few for the throttle, so the right password
    // afterwards gets 401 and not 429.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(loginThrough(web, unnamed, "head", "wrong horse").status, 401) << i;
    EXPECT_EQ(loginThrough(web, unnamed, "head", "correct horse").status, 401);
    EXPECT_EQ(loginThrough(web, "", "head", "correct horse").status, 200);
    ASSERT_EQ(web.stop(SIGTERM), 0);

    EXPECT_TRUE(std::regex_search(web.output(), std::regex("POST /api/v1/login 429 [0-9.]+ ms from 10\\.99\\.4\\.2\n")))
        << web.output();
    LibraryStore file(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    std::vector<std::string> lockedAt;
    for (const auto& entry : file.recentActivity(20))
        if (entry.action == "Sign-in locked after wrong passwords") lockedAt.push_back(entry.detail);
    EXPECT_EQ(lockedAt, (std::vector<std::string>{"unknown", "10.99.4.2"}));
}

// An IPv4 client that a proxy names mapped into IPv6, bracketed, quoted or with a port, is that
// IPv4 client in every written form: its failures lock it alone, never the shared unnamed client.
TEST(BehindAProxy, EveryWrittenFormOfAMappedIPv4ClientIsThatClient) {
    Library library(R"({"api": true, "logLevel": "debug", "trustedProxies": ["127.0.0.1", "::1"]})");
    ServingWeb web(library.run());
    // Five ways to write the same client: mapped into IPv6 or plain, with and without brackets and
    // port, in either header. They must all come out as 10.3.3.3.
    const std::string forms[] = {forwardedFor("[::ffff:10.3.3.3]:5000"), "Forwarded: for=\"[::ffff:10.3.3.3]\"\r\n",
                                 "Forwarded: for=\"[::ffff:10.3.3.3]:4711\"\r\n", forwardedFor("::ffff:10.3.3.3"),
                                 forwardedFor("10.3.3.3:80")};
    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i) {
        // Takes the forms in turn, so twenty failures are four of each. If even one form were
        // counted as a different client, the total would stay below the limit and the checks that
        // follow would fail.
        const std::string& form = forms[i % std::size(forms)];
        ASSERT_EQ(loginThrough(web, form, "guess" + std::to_string(i), "x").status, 401) << i << ": " << form;
    }
    for (const std::string& form : forms)
        EXPECT_EQ(loginThrough(web, form, "head", "correct horse").status, 429) << form;
    // The proxy's other clients, named or not, still sign in.
    EXPECT_EQ(loginThrough(web, forwardedFor("[::ffff:10.3.3.4]:5000"), "head", "correct horse").status, 200);
    EXPECT_EQ(loginThrough(web, forwardedFor("x"), "head", "correct horse").status, 200);
    EXPECT_EQ(loginThrough(web, "Forwarded: for=unknown\r\n", "head", "correct horse").status, 200);
    ASSERT_EQ(web.stop(SIGTERM), 0);
    EXPECT_TRUE(std::regex_search(web.output(), std::regex("POST /api/v1/login 429 [0-9.]+ ms from 10\\.3\\.3\\.3\n")))
        << web.output();
    // None of the refusals may have been charged to the client without an address, which any
    // request with an unreadable header shares.
    EXPECT_FALSE(std::regex_search(web.output(), std::regex("POST /api/v1/login 429 [0-9.]+ ms from unknown\n")));
}

// Busy is not wrong: 24 desks behind one address (a school's NAT, a terminal server) sign in at
// once, round after round, each as the desktop does (three tries, waiting as Retry-After says),
// and all of them get in; the address is never slowed or locked.
TEST(BehindAProxy, TwentyFourRightSignInsAtOnceFromOneAddressAllGetIn) {
    Library library(R"({"api": true, "trustedProxies": ["127.0.0.1"]})");
    constexpr int desks = 24;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        for (int i = 0; i < desks; ++i)
            store.addStaff("desk" + std::to_string(i), "Desk " + std::to_string(i), "desk password",
                           StaffRole::librarian);
    }
    ServingWeb web(library.run());
    const std::string school = forwardedFor("10.99.4.2");
    for (int round = 0; round < 3; ++round) {
        std::latch ready(desks + 1);
        // A list of the statuses each desk received, written by its own thread only and read after
        // the join.
        std::vector<std::vector<int>> statuses(desks);
        std::vector<std::thread> sending;
        for (int i = 0; i < desks; ++i) {
            sending.emplace_back([&, i] {
                std::string body = Json{{"username", "desk" + std::to_string(i)}, {"password", "desk password"}}.dump();
                ready.arrive_and_wait();
                for (int attempt = 0; attempt < 3; ++attempt) {
                    // Every try opens a new connection, as a program that starts the sign-in again
                    // would.
                    RawClient proxy{web.host(), uint16_t(web.port()), "127.0.0.1"};
                    proxy.send(post("/api/v1/login", body, school));
                    auto answer = proxy.receive(60s);
                    // A 0 marks a try that got no answer at all. It can't be mistaken for an HTTP
                    // status and fails the comparison at the end.
                    statuses[size_t(i)].push_back(answer ? answer->status : 0);
                    // Only 503 is worth another try. A 200 is done, and a 401 or 429 here would be
                    // the very mistake the test looks for, so it must stay the last entry.
                    if (!answer || answer->status != 503) break;
                    std::string wait = headerValue(*answer, "Retry-After");
                    std::this_thread::sleep_for(std::chrono::seconds(wait.empty() ? 2 : std::stoi(wait)));
                }
            });
        }
        ready.arrive_and_wait();
        for (auto& t : sending) t.join();
        for (int i = 0; i < desks; ++i) {
            // Every thread records at least one status before it can leave its loop, so there is
            // always a last one. Earlier 503s are allowed.
            EXPECT_EQ(statuses[size_t(i)].back(), 200) << "round " << round << ", desk " << i;
        }
    }
    EXPECT_EQ(loginThrough(web, school, "head", "correct horse").status, 200) << "nothing was locked";
}

// Without trustedProxies every client of a proxy in front is the server's own computer: the log
// says so, once, naming the setting.
TEST(BehindAProxy, AProxyInFrontThatIsNotTrustedIsNamedInTheLogOnce) {
    Library library;
    ServingWeb web(library.run());
    // The body holds no user name or password; how the sign-in ends doesn't matter here, only that
    // three requests with three forwarded clients arrive from this computer.
    for (int i = 0; i < 3; ++i) ask(web, post("/api/v1/login", "{}", forwardedFor("10.99.4." + std::to_string(i))));
    ASSERT_EQ(web.stop(SIGTERM), 0);
    std::smatch found;
    // The parts between may not contain a line end, so the words must all stand in one warning
    // line that also names the setting to change.
    ASSERT_TRUE(std::regex_search(web.output(), found,
                                  std::regex(" warning [^\n]*Requests from this computer carry X-Forwarded-For but "
                                             "\"trustedProxies\" is empty[^\n]*\n")))
        << web.output();
    // Looks only at what comes after the line that was found. Further requests of the same kind
    // must not repeat it.
    EXPECT_FALSE(has(found.suffix().str(), "X-Forwarded-For")) << "once: " << web.output();

    // Trusted, or with no forwarding, there is nothing to say.
    Library trusted(R"({"api": true, "trustedProxies": ["127.0.0.1"]})");
    ServingWeb behind(trusted.run());
    ask(behind, post("/api/v1/login", "{}", forwardedFor("10.99.4.2")));
    ASSERT_EQ(behind.stop(SIGTERM), 0);
    // Uses the first library again, whose server has ended by now. Its proxy setting is just as
    // empty, so the header alone makes the difference.
    ServingWeb alone(library.run());
    ask(alone, post("/api/v1/login", "{}"));
    ASSERT_EQ(alone.stop(SIGTERM), 0);
    EXPECT_FALSE(has(behind.output(), "X-Forwarded-For")) << behind.output();
    EXPECT_FALSE(has(alone.output(), "X-Forwarded-For")) << alone.output();
}

// Values that are no number, and a mail password past its bound, are refused on the settings
// forms with words as the API refuses them, the form drawn again as typed and nothing saved.
TEST(HostileApp, SettingsFormsRefuseTextThatIsNoNumberAndAPasswordTooLong) {
    Library library;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        // The form's count of boards needs one to work on, and the last check makes sure that a
        // count that couldn't be read didn't remove it.
        store.updateSettings([](LibrarySettings& s) { addCustomLeaderboard(s); });
    }
    ServingWeb web(library.run());
    std::string token = apiToken(web, "head", "correct horse");
    const std::string password(1001, 'p');
    auto apiRefusal = ask(web, apiCall(token, "setMailPassword", {{"password", password}}));
    EXPECT_EQ(apiRefusal.status, 400) << apiRefusal.body;
    // The API's own sentence is kept and expected from the form as well, so the two can't drift
    // apart; the line after it pins down the wording once.
    const std::string tooLong = Json::parse(apiRefusal.body)["error"].value("message", "");
    EXPECT_EQ(tooLong, "Password can be at most 1000 characters.");

    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    auto valueOf = [](const std::string& typed) { return "value=\"" + typed + "\""; };
    struct Case {
        const char* what;
        std::string from, page;
        FormFields form;
        std::string refusal;
        std::vector<std::string> kept;
    };
    // Most cases pair the wrong value with a good one, such as 21 loan days beside "two pounds".
    // The good one must be shown again but not saved, since a form is taken as a whole or not at
    // all.
    const Case cases[] = {
        {"the mail password",
         "/settings/email",
         "/settings/email/save",
         {{"fromName", "Hill Library"}, {"smtpPassword", password}},
         tooLong,
         {valueOf("Hill Library")}},
        {"the fine a day",
         "/settings/loans",
         "/settings/save",
         {{"section", "loans"}, {"loanDays", "21"}, {"finePerDay", "two pounds"}},
         "Per day late needs an amount like 2.50.",
         {valueOf("21"), valueOf("two pounds")}},
        {"the most a book",
         "/settings/loans",
         "/settings/save",
         {{"section", "loans"}, {"fineMaxPerLoan", "lots"}},
         "Most per book needs an amount like 2.50.",
         {valueOf("lots")}},
        {"where borrowing stops",
         "/settings/loans",
         "/settings/save",
         {{"section", "loans"}, {"fineBlockAt", "ten"}},
         "Block at needs an amount like 2.50.",
         {valueOf("ten")}},
        {"the count of boards shown",
         "/settings/reading",
         "/settings/save",
         {{"section", "reading"}, {"familyBaseURL", "https://library.example"}, {"lbCount", "one"}},
         "More leaderboards needs a number.",
         {valueOf("https://library.example")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        browser.get(c.from);
        auto sent = browser.post(c.page, c.form);
        EXPECT_EQ(sent.status, 200) << sent.location;
        // The message is read from this answer and not from a page behind a redirect, because the
        // form has to be drawn again with what was typed.
        EXPECT_EQ(shown(sent.body).flash, htmlEscape(c.refusal));
        for (const auto& kept : c.kept) EXPECT_TRUE(has(sent.body, kept)) << "what was typed is on the form again";
    }
    // The password itself isn't read back; the API only tells whether there is one. It must say no
    // after both the API and the form refused it.
    EXPECT_EQ(Json::parse(ask(web, apiCall(token, "mailPasswordSet", Json::object())).body)["result"], false);
    web.stop(SIGTERM);
    LibraryStore stored(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    // Compares with a fresh set of defaults. These three fields are the valid values sent along
    // with the refused ones.
    const LibrarySettings kept = stored.settings(), standard;
    EXPECT_EQ(kept.fromName, standard.fromName);
    EXPECT_EQ(kept.loanDays, standard.loanDays);
    EXPECT_EQ(kept.familyBaseURL, standard.familyBaseURL);
    EXPECT_EQ(customLeaderboards(kept).size(), 1u) << "the board shown is kept";
}

// Text without a digit cleans to no ISBN at all: refused rather than saved over the book's own.
TEST(HostileApp, AnISBNWithoutADigitIsRefusedAndTheBooksISBNKept) {
    Library library;
    int64_t book = 0;
    {
        LibraryStore store(library.file.string(), LibraryKey::fromText(library.key)->bytes);
        book = store.saveBook({.barcode = "B1", .isbn = "9780140328721", .title = "Holes"}).id;
    }
    ServingWeb web(library.run());
    std::string token = apiToken(web, "head", "correct horse");
    const std::string refusal = "That doesn't look like a valid ISBN.";
    // "X" is a case of its own: it may stand as the last character of a ten-digit ISBN, so it can
    // survive the cleaning that removes other letters, and yet it is no number.
    for (const char* typed : {"not-an-isbn", "X"}) {
        SCOPED_TRACE(typed);
        auto answer =
            ask(web, apiCall(token, "saveBook",
                             {{"book", Book{.id = book, .barcode = "B1", .isbn = typed, .title = "Holes"}.toJson()}}));
        EXPECT_EQ(answer.status, 400) << answer.body;
        EXPECT_EQ(Json::parse(answer.body)["error"].value("message", ""), refusal) << answer.body;
    }
    CurlBrowser browser(web.url(), library.folder.path / "jar.txt");
    signIn(browser, "head");
    browser.get("/books/" + std::to_string(book));
    auto sent = browser.post(
        "/books/save", {{"id", std::to_string(book)}, {"barcode", "B1"}, {"title", "Holes"}, {"isbn", "not-an-isbn"}});
    EXPECT_EQ(sent.status, 200) << sent.location;
    EXPECT_EQ(shown(sent.body).flash, htmlEscape(refusal));
    EXPECT_TRUE(has(sent.body, "value=\"not-an-isbn\"")) << "what was typed is on the form again";
    web.stop(SIGTERM);
    LibraryStore stored(library.file.string(), LibraryKey::fromText(library.key)->bytes);
    // Neither the two calls nor the form may have emptied or replaced the number the book had from
    // the start.
    EXPECT_EQ(stored.book(book)->isbn, "9780140328721");
}
