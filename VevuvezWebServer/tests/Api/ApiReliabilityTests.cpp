/*
 * Sends broken bodies, odd arguments and a blocked write to the API of a server running on
 * loopback, and checks that callers get a proper refusal and not a server fault. FuzzSite holds
 * the library, the server and a signed-in token; the first two tests walk serverCallTable through
 * it and gather their faults in a list, so one run reports them together. WriteLockHolder starts a
 * separate process that keeps the database's write lock for the last test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Api/ServerCalls.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Every call of the server's table over its real HTTP road, as an administrator, on a library with
// a book on loan; nothing of the test names a call, so a new call is covered as it is declared.
struct FuzzSite {
    // The records and the loan go in before the server starts, and the token comes from a real
    // login through it, so the server must be running before send is first used.
    FuzzSite() : current(config()) {
        addAdministrator(*library.store, "head", "correct horse");
        int64_t book = addBook(*library.store, "B1", "Owl Hill");
        int64_t pupil = addStudent(*library.store, "S1", "Ada", "Lovelace");
        library.store->checkOut(book, pupil, {}, Date::fromDatabase(1'700'000'000));
        server.emplace(app.makeRouter());
        auto login = send("login", Json{{"username", "head"}, {"password", "correct horse"}}.dump(), false);
        token = Json::parse(login.body).value("token", "");
    }

    static WebConfig config() {
        WebConfig c;
        c.api = true;
        c.maxUploadMB = 64;
        c.apiTokenDays = 30;
        return c;
    }

    // With signedIn false no token is passed to the client, which the constructor's login needs,
    // as the token is still empty then.
    HTTPRemoteBackend::Exchange send(const std::string& path, const std::string& body, bool signedIn = true) {
        HTTPRemoteBackend client("http://127.0.0.1:" + std::to_string(server->port()),
                                 signedIn ? std::optional(token) : std::nullopt);
        return client.send("/api/v1/" + path, "POST", body, signedIn);
    }

    // Moves whenever the server's connections write the file.
    int64_t dataVersion() { return watcher.query("PRAGMA data_version").front().int_("data_version"); }

    vevuvez::testing::TempFolder home;
    // The mail password a call may save goes to the test's own folder.
    vevuvez::testing::ScopedEnv dataHome{"XDG_DATA_HOME", home.path.c_str()};
    // The members depend on this order: the library is opened before the watcher and the AppState
    // that use it, and the server, declared after them, is stopped before they are destroyed.
    CurrentConfig current;
    LibraryFile library;
    // A connection of its own, because SQLite's data_version moves only for commits made by other
    // connections. The tests must not write through it, or that change would go unnoticed.
    SQLiteDatabase watcher{library.path, library.store->libraryKey()};
    AppState app{library.store};
    std::optional<RunningServer> server;
    std::string token;
};

// Another program on the same file: the sqlcipher shell holding the write lock until it is let go.
struct WriteLockHolder {
    // Starts the shell with its input and output on two pipes and returns once it has printed the
    // word that follows BEGIN IMMEDIATE in the script.
    WriteLockHolder(const std::string& path, const Bytes& key) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends. Holding the writing end of its own input, it
        // would never see that input close, and the destructor would wait for ever.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {"sqlcipher", "-batch", path};
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args may not change before the spawn;
        // the list must end in a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "sqlcipher", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("no sqlcipher");
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. With out[1] still open here, the read below would
        // block and not return 0 if the shell ended early.
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        static const char* digits = "0123456789abcdef";
        std::string hex;
        // Two hex digits per byte, high half first: 0xAF becomes "af".
        for (uint8_t b : key) hex += std::string{digits[b >> 4], digits[b & 15]};
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write.
        std::string script = "PRAGMA key = \"x'" + hex + "'\";\nBEGIN IMMEDIATE;\nSELECT 'locked';\n";
        if (write(input, script.data(), script.size()) != ssize_t(script.size())) throw std::runtime_error("no write");
        std::string seen;
        char buffer[256];
        // A pipe may deliver the word in pieces, so what has arrived is gathered and searched as a
        // whole.
        while (seen.find("locked") == std::string::npos) {
            ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the shell ended: " + seen);
            seen.append(buffer, size_t(n));
        }
    }
    ~WriteLockHolder() {
        close(input);  // the shell ends and its transaction with it
        int status = 0;
        // Waits for the process to be gone, so the lock is released by the time the destructor
        // returns.
        waitpid(pid, &status, 0);
        close(output);
    }
    pid_t pid = 0;
    int input = -1, output = -1;
};

// nested(3) is "[[[]]]": valid JSON whose depth can be chosen.
std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

}  // namespace

TEST(ApiReliability, NothingRunsOnABodyThatCantBeRead) {
    FuzzSite site;
    // Three sorts of body: text that is no JSON, text in broken encoding, and valid JSON that
    // isn't an object. The last entry loses one "[" to substr, so 99,999 brackets open, 100,000
    // close, and the object never ends.
    const std::vector<std::string> bodies = {
        R"({"chargeFines": tru)",
        R"({"chargeFines": false, "note": "\ud800"})",
        "{\"note\": \"\xed\xa0\x80\"}",  // a surrogate written out in UTF-8
        "{\"note\": \"caf\xe9\"}",       // Latin-1, not UTF-8
        "[]",
        "5",
        "\"text\"",
        "null",
        nested(100000),
        "{\"a\": " + nested(100000).substr(1),
    };
    std::vector<std::string> faults;
    for (const std::string& name : serverCallTable().names()) {
        for (const std::string& body : bodies) {
            // Taken anew for each request, so a write is put down to the very call and body that
            // caused it.
            int64_t before = site.dataVersion();
            auto answer = site.send("call/" + name, body);
            // In the system's words: the call's own where it has them, never the parser's.
            Json error = Json::parse(answer.body, nullptr, false);
            const std::string said = error.is_object() ? error["error"].value("message", "") : "";
            const std::string& own = serverCallTable().find(name)->refusals.unreadableArguments;
            if (answer.status != 400 || site.dataVersion() != before ||
                (said != "The request couldn't be read." && (own.empty() || said != own)))
                faults.push_back(name + " " + body.substr(0, 40) + ": " + std::to_string(answer.status) + " " +
                                 answer.body.substr(0, 200));
        }
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(ApiReliability, NoArgumentOfAnyShapeIsTheServersFault) {
    FuzzSite site;
    // One value or more of each JSON type, with numbers at and past the edges of a signed 64-bit
    // integer, such as UINT64_MAX and 1e300, and an array 400 deep.
    const std::vector<Json> values = {
        Json("12"),
        Json(""),
        Json(-1),
        Json(0),
        Json(1.5),
        Json(1e300),
        Json(INT64_MAX),
        Json(INT64_MIN),
        Json(UINT64_MAX),
        Json(true),
        Json::array(),
        Json::array({1, "x", nullptr}),
        Json::object(),
        Json::object({{"id", "x"}}),
        Json::parse(nested(400)),
    };
    std::vector<std::string> faults;
    size_t sent = 0;
    // A refusal is a good answer here; only a status of 500 or above counts as a fault.
    auto check = [&](const std::string& name, const Json& body) {
        ++sent;
        auto answer = site.send("call/" + name, body.dump());
        if (answer.status >= 500)
            faults.push_back(name + " " + body.dump().substr(0, 80) + ": " + std::to_string(answer.status) + " " +
                             answer.body.substr(0, 200));
    };
    const LibraryAPI::Table& table = serverCallTable();
    for (const std::string& name : table.names()) {
        check(name, Json::object());
        check(name, Json{{"notAnArgument", 1}});
        // Each argument is sent alone with each of the 15 values, so a call with three arguments
        // is tried 2 + 3 × 15 = 47 times.
        for (std::string_view argument : table.find(name)->arguments)
            for (const Json& value : values) check(name, Json{{std::string(argument), value}});
    }
    EXPECT_GT(sent, 2000u);  // every call, with its arguments
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST(ApiReliability, AWriteBehindAnotherProgramsLockIsToldTheLibraryIsBusy) {
    FuzzSite site;
    // The rows have to be written before the other process takes the lock, which would hold up
    // these writes too.
    int64_t book = addBook(*site.library.store, "B2", "Fox Wood");
    int64_t pupil = addStudent(*site.library.store, "S2", "Alan", "Turing");
    std::string checkOut = Json{{"bookID", book}, {"studentID", pupil}}.dump();
    {
        // Lives only to the end of this block; its destructor lets the lock go before the last
        // request is sent.
        WriteLockHolder other(site.library.path, *site.library.store->libraryKey());
        auto started = std::chrono::steady_clock::now();
        // Sent as raw text because the Retry-After header is checked, not just the status and
        // body.
        RawClient raw(site.server->port());
        raw.send("POST /api/v1/call/checkOut HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + site.token +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(checkOut.size()) +
                 "\r\nConnection: close\r\n\r\n" + checkOut);
        auto answer = raw.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 503) << answer->body;
        EXPECT_EQ(answer->header("Retry-After"), "2");
        EXPECT_EQ(Json::parse(answer->body)["error"]["message"], "The library is busy. Try again.");
        // It waited for the other writer before giving up.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
    // Once the other program lets go, the same call goes through.
    EXPECT_EQ(site.send("call/checkOut", checkOut).status, 200);
}
