/*
 * Checks how the web server's settings are read from a JSON file with comment lines, overridden by
 * environment variables, located on disk, printed as text and turned into a session cookie. Most
 * tests write a small file into a temporary folder, load it, and compare either the resulting
 * config and warnings or the full text of the thrown Problem, so the wording of messages is pinned
 * too. The cookie is built from one process-wide current config, which a guard swaps in and puts
 * back. The file search also depends on process-wide state, the working directory and the data
 * folder, so that test has to undo what it changes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

using namespace vevuvez::web;
using vevuvez::LibraryStore;
using vvtest::TempFolder;

namespace {

// Turns a refusal into plain text, so a test can compare the whole message. Only
// WebConfig::Problem is caught; any other exception escapes and fails the test by itself.
std::string problemOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WebConfig::Problem& p) {
        return p.description();
    }
    // A call that should have thrown but didn't gives this text, so the comparison fails with a
    // readable difference.
    return "(no problem)";
}

// Makes a config the current one for the length of a scope. The old value is kept as a copy, so it
// outlives the replacement. Guards that overlap must end in reverse order of creation, as locals
// do, or the wrong config is left current.
struct CurrentConfig {
    // The member initialiser runs before the body, so saved holds the previous config and not the
    // new one.
    explicit CurrentConfig(WebConfig c) : saved(WebConfig::current()) { WebConfig::setCurrent(std::move(c)); }
    ~CurrentConfig() { WebConfig::setCurrent(saved); }
    WebConfig saved;
};

}  // namespace

TEST(WebConfig, TheTemplateReadsBackAsTheDefaults) {
    TempFolder dir;
    const std::string& t = WebConfig::templateText();
    auto [config, warnings] = WebConfig::load(dir.write("vevuvez-web.json", t));
    EXPECT_EQ(config, WebConfig());
    EXPECT_TRUE(warnings.empty());

    EXPECT_TRUE(
        t.starts_with("// Vevuvez For Vavoduv (web) settings. Lines starting with // are comments.\n// "
                      "Environment variables VEVUVEZ_HOST, VEVUVEZ_PORT and VEVUVEZ_DB override host, port "
                      "and database.\n{\n  // The address to listen on."));
    // The database line is itself commented out, which leaves the setting unset on loading; an
    // active line would make the template differ from the defaults.
    EXPECT_NE(t.find("\n  // \"database\": \"/srv/vevuvez/Library.sqlite\",\n\n  // How long"), std::string::npos);
    // The last setting has no comma after it, since JSON allows none before the closing brace.
    EXPECT_TRUE(t.ends_with("critical.\n  \"logLevel\": \"info\"\n}\n"));
    // 57 lines: two comment lines and the opening brace, a comment and a value for each of 18
    // settings, 17 blank lines between them, and the closing brace. A new setting adds three.
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 3 + 18 * 2 + 17 + 1);
}

TEST(WebConfig, ReadsEachSettingWithinItsRules) {
    struct Case {
        std::string file;
        std::string problem;  // "" when the file is accepted
        // Called only when problem is empty, so a refused row may pass nullptr. An accepted row
        // must supply one, because calling an empty std::function throws.
        std::function<bool(const WebConfig&)> check;
    };
    // Loading stops at the first problem: the row with both a bad api and a bad port reports api
    // alone. An unknown name such as zzz doesn't stop it, so there the port's range is what
    // refuses the file.
    const Case cases[] = {
        {"// only a comment\n   \t// and another\n{}", "", [](auto& c) { return c == WebConfig(); }},
        {"{\"sessionHours\": 0}", "\"sessionHours\" should be between 1 and 720.", nullptr},
        {"{\"sessionHours\": 720}", "", [](auto& c) { return c.sessionHours == 720; }},
        {"{\"sessionHours\": 12.5}", "\"sessionHours\" should be a whole number.", nullptr},
        {"{\"port\": \"8080\"}", "\"port\" should be a whole number.", nullptr},
        {"{\"port\": 65536}", "\"port\" should be between 1 and 65535.", nullptr},
        {"{\"api\": \"true\"}", "\"api\" should be true or false (no quotes).", nullptr},
        {"{\"host\": 1}", "\"host\" should be text, in quotes.", nullptr},
        {"{\"host\": \"\"}", "", [](auto& c) { return c.host.empty(); }},
        {"{\"logLevel\": \"WARNING\"}", "", [](auto& c) { return c.logLevel == "warning"; }},
        {"{\"logLevel\": \"verbose\"}",
         "\"logLevel\" should be one of: trace, debug, info, notice, warning, error, critical.", nullptr},
        {"{\"database\": \"\"}", "", [](auto& c) { return !c.database; }},
        {"{\"trustedProxies\": [\"127.0.0.1\", \" 10.0.0.0/8\", \"::1\"]}", "",
         [](auto& c) {
             return c.trustedProxies == std::vector<std::string>{"127.0.0.1", " 10.0.0.0/8", "::1"};
         }},
        {"{\"trustedProxies\": \"127.0.0.1\"}",
         "\"trustedProxies\" should be a list of addresses or ranges in quotes, such as [\"127.0.0.1\"].", nullptr},
        {"{\"trustedProxies\": [\"127.0.0.1\", \"localhost\"]}",
         "\"trustedProxies\" should be a list of addresses or ranges in quotes, such as [\"127.0.0.1\"]; "
         "\"localhost\" is neither.",
         nullptr},
        {"{\"database\": \"/srv/lib.sqlite\"}", "", [](auto& c) { return c.database == "/srv/lib.sqlite"; }},
        {"{\"api\": 1, \"port\": 0}", "\"api\" should be true or false (no quotes).", nullptr},  // api sorts first
        {"{\"zzz\": 1, \"port\": 0}", "\"port\" should be between 1 and 65535.", nullptr},
        {"{\"maxUploadMB\": 2048, \"maxPhotoUploadMB\": 1, \"apiTokenDays\": 365, \"backupCheckMinutes\": 1440,"
         " \"secureCookies\": true, \"publicLibrary\": false, \"api\": true}",
         "",
         [](auto& c) {
             return c.maxUploadMB == 2048 && c.maxPhotoUploadMB == 1 && c.apiTokenDays == 365 &&
                    c.backupCheckMinutes == 1440 && c.secureCookies && !c.publicLibrary && c.api;
         }},
        {"{\"apiTokenDays\": 366}", "\"apiTokenDays\" should be between 1 and 365.", nullptr},
        {"{\"backupCheckMinutes\": null}", "\"backupCheckMinutes\" should be a whole number.", nullptr},
        {"{\"bodyTimeoutSeconds\": 1, \"maxConnections\": 0, \"maxConnectionsPerClient\": 1, \"bodyMemoryMB\": 1}", "",
         [](auto& c) {
             // Zero is accepted for maxConnections, while the other three settings here start at
             // 1, as the refused rows below show.
             return c.bodyTimeoutSeconds == 1 && c.maxConnections == 0 && c.maxConnectionsPerClient == 1 &&
                    c.bodyMemoryMB == 1;
         }},
        {"{\"bodyTimeoutSeconds\": 0}", "\"bodyTimeoutSeconds\" should be between 1 and 86400.", nullptr},
        {"{\"maxConnectionsPerClient\": 0}", "\"maxConnectionsPerClient\" should be between 1 and 1000000.", nullptr},
        {"{\"bodyMemoryMB\": 0}", "\"bodyMemoryMB\" should be between 1 and 65536.", nullptr},
        {"{\"bookLookup\": \"GoogleBooks\"}", "",
         [](auto& c) { return c.bookLookup == vevuvez::BookLookupService::googleBooks; }},
        {"{}", "", [](auto& c) { return c.bookLookup == vevuvez::BookLookupService::openLibrary; }},
        {"{\"bookLookup\": \"elsewhere\"}", "\"bookLookup\" should be \"openlibrary\" or \"googlebooks\".", nullptr},
        // Comments are whole lines only.
        {"{\"port\": 80 // web\n}",
         "site.json isn't valid JSON (it should be one { \u2026 } object with \"name\": "
         "value pairs).",
         nullptr},
        {"[1]", "site.json isn't valid JSON (it should be one { \u2026 } object with \"name\": value pairs).", nullptr},
        {"// nothing but this",
         "site.json isn't valid JSON (it should be one { \u2026 } object with \"name\": value "
         "pairs).",
         nullptr},
        {"// a comment\r\n{\"port\": 81}\r\n", "", [](auto& c) { return c.port == 81; }},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        // The name is the same for every row because the messages about invalid JSON quote it.
        auto file = dir.write("site.json", c.file);
        if (c.problem.empty()) {
            auto [config, warnings] = WebConfig::load(file);
            EXPECT_TRUE(c.check(config)) << c.file;
        } else {
            EXPECT_EQ(problemOf([&] { WebConfig::load(file); }), c.problem) << c.file;
        }
    }
}

TEST(WebConfig, WarnsOfUnknownNamesInNameOrderAndExpandsTheHomeFolder) {
    TempFolder dir;
    // Fixes what the tilde expands to, so the expected path doesn't depend on the account running
    // the test.
    vevuvez::testing::ScopedEnv home{"HOME", "/home/librarian"};
    auto [config, warnings] =
        WebConfig::load(dir.write("site.json", "{\"colour\": 1, \"Port\": 2, \"database\": \"~/lib.sqlite\"}"));
    const std::string names =
        "The settings are: host, port, database, sessionHours, secureCookies, publicLibrary, api, apiTokenDays, "
        "maxUploadMB, maxPhotoUploadMB, backupCheckMinutes, logLevel, bodyTimeoutSeconds, maxConnections, "
        "maxConnectionsPerClient, bodyMemoryMB, bookLookup, trustedProxies.";
    ASSERT_EQ(warnings.size(), 2u);
    // Names are ordered by character code, where capitals come before small letters, so Port
    // precedes colour although the file has them the other way round.
    EXPECT_EQ(warnings[0], "Ignoring unknown setting \"Port\". " + names);
    EXPECT_EQ(warnings[1], "Ignoring unknown setting \"colour\". " + names);
    EXPECT_EQ(config.database, "/home/librarian/lib.sqlite");
    // Setting names are case-sensitive: "Port": 2 was only warned about, and port keeps its
    // default.
    EXPECT_EQ(config.port, 8080);
}

TEST(WebConfig, NamesAFileItCannotRead) {
    TempFolder dir;
    auto missing = dir.path / "none.json";
    EXPECT_EQ(problemOf([&] { WebConfig::load(missing); }), "Couldn't read " + missing.string() + ".");
    // The byte 0xFF never occurs in UTF-8, so this file exists but can't be read as text. It gets
    // the same message as a missing file, not the one about invalid JSON.
    auto broken = dir.write("broken.json", "{\"host\": \"\xff\"}");
    EXPECT_EQ(problemOf([&] { WebConfig::load(broken); }), "Couldn't read " + broken.string() + ".");
}

TEST(WebConfig, EnvironmentOverridesHostPortAndDatabase) {
    const std::string bad = "VEVUVEZ_PORT should be a port number (1\u201365535).";
    struct Case {
        std::string port;
        // Zero is free to mean this because it isn't a valid port.
        int expected;  // 0: refused
    };
    // A leading plus is accepted but a leading space isn't, and an empty value leaves the default
    // 8080. The long row of nines exceeds 64 bits and must be refused, not wrapped into range.
    for (const auto& c :
         {Case{"+8080", 8080}, Case{"1", 1}, Case{"65535", 65535}, Case{"", 8080}, Case{" 8080", 0}, Case{"0", 0},
          Case{"65536", 0}, Case{"eighty", 0}, Case{"-80", 0}, Case{"99999999999999999999999", 0}}) {
        WebConfig config;
        Environment env{{"VEVUVEZ_PORT", c.port}};
        if (c.expected) {
            config.applyEnvironment(env);
            EXPECT_EQ(config.port, c.expected) << c.port;
        } else {
            EXPECT_EQ(problemOf([&] { config.applyEnvironment(env); }), bad) << c.port;
        }
    }
    WebConfig config;
    config.database = "/from/file.sqlite";
    config.applyEnvironment({{"VEVUVEZ_HOST", "0.0.0.0"}, {"VEVUVEZ_DB", "~/env.sqlite"}});
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.database, "~/env.sqlite");  // no tilde expansion for the environment
    // Empty variables count as unset, so the values from the previous call stay.
    config.applyEnvironment({{"VEVUVEZ_HOST", ""}, {"VEVUVEZ_DB", ""}});
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.database, "~/env.sqlite");
}

TEST(WebConfig, FindsTheSettingsFile) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(WebConfig::path({"VevuvezWeb", "--config", "a.json", "--config", "b.json"}, {}), "a.json");
    // Whatever follows the flag is taken as the path, even when it looks like a flag itself.
    EXPECT_EQ(WebConfig::path({"VevuvezWeb", "--config", "--config"}, {}), "--config");
    // The flag is found after a subcommand too, and wins over the environment variable.
    EXPECT_EQ(WebConfig::path({"VevuvezWeb", "show-config", "--config", "c.json"}, {{"VEVUVEZ_CONFIG", "env.json"}}),
              "c.json");
    EXPECT_EQ(problemOf([] {
                  WebConfig::path(Args{"VevuvezWeb", "--config"}, {});
              }),
              "--config needs the path of a file.");
    EXPECT_EQ(WebConfig::path({"VevuvezWeb"}, {{"VEVUVEZ_CONFIG", "env.json"}}), "env.json");

    TempFolder dir;
    auto saved = std::filesystem::current_path();
    // An empty working directory keeps a settings file in the folder the tests were started from
    // out of the search.
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(WebConfig::path({"VevuvezWeb"}, {{"VEVUVEZ_CONFIG", ""}}), std::nullopt);
    // The data folder comes last; the test host's is a temporary one of its own.
    auto inDataFolder = LibraryStore::supportFolder() / "vevuvez-web.json";
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // the search looks for it.
    std::ofstream(inDataFolder) << "{}";
    EXPECT_EQ(WebConfig::path({"VevuvezWeb"}, {}), inDataFolder);
    dir.write("vevuvez-web.json", "{}");
    // The working directory wins over the data folder, and the result is the bare relative name.
    EXPECT_EQ(WebConfig::path({"VevuvezWeb"}, {}), "vevuvez-web.json");
    // The data folder outlasts this test, so a file left there would be found by later searches.
    std::filesystem::remove(inDataFolder);
    // The working directory belongs to the whole process. The checks above are EXPECTs, which
    // carry on after a failure, so this line is still reached.
    std::filesystem::current_path(saved);
}

TEST(WebConfig, DescribesTheSettingsInPaddedLines) {
    WebConfig config;
    config.database = "/srv/Library.sqlite";
    config.secureCookies = true;
    std::string text = config.description();
    // Values start in column 26: the longest name, maxConnectionsPerClient, has 23 letters and is
    // followed by two spaces.
    EXPECT_TRUE(
        text.starts_with("host                     127.0.0.1\nport                     8080\n"
                         "database                 /srv/Library.sqlite\nsessionHours             12\n"
                         "secureCookies            true\n"));
    EXPECT_NE(text.find("backupCheckMinutes       10\nlogLevel                 info\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with(
        "maxConnectionsPerClient  256\nbodyMemoryMB             256\nbookLookup               openlibrary\n"
        "trustedProxies           []"));
    // 18 settings give 17 line breaks, as the last line has none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    config.trustedProxies = {"127.0.0.1", "::1"};
    EXPECT_TRUE(config.description().ends_with("trustedProxies           [\"127.0.0.1\",\"::1\"]"));
}

TEST(WebConfig, DescribesTheStoresLibraryFileWhenNoneIsSet) {
    std::string line = "database                 " + LibraryStore::defaultLibraryURL() + "\n";
    EXPECT_NE(WebConfig().description().find(line), std::string::npos);
}

TEST(WebConfig, BuildsTheSessionCookieFromTheCurrentValue) {
    {
        // The inner scope ends this guard, restoring the earlier config before the second guard
        // saves it.
        CurrentConfig defaults{WebConfig()};
        // The default 12 hours times 3600 gives 43200 seconds.
        EXPECT_EQ(WebConfig::sessionCookie("abc"), "lv_session=abc; Path=/; HttpOnly; SameSite=Lax; Max-Age=43200");
        // Ending a session drops the token passed in and sends Max-Age=0, which makes the browser
        // delete the cookie. Path has to match the one it was set with, or the browser keeps the
        // old cookie.
        EXPECT_EQ(WebConfig::sessionCookie("abc", true), "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    }
    WebConfig secure;
    secure.sessionHours = 720;
    secure.secureCookies = true;
    CurrentConfig current{secure};
    // 720 hours times 3600 gives 2592000 seconds.
    EXPECT_EQ(WebConfig::sessionCookie("abc"),
              "lv_session=abc; Path=/; HttpOnly; SameSite=Lax; Max-Age=2592000; Secure");
    EXPECT_EQ(WebConfig::sessionCookie("abc", true), "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Secure");
}
