// The standalone program as a person runs it from a shell: the real binary, its texts and exit
// statuses.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Program/ServerMain.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// True when piece occurs anywhere in text; an empty piece is found in every text.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Splits at each newline and drops one carriage return before it, so output compares the same with
// either line ending. Blank lines are kept, but a closing newline adds no empty line: "a\r\n\nb\n"
// gives "a", "" and "b". The tests that count lines or look at the last one depend on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Reads in binary so that the bytes are compared as they stand on disk. A file that can't be
// opened reads as "", the same as an empty one.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both staff commands answer a wrong call with this whole text, so a mistake in set-password shows
// the add-staff line too.
const std::string staffUsage =
    "Usage: VevuvezWeb add-staff <username> \"<Display Name>\" admin|librarian\n"
    "       VevuvezWeb set-password <username>\n";

// A library folder of its own: the library file, its data folder and the program's settings file.
struct Site {
    // Must stay the first member: members are initialised in the order they are declared, and
    // library builds its path from folder.path.
    TempFolder folder;
    std::filesystem::path library = folder.path / "school" / "Library.sqlite";
    // Random for each Site, so a second Site can't open the first one's library. The program gets
    // it as recovery text through the environment, while tests that open the library themselves
    // pass key.bytes.
    LibraryKey key = LibraryKey::random();

    // Makes only the "school" folder. The library file isn't there until something opens it, which
    // lets a test check that a command left it alone.
    Site() { std::filesystem::create_directories(library.parent_path()); }

    // Describes a run without starting it, for the callers that serve or use a terminal; command()
    // is the one that runs it to its end. The working folder is the temporary one, where
    // writeSettings puts vevuvez-web.json.
    ProgramRun run(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) const {
        // emplace leaves a key that is already there, so a value the test passes wins over the
        // Site's own. The wrong-key test relies on this for VEVUVEZ_DB_KEY; assigning with []
        // would put the right key back.
        environment.emplace("VEVUVEZ_DB", library.string());
        environment.emplace("VEVUVEZ_DB_KEY", key.recoveryText());
        environment.emplace("XDG_DATA_HOME", (folder.path / "home").string());
        return ProgramRun{.arguments = std::move(arguments), .environment = environment, .folder = folder.path};
    }
    ProgramOutcome command(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
                           std::string input = "") const {
        ProgramRun r = run(std::move(arguments), std::move(environment));
        r.input = std::move(input);
        return runWeb(r);
    }
    // Hands the password over in the environment, so the program has no need to prompt and its
    // output can be compared as a whole.
    ProgramOutcome addStaff(const std::string& user, const std::string& name, const std::string& role,
                            const std::string& password) const {
        return command({"add-staff", user, name, role}, {{"VEVUVEZ_PASSWORD", password}});
    }
    // Replaces any earlier settings. The temporary stream is closed at the end of the statement,
    // so the text is on disk before the next run starts.
    void writeSettings(const std::string& json) const { std::ofstream(folder.path / "vevuvez-web.json") << json; }
};

}  // namespace

TEST(ServerProgram, InitConfigWritesTheTemplateOnceAndNamesTheFile) {
    TempFolder folder;
    ProgramRun run{.arguments = {"init-config"}, .folder = folder.path};
    auto first = runWeb(run);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output,
              "Wrote vevuvez-web.json. Edit it, then start the server from this folder (or with --config "
              "vevuvez-web.json).\n");
    EXPECT_EQ(readFile(folder.path / "vevuvez-web.json"), WebConfig::templateText());

    // Different from the template on purpose: if the second run rewrote the file, the comparison
    // below would see it.
    std::ofstream(folder.path / "vevuvez-web.json") << "{\"port\": 9000}";
    auto second = runWeb(run);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.errors, "vevuvez-web.json already exists, so I left it alone.\n");
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(readFile(folder.path / "vevuvez-web.json"), "{\"port\": 9000}");

    auto named = runWeb({.arguments = {"init-config", "site.json"}, .folder = folder.path});
    EXPECT_EQ(named.status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "site.json"));
    // An option is no file name.
    std::filesystem::remove(folder.path / "vevuvez-web.json");
    // The file was removed just before for two reasons: an existing one would make init-config end
    // with 1, and its presence afterwards shows that this run fell back to the default name.
    EXPECT_EQ(runWeb({.arguments = {"init-config", "--config"}, .folder = folder.path}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "vevuvez-web.json"));

    // The folder doesn't exist and isn't created for the caller. Only the start of the message is
    // compared; the reason after the colon is left open.
    auto unwritable = runWeb({.arguments = {"init-config", "missing/folder/x.json"}, .folder = folder.path});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.errors.starts_with("Couldn't write missing/folder/x.json: ")) << unwritable.errors;
}

TEST(ServerProgram, ShowConfigPrintsTheSettingsInUse) {
    TempFolder folder;
    auto defaults = runWeb({.arguments = {"show-config"},
                            .environment = {{"XDG_DATA_HOME", (folder.path / "home").string()}},
                            .folder = folder.path});
    EXPECT_EQ(defaults.status, 0);
    auto shown = lines(defaults.output);
    // Has to be an ASSERT, because the checks below index up to shown[18], the last of 19 lines. A
    // setting added to the listing changes this count and may shift the indexes after it.
    ASSERT_EQ(shown.size(), 19u) << defaults.output;
    EXPECT_EQ(shown[0], "No settings file found (using the defaults).");
    // Names are padded so that values start after 25 characters, and comparing whole lines holds
    // that layout too.
    EXPECT_EQ(shown[1], "host                     127.0.0.1");
    EXPECT_TRUE(shown[3].starts_with("database") && shown[3].ends_with("/Library.sqlite")) << shown[3];
    EXPECT_EQ(shown[12], "logLevel                 info");
    EXPECT_EQ(shown[13], "bodyTimeoutSeconds       300");
    EXPECT_EQ(shown[17], "bookLookup               openlibrary") << "no setting: Open Library";
    EXPECT_EQ(shown[18], "trustedProxies           []") << "no proxy trusted";

    Site site;
    // One run with three sources: the port comes from the file, the host and the database path
    // from the environment. A warning about the settings goes to the error stream only and doesn't
    // change the exit status.
    site.writeSettings(R"({"port": 9001, "sessionHours": 2, "colour": "blue"})");
    auto withFile = site.command({"show-config"}, {{"VEVUVEZ_HOST", "0.0.0.0"}});
    EXPECT_EQ(withFile.status, 0);
    EXPECT_TRUE(has(withFile.errors, "Warning: ")) << withFile.errors;
    EXPECT_FALSE(has(withFile.output, "Warning: ")) << withFile.output;
    EXPECT_TRUE(has(withFile.output, "Settings file: " + (site.folder.path / "vevuvez-web.json").string() + "\n"));
    EXPECT_TRUE(has(withFile.output, "host                     0.0.0.0\n")) << withFile.output;
    EXPECT_TRUE(has(withFile.output, "port                     9001\n"));
    EXPECT_TRUE(has(withFile.output, "database                 " + site.library.string() + "\n"));

    // A port of the wrong type stops the command, where the settings above drew only a warning.
    // Nothing may reach the normal output, so no half listing is printed.
    site.writeSettings(R"({"port": "high"})");
    auto broken = site.command({"show-config"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(broken.errors.starts_with("Settings problem: ")) << broken.errors;
    EXPECT_EQ(broken.output, "");
    // "--config" naming no file is a wrong argument; a file named that can't be read is a failure.
    for (auto arguments : std::vector<std::vector<std::string>>{
             {"show-config", "--config"}, {"--config"}, {"add-staff", "x", "X", "admin", "--config"}}) {
        // The option is tried after a command, alone, and behind an otherwise complete add-staff.
        // Each time the general usage is expected, not the one of the command, and the status is
        // 2.
        auto missing = site.command(arguments);
        EXPECT_EQ(missing.status, 2) << arguments[0];
        EXPECT_TRUE(missing.errors.starts_with("Usage: VevuvezWeb [--config FILE]\n")) << missing.errors;
        EXPECT_EQ(missing.output, "") << arguments[0];
    }
    // The name is relative, and the message gives it in full, resolved against the folder the
    // program runs in.
    auto absent = site.command({"show-config", "--config", "nosuch.json"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.errors, "Settings problem: Couldn't read " + (site.folder.path / "nosuch.json").string() + ".\n");
}

TEST(ServerProgram, AddStaffAndSetPassword) {
    Site site;
    auto added = site.addStaff("head", "Head Teacher", "admin", "correct horse");
    EXPECT_EQ(added.status, 0) << added.output;
    EXPECT_EQ(added.output, "Added Head Teacher (head) as an administrator. Logins are now on.\n");
    auto desk = site.addStaff("desk1", "Front Desk", "librarian", "battery staple");
    EXPECT_EQ(desk.output, "Added Front Desk (desk1) as a librarian. Logins are now on.\n");

    // Only the usage's own words: a role it doesn't name, or a word too many, adds nobody.
    for (auto arguments : std::vector<std::vector<std::string>>{{"add-staff", "x"},
                                                                {"add-staff", "x", "X"},
                                                                {"add-staff", "bob", "Bob", "boss"},
                                                                {"add-staff", "bob", "Bob", "Admin"},
                                                                {"add-staff", "bob", "Bob", "librarian", "extra"},
                                                                {"set-password"},
                                                                {"set-password", "head", "extra"}}) {
        // An acceptable password is supplied, so the words alone can be the reason for the
        // refusal. The last word labels the case when a check fails.
        auto usage = site.command(arguments, {{"VEVUVEZ_PASSWORD", "correct horse"}});
        EXPECT_EQ(usage.status, 2) << arguments.back();
        EXPECT_EQ(usage.errors, staffUsage) << arguments.back();
        EXPECT_EQ(usage.output, "") << arguments.back();
    }
    // The command is well formed and only the account is missing, so the status is 1 and not the 2
    // of a wrong call.
    auto unknown = site.command({"set-password", "nosuch"}, {{"VEVUVEZ_PASSWORD", "whatever it is"}});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.errors, "There is no staff account called \u201cnosuch\u201d.\n");
    // A settings file may be named among the words.
    site.writeSettings("{}");
    // The option and its value are taken out wherever they stand; the three words left over are
    // read as user name, display name and role.
    auto configured = site.command({"add-staff", "--config", "vevuvez-web.json", "desk2", "Back Desk", "librarian"},
                                   {{"VEVUVEZ_PASSWORD", "battery staple"}});
    EXPECT_EQ(configured.status, 0) << configured.output;

    // The user name decides, not the display name: "head" exists, so a new display name doesn't
    // help. The sign-in at the end still finds "Head Teacher", so the refused call didn't rename
    // the account either.
    auto taken = site.addStaff("head", "Another Head", "admin", "correct horse");
    EXPECT_EQ(taken.status, 1);
    EXPECT_TRUE(taken.errors.starts_with("Couldn't do that: ")) << taken.errors;

    auto changed = site.command({"set-password", "head"}, {{"VEVUVEZ_PASSWORD", "new pass phrase"}});
    EXPECT_EQ(changed.status, 0);
    EXPECT_EQ(changed.output, "Password changed for Head Teacher.\n");
    // Piped input is read as the password.
    auto piped = site.command({"set-password", "desk1"}, {}, "piped pass phrase\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, "Password: Password changed for Front Desk.\n");

    // Opens the library in the test process, past the program, to see what was really stored. A
    // password that hadn't been saved would make signIn throw and fail the test.
    LibraryStore store(site.library.string(), site.key.bytes);
    EXPECT_EQ(store.signIn("head", "new pass phrase").displayName, "Head Teacher");
    EXPECT_EQ(store.signIn("desk1", "piped pass phrase").displayName, "Front Desk");
}

TEST(ServerProgram, APasswordTypedAtAConsoleIsNotShown) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    // Piped input can't show whether echo is switched off, so this run gets a terminal. The echo
    // state and the absence of the typed words from the output are checked separately.
    auto typed = runWebInTerminal(site.run({"set-password", "head"}), "typed secret words");
    EXPECT_TRUE(typed.prompted) << typed.output;
    EXPECT_TRUE(typed.echoOff);
    EXPECT_EQ(typed.status, 0) << typed.output;
    EXPECT_FALSE(has(typed.output, "typed secret")) << typed.output;
    // Searched for and not compared as a whole, since the terminal's output holds the prompt as
    // well.
    EXPECT_TRUE(has(typed.output, "Password changed for Head Teacher.")) << typed.output;

    LibraryStore store(site.library.string(), site.key.bytes);
    EXPECT_NO_THROW(store.signIn("head", "typed secret words"));
}

TEST(ServerProgram, ALibraryThatWontOpenIsReportedWithTheKeyHint) {
    Site site;
    // The library has to exist, encrypted with the Site's key, before a different key can be
    // refused. On a missing file the second command would have nothing to fail on.
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    auto refused =
        site.command({"add-staff", "x", "X", "admin"}, {{"VEVUVEZ_DB_KEY", LibraryKey::random().recoveryText()}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    // The program's own lines, without the log lines of the database library beside them.
    std::vector<std::string> shown;
    for (const auto& line : lines(refused.errors))
        if (!has(line, " ERROR CORE ")) shown.push_back(line);
    // Stops the test before shown[1] is read if the program printed fewer lines.
    ASSERT_EQ(shown.size(), 2u) << refused.errors;
    EXPECT_TRUE(shown[0].starts_with("Couldn't open the library: ")) << shown[0];
    // The hint names the key file by the library's full path with ".key" added, so it ends in
    // "Library.sqlite.key".
    EXPECT_EQ(shown[1],
              "To open an encrypted library on a new server, set VEVUVEZ_DB_KEY to its recovery key (or put "
              "it in " +
                  site.library.string() + ".key).");
}

TEST(ServerProgram, ServesUntilInterruptedOrTerminated) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    site.writeSettings(R"({"api": true})");
    for (int signal : {SIGINT, SIGTERM}) {
        // No arguments at all means serve. Each signal gets a server of its own on the same
        // library, so the second start also shows that the first one left the library usable.
        ServingWeb web(site.run({}));
        EXPECT_TRUE(
            has(web.output(), "Vevuvez is running at " + web.url() + " (library: " + site.library.string() + ")\n"))
            << web.output();
        EXPECT_TRUE(has(web.output(), "Settings: " + (site.folder.path / "vevuvez-web.json").string() + "\n"));
        EXPECT_EQ(web.stop(signal), 0) << web.output();
    }
    // Every address is named by the one a person on the server's own computer would type.
    ServingWeb everywhere(site.run({}), true);
    EXPECT_TRUE(has(everywhere.output(), "Vevuvez is running at http://localhost:" + std::to_string(everywhere.port()) +
                                             " (library: " + site.library.string() + ")\n"))
        << everywhere.output();
}

TEST(ServerProgram, APortInUseStopsTheServer) {
    Site site;
    // No staff are added in this test; the last check depends on that, because the add-staff hint
    // is for a library without an administrator.
    site.writeSettings(R"({"api": true})");
    ServingWeb first(site.run({}));
    // The second program is sent to the very address and port the first one holds, through the
    // environment. command() returns only when the program has ended, so a server that kept
    // running would hang here.
    auto second = site.command({}, {{"VEVUVEZ_HOST", first.host()}, {"VEVUVEZ_PORT", std::to_string(first.port())}});
    EXPECT_EQ(second.status, 1) << second.errors;
    EXPECT_TRUE(has(second.errors, "The server stopped: ")) << second.errors;
    // Without an administrator the program says how to make one.
    EXPECT_TRUE(has(first.output(), "VevuvezWeb add-staff")) << first.output();
}

// A socket listening at host:port as another program's would; -1 when it can't.
static int listeningAt(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // SO_REUSEADDR lets the bind succeed while old connections of the server that just stopped
    // still linger on the port.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host.c_str(), &at.sin_addr);
    // Both steps are needed: a bound socket that doesn't listen refuses connections, so it
    // wouldn't stand in for a running program.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Speaks plain HTTP over its own connection, so the answer shows which socket took it. The sockets
// made by listeningAt never reply; a request that landed there would bring back no answer, which
// callers test for before reading the status.
static auto askInfo(const ServingWeb& web) {
    RawClient client(web.host(), uint16_t(web.port()));
    client.send("GET /api/v1/info HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    return client.receive(30s);
}

// Test programs run side by side, and another one may listen on 127.0.0.1 at the port a server
// here let go for a restart: the restart still gets its port, and its clients reach it alone.
TEST(ServerProgram, ARestartKeepsItsPortWhileAnotherProgramListensThere) {
    Site site;
    site.writeSettings(R"({"api": true})");
    ServingWeb web(site.run({}));
    ASSERT_EQ(web.stop(SIGTERM), 0);
    int other = listeningAt("127.0.0.1", web.port());
    ASSERT_GE(other, 0);

    web.startAgain();
    // Asked while the other socket is still open; closing it first would leave nothing to mix the
    // server up with.
    auto answer = askInfo(web);
    ::close(other);
    ASSERT_TRUE(answer) << "the other program's socket took the connection";
    EXPECT_EQ(answer->status, 200) << answer->body;
}

// A restart whose port is still held a moment, as by a server that hasn't let it go yet, waits for it.
TEST(ServerProgram, ARestartWaitsForItsPortToBeLetGo) {
    Site site;
    site.writeSettings(R"({"api": true})");
    ServingWeb web(site.run({}));
    ASSERT_EQ(web.stop(SIGTERM), 0);
    int holder = listeningAt(web.host(), web.port());
    ASSERT_GE(holder, 0);

    // Let go once a start has found the port taken.
    std::atomic<bool> over = false;
    // Holds the port until the first refused start, then closes it so that a later try can
    // succeed. It also gives up when the restart is over or after 60 seconds, so the port is let
    // go in every case.
    std::thread letGo([&] {
        auto until = std::chrono::steady_clock::now() + 60s;
        while (web.refusedStarts() == 0 && !over && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ::close(holder);
    });
    bool restarted = false;
    // An exception must not leave the test while the thread is unjoined, since destroying a
    // joinable std::thread ends the whole process. It is recorded as a failure here and the test
    // goes on to the join.
    try {
        web.startAgain();
        restarted = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // Set before the join; otherwise a restart that was never refused would leave the join waiting
    // out the 60 seconds.
    over = true;
    letGo.join();
    // Comes after the join because a failed ASSERT returns from the function at once.
    ASSERT_TRUE(restarted);
    // Shows that the port really was in the way. Without it the test would also pass if the first
    // start had simply succeeded.
    EXPECT_GE(web.refusedStarts(), 1);
    auto answer = askInfo(web);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
}

TEST(ServerProgram, ApiCheckAgainstARunningServer) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    site.writeSettings(R"({"api": true})");
    ServingWeb web(site.run({}));
    Site client;  // another computer: no library of its own is opened

    auto usage = client.command({"api-check", web.url()});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.errors,
              "Usage: VevuvezWeb api-check <server URL, e.g. http://library-server.local:8080> <user name>\n");
    // An address without a host counts as a wrong call, status 2, and not as a connection that
    // failed.
    EXPECT_EQ(client.command({"api-check", "http://", "head"}).status, 2);

    // The server's line is printed before signing in, so it appears although the password is
    // refused.
    auto wrong = client.command({"api-check", web.url(), "head"}, {{"VEVUVEZ_PASSWORD", "wrong"}});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.output, "Server: (no school name) \u00b7 API 1 \u00b7 logins on\n");
    EXPECT_TRUE(wrong.errors.starts_with("Couldn't connect: ")) << wrong.errors;

    auto check =
        client.command({"api-check", "--write-test", web.url(), "head"}, {{"VEVUVEZ_PASSWORD", "correct horse"}});
    EXPECT_EQ(check.status, 0) << check.output;
    auto shown = lines(check.output);
    // The seven lines are the server, the sign-in, the counts, the loan, the refused second loan,
    // the return and the verdict. The option stands before the address here; other tests put it
    // last.
    ASSERT_EQ(shown.size(), 7u) << check.output;
    EXPECT_EQ(shown[1], "Signed in as Head Teacher (administrator).");
    EXPECT_EQ(shown[2], "0 books, 0 students, 0 on loan.");
    EXPECT_TRUE(shown[3].starts_with("Lent a test book (due ")) << shown[3];
    EXPECT_TRUE(shown[4].starts_with("A second loan was refused, as it should be: ")) << shown[4];
    EXPECT_EQ(shown[5], "Returned it. Cleaning up.");
    EXPECT_EQ(shown[6], "The connection works.");
    EXPECT_FALSE(std::filesystem::exists(client.library)) << "api-check opened a local library";

    // The test records are gone again.
    auto again = client.command({"api-check", web.url(), "head"}, {{"VEVUVEZ_PASSWORD", "correct horse"}});
    // Zero books and students after the write test means its records were deleted, not just
    // returned. at() throws on a short output where [] would read past the end.
    EXPECT_EQ(lines(again.output).at(2), "0 books, 0 students, 0 on loan.");

    auto unreachable = client.command({"api-check", "http://127.0.0.1:1", "head"}, {{"VEVUVEZ_PASSWORD", "x"}});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_TRUE(unreachable.errors.starts_with("Couldn't connect: ")) << unreachable.errors;
}

TEST(ServerProgram, ADesktopIsToldWhenTheServerOffersNoAPI) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    site.writeSettings(R"({"api": false})");
    ServingWeb web(site.run({}));

    // An empty body means the reply must be empty too; any other text only has to occur in it.
    struct Case {
        const char* method;
        const char* path;
        std::string body;
    };
    // With the API off, real and made-up API paths answer alike, a bare 404 for GET and POST. The
    // last row is an ordinary missing page, which has the same status but comes with HTML.
    const Case cases[] = {
        {"GET", "/api/v1/info", ""},          {"POST", "/api/v1/login", ""},
        {"POST", "/api/v1/call/books", ""},   {"GET", "/api/v1/call/books", ""},
        {"POST", "/api/v1/nothing/here", ""}, {"GET", "/no-such-page", "<main><h1>Page not found</h1>"},
    };
    for (const auto& c : cases) {
        auto reply = HTTPClient::send(HTTPRequest{.method = c.method, .url = web.url() + c.path, .body = "{}"});
        EXPECT_EQ(reply.status, 404) << c.method << " " << c.path;
        if (c.body.empty())
            EXPECT_EQ(reply.body, "") << c.method << " " << c.path;
        else
            EXPECT_NE(reply.body.find(c.body), std::string::npos) << reply.body;
    }

    // Turns the result of a call into one text, so a single comparison covers both the kind of
    // failure and its wording. Another kind gets a prefix and a call that succeeds gives "no
    // failure", so neither can match the expected message.
    auto failure = [](auto&& attempt) -> std::string {
        try {
            attempt();
        } catch (const RemoteFailure& e) {
            return e.kind() == RemoteFailure::Kind::incompatible ? e.description() : "another kind: " + e.description();
        } catch (const std::exception& e) {
            return std::string("another error: ") + e.what();
        }
        return "no failure";
    };
    // One client for both cases: info() and call() meet the same empty 404 but have to explain it
    // differently, as a wrong address or as a server whose API is off.
    auto backend = std::make_shared<HTTPRemoteBackend>(web.url(), "a token from before");
    EXPECT_EQ(failure([&] { backend->info(); }), "That address isn't a Vevuvez server with the API turned on.");
    // A desk that connected before the API was switched off.
    EXPECT_EQ(failure([&] { backend->call("bookByBarcode", R"({"barcode": "B1"})"); }),
              "That server doesn't offer the Vevuvez API. Turn \"api\" on in its settings file.");
}

TEST(ServerProgram, WriteTestRemovesWhatItSavedWhenALaterStepFails) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    site.writeSettings(R"({"api": true})");
    {
        // The test student's admission number is taken: its save fails after the book's.
        LibraryStore store(site.library.string(), site.key.bytes);
        Student pupil;
        // The write test uses this same admission number, so saving its student collides with this
        // pupil. The block closes the store before the server starts.
        pupil.admissionNumber = "API-TEST";
        pupil.firstName = "Real";
        pupil.lastName = "Pupil";
        store.saveStudent(pupil);
    }
    ServingWeb web(site.run({}));
    Site client;
    auto check =
        client.command({"api-check", web.url(), "head", "--write-test"}, {{"VEVUVEZ_PASSWORD", "correct horse"}});
    EXPECT_EQ(check.status, 1) << check.output;
    // Only the last error line is compared, so lines before it don't matter.
    EXPECT_TRUE(lines(check.errors).back().starts_with("Couldn't connect: ")) << check.errors;

    LibraryStore store(site.library.string(), site.key.bytes);
    EXPECT_TRUE(store.searchBooks("", std::nullopt).empty());
    auto students = store.searchStudents("", std::nullopt, true);
    ASSERT_EQ(students.size(), 1u);
    // The one student left is the pupil from before. Cleaning up by admission number instead of by
    // what was saved would have deleted this record.
    EXPECT_EQ(students[0].firstName, "Real");
}

TEST(ServerProgram, TheWriteTestNeedsAnAccountThatCanDelete) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    ASSERT_EQ(site.addStaff("desk", "Front Desk", "librarian", "battery staple").status, 0);
    site.writeSettings(R"({"api": true})");
    ServingWeb web(site.run({}));
    Site client;

    // Refused before anything is saved, so a second run meets the library as the first did.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto check =
            client.command({"api-check", "--write-test", web.url(), "desk"}, {{"VEVUVEZ_PASSWORD", "battery staple"}});
        EXPECT_EQ(check.status, 1) << check.output;
        auto shown = lines(check.output);
        // Three lines means the run ended after the counts, before any loan was tried.
        ASSERT_EQ(shown.size(), 3u) << check.output;
        EXPECT_EQ(shown[1], "Signed in as Front Desk (librarian).");
        EXPECT_EQ(shown[2], "0 books, 0 students, 0 on loan.");
        EXPECT_EQ(check.errors,
                  "The write test needs an administrator, because it deletes the test book and student it saves "
                  "and a librarian can't delete records. Nothing was written.\n");
    }
    // Looks in the library itself while the server is still running, so the claim "Nothing was
    // written" doesn't rest on the program's own words.
    LibraryStore store(site.library.string(), site.key.bytes);
    EXPECT_TRUE(store.searchBooks("", std::nullopt).empty());
    EXPECT_TRUE(store.searchStudents("", std::nullopt, true).empty());
}

TEST(ServerProgram, AWriteTestWhoseCleanUpFailsSaysSo) {
    Site site;
    ASSERT_EQ(site.addStaff("head", "Head Teacher", "admin", "correct horse").status, 0);
    site.writeSettings(R"({"api": true})");
    {
        SQLiteDatabase db(site.library.string(), site.key.bytes);
        // A trigger is stored in the database file, so it also binds the server that opens the
        // library later. It aborts each delete of a book with this text, which must reach the
        // client's error output.
        db.execute("CREATE TRIGGER keep_books BEFORE DELETE ON books BEGIN SELECT RAISE(ABORT, 'books are kept'); END");
    }
    ServingWeb web(site.run({}));
    Site client;
    auto check =
        client.command({"api-check", web.url(), "head", "--write-test"}, {{"VEVUVEZ_PASSWORD", "correct horse"}});
    EXPECT_EQ(check.status, 1) << check.output;
    // The closing "The connection works." must be missing: the loan steps went well, but a record
    // was left behind.
    EXPECT_EQ(lines(check.output).back(), "Returned it. Cleaning up.");
    EXPECT_TRUE(check.errors.starts_with("Couldn't delete the test book: ")) << check.errors;
    EXPECT_TRUE(has(check.errors, "books are kept")) << check.errors;

    // The student, whose deletion worked, is gone; the book that couldn't go is still there.
    LibraryStore store(site.library.string(), site.key.bytes);
    EXPECT_EQ(store.searchBooks("", std::nullopt).size(), 1u);
    EXPECT_TRUE(store.searchStudents("", std::nullopt, true).empty());
}

TEST(ServerProgram, AutomaticSyncWaitsForAFirstSyncAndItsInterval) {
    LibrarySettings settings;
    settings.studentSyncSource = "wonde";
    settings.syncAutomatically = true;
    settings.syncIntervalHours = 24;
    // One fixed moment for all cases, so that "an hour ago" is exactly 3600 seconds and the limits
    // can be tested to the second.
    Date now = Date::now();
    Date longAgo = now.adding(-2 * 86400.0);
    // The inputs of schoolSyncDue and the answer expected. An empty last means no sync has ever
    // been done, and distantPast as attempt means none has been tried.
    struct Case {
        const char* what;
        std::string source;
        bool automatic;
        std::optional<Date> last;
        bool planWaiting;
        Date attempt;
        bool due;
    };
    const Case cases[] = {
        {"due", "wonde", true, longAgo, false, distantPast, true},
        {"never synced", "wonde", true, std::nullopt, false, distantPast, false},
        {"no source", "", true, longAgo, false, distantPast, false},
        {"unknown source", "sims", true, longAgo, false, distantPast, false},
        {"automatic off", "clever", false, longAgo, false, distantPast, false},
        {"plan waiting", "oneroster", true, longAgo, true, distantPast, false},
        {"synced an hour ago", "wonde", true, now.adding(-3600), false, distantPast, false},
        {"tried half an hour ago", "wonde", true, longAgo, false, now.adding(-1800), false},
        {"tried an hour ago", "wonde", true, longAgo, false, now.adding(-3600), true},
    };
    for (const auto& c : cases) {
        settings.studentSyncSource = c.source;
        settings.syncAutomatically = c.automatic;
        // Two waits apply. In "tried half an hour ago" the last sync is 48 hours old, past the
        // interval of 24, but the attempt is 1800 seconds old, so it isn't due. At exactly 3600
        // seconds it is due again, so the limit itself counts as passed.
        EXPECT_EQ(schoolSyncDue(settings, c.last, c.planWaiting, c.attempt, now), c.due) << c.what;
    }
    // An interval below an hour counts as an hour.
    settings.studentSyncSource = "wonde";
    settings.syncAutomatically = true;
    // If 0 were taken as it stands, the sync of 1800 seconds ago would already be due; with the
    // floor of one hour only the one of 3600 seconds ago is.
    settings.syncIntervalHours = 0;
    EXPECT_FALSE(schoolSyncDue(settings, now.adding(-1800), false, distantPast, now));
    EXPECT_TRUE(schoolSyncDue(settings, now.adding(-3600), false, distantPast, now));
}

TEST(ServerProgram, AHousekeepingPassExpiresUncollectedReservations) {
    TempFolder folder;
    auto store = std::make_shared<LibraryStore>((folder.path / "Library.sqlite").string(), LibraryKey::random().bytes);
    Book book;
    book.barcode = "B1";
    book.title = "Owl Hill";
    int64_t bookID = store->saveBook(book).id;
    // Saves a student and returns the id. The admission number is also used as the first name, and
    // it has to differ between calls.
    auto pupil = [&](const std::string& admission) {
        Student s;
        s.admissionNumber = admission;
        s.firstName = admission;
        return store->saveStudent(s).id;
    };
    int64_t reader = pupil("S1"), waiting = pupil("S2");
    // The loan is dated 30 days back, so that the hold can run out without the test waiting for
    // it.
    Date lent = Date::now().adding(-30 * 86400.0);
    // The order matters: the book is lent to one student, reserved by another, then returned a day
    // later. The return is what makes the reservation ready and starts its hold.
    store->checkOut(bookID, reader, {}, lent);
    store->reserve(bookID, waiting, lent);
    store->checkIn(bookID, false, lent.adding(86400));
    ASSERT_TRUE(store->readyReservation(bookID));

    AppState app(store);
    // Counted from the loan, the hold begins on day 1 and lasts 7 days, to day 8. This pass is
    // made as of day 3, so the reservation has to survive it.
    housekeepingPass(app, lent.adding(3 * 86400.0));
    EXPECT_TRUE(store->readyReservation(bookID)) << "the hold of 7 days has not ended";
    // No time is passed this time. The present is day 30, well after day 8, so the hold must end.
    housekeepingPass(app);
    EXPECT_FALSE(store->readyReservation(bookID));
    // The expired reservation must leave the book's list altogether, not just stop being ready.
    EXPECT_TRUE(store->reservations(bookID).empty());
}
