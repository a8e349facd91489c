// The first-run welcome and the staff accounts page of the real VevuvezWeb over a fresh encrypted
// library, driven by curl with cookie jars as browsers would be.

#include <gtest/gtest.h>

#include <filesystem>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/Texts.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

// A library the program makes itself on its first start, and the program serving it.
struct Site {
    // Members are built in this order and destroyed in reverse: the library path and the program's
    // environment hang on the folder, so it has to come first, and web goes before the folder
    // does.
    TempFolder folder;
    std::filesystem::path library = folder.path / "Library.sqlite";
    // One key per site, handed to the program as recovery text and to file() as bytes; both must
    // come from this value or the two could not open the same library.
    LibraryKey key = LibraryKey::random();
    std::optional<ServingWeb> web;

    // The settings both the command line and the server run with. emplace leaves a name that is
    // already in the map alone, so a value passed by the caller wins over these defaults.
    ProgramRun run(std::vector<std::string> arguments = {}, std::map<std::string, std::string> environment = {}) const {
        environment.emplace("VEVUVEZ_DB", library.string());
        environment.emplace("VEVUVEZ_DB_KEY", key.recoveryText());
        environment.emplace("XDG_DATA_HOME", (folder.path / "home").string());
        return ProgramRun{.arguments = std::move(arguments), .environment = environment, .folder = folder.path};
    }
    // Has to run before browser(), which reads the address out of web and would dereference an
    // empty optional.
    void start() { web.emplace(run()); }
    // Makes an account by running the program once with a command, which needs no start(). The
    // password is the one signedIn() posts. A failed ASSERT leaves this helper but not the test
    // that called it.
    void addStaff(const std::string& user, const std::string& role) const {
        auto made = runWeb(run({"add-staff", user, user + " Person", role}, {{"VEVUVEZ_PASSWORD", "correct horse"}}));
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // The name picks the jar file, so two browsers of different names hold separate sessions,
    // while a repeated name would share one.
    CurlBrowser browser(const std::string& name) { return CurlBrowser(web->url(), folder.path / (name + ".jar")); }
    // The file as another program would find it.
    std::shared_ptr<LibraryStore> file() const { return std::make_shared<LibraryStore>(library.string(), key.bytes); }
};

// The whole welcome form with some values replaced. A name in extra that the form lacks is
// dropped, not added. The form holds no backupsEnabled, which is how a browser sends an unticked
// box, and its three empty account fields ask for no account.
FormFields welcome(FormFields extra = {}) {
    FormFields fields = {
        {"schoolName", "Hill School"}, {"language", "System"}, {"loanDays", "21"}, {"maxLoansPerStudent", "3"},
        {"finesEnabled", "1"},         {"displayName", ""},    {"username", ""},   {"password", ""}};
    for (const auto& [name, value] : extra) {
        for (auto& field : fields)
            if (field.first == name) field.second = value;
    }
    return fields;
}

// A signed-in browser of an account made by the command line.
CurlBrowser signedIn(Site& site, const std::string& user) {
    // Needs a started site and an account from addStaff(); the user name also names the cookie
    // jar.
    CurlBrowser b = site.browser(user);
    b.get("/login");
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value; after a failed sign-in the browser is still handed back.
    EXPECT_EQ(b.post("/login", {{"username", user}, {"password", "correct horse"}}).status, 303);
    b.get("/settings/staff");
    return b;
}

}  // namespace

// The redirects, the defaults on offer, a save without an account and the closed welcome
// afterwards are steps on one library, so their order matters.
TEST(WelcomeProgram, AFreshLibraryIsSentToTheWelcomeAndSavedWithoutAnAccount) {
    Site site;
    site.start();
    auto b = site.browser("b");
    for (const char* path : {"/", "/settings", "/settings/staff", "/loans"}) {
        auto answer = b.get(path);
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_EQ(answer.location, "/welcome") << path;
    }
    // A new library offers 14 days, 5 loans, backups on and fines off. The saved form differs from
    // each of these, so the stored values cannot be defaults left in place.
    std::string page = b.get("/welcome").body;
    EXPECT_TRUE(contains(page, "<option value=\"System\" selected>System</option>"));
    EXPECT_TRUE(contains(page, "name=\"loanDays\" value=\"14\""));
    EXPECT_TRUE(contains(page, "name=\"maxLoansPerStudent\" value=\"5\""));
    EXPECT_TRUE(contains(page, "name=\"backupsEnabled\" value=\"1\" checked"));
    EXPECT_FALSE(contains(page, "name=\"finesEnabled\" value=\"1\" checked"));
    for (const char* field : {"displayName", "username", "password"})
        EXPECT_TRUE(contains(page, "name=\"" + std::string(field) + "\" value=\"\"")) << field;

    auto saved = b.post("/welcome/save", welcome());
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(saved.location, "/");
    // A second store on the same file while the program is still serving it, so the checks read
    // what was really written and not what a page claims.
    auto file = site.file();
    LibrarySettings s = file->settings();
    EXPECT_EQ(s.schoolName, "Hill School");
    EXPECT_EQ(s.loanDays, 21);
    EXPECT_EQ(s.maxLoansPerStudent, 3);
    EXPECT_TRUE(s.finesEnabled);
    EXPECT_FALSE(s.backupsEnabled) << "an unticked box turns the setting off";
    EXPECT_FALSE(file->onboardingState());
    // With no account made, logins stay off, which is why the home page answers 200 to a browser
    // that never signed in.
    EXPECT_FALSE(file->loginsEnabled());
    EXPECT_EQ(b.get("/").status, 200);

    // Set up: the welcome and its saves only lead home; skipping marks it again.
    LibrarySettings before = file->settings();
    EXPECT_EQ(b.get("/welcome").location, "/");
    // The form carries a complete account with an 8-character password, so a refusal of the
    // account cannot be the reason that nothing is saved.
    for (const char* path : {"/welcome/save", "/welcome/import"}) {
        auto answer = b.post(
            path,
            welcome({{"schoolName", "Other"}, {"username", "x"}, {"displayName", "X"}, {"password", "12345678"}}));
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_EQ(answer.location, "/") << path;
    }
    EXPECT_EQ(file->settings(), before);
    EXPECT_TRUE(file->staffMembers().empty());
    EXPECT_EQ(b.post("/welcome/skip", {}).location, "/");
}

// The password is exactly at the limit: four digits, a space and three digits make 8, so the space
// inside has to count. The user name is sent with a space on each side and stored without them.
TEST(WelcomeProgram, AnEightCharacterPasswordSignsTheBrowserInOnANewCookie) {
    Site site;
    site.start();
    auto b = site.browser("b");
    b.get("/welcome");
    // Copied before the save, because the sign-in changes the jar; a later copy would hold the new
    // cookie and the last check would prove nothing.
    std::filesystem::copy_file(b.jar, site.folder.path / "old.jar");
    auto saved = b.post("/welcome/save",
                        welcome({{"displayName", "Ann Head"}, {"username", " ann "}, {"password", "1234 678"}}));
    EXPECT_EQ(saved.status, 303);
    EXPECT_EQ(saved.location, "/");
    auto file = site.file();
    EXPECT_TRUE(file->loginsEnabled());
    auto staff = file->staffMembers();
    // Fatal, because the next lines read the first element.
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_EQ(staff[0].username, "ann");
    EXPECT_EQ(staff[0].role, StaffRole::admin);

    // The next request is that administrator's.
    auto staffPage = b.get("/settings/staff");
    EXPECT_EQ(staffPage.status, 200);
    EXPECT_TRUE(contains(staffPage.body, "<strong>Ann Head</strong>"));
    // The cookie from before the sign-in must not have become the administrator's. It is sent to
    // the login page, with the wanted path percent-encoded in next, where %2F is a slash.
    CurlBrowser old(site.web->url(), site.folder.path / "old.jar");
    auto refused = old.get("/settings/staff");
    EXPECT_EQ(refused.status, 303);
    EXPECT_EQ(refused.location, "/login?next=%2Fsettings%2Fstaff");
}

// Each account breaks one rule: a password of 7 characters, a missing name, and a user name that
// is blank once trimmed. A half-filled account is refused, unlike the wholly empty one, which
// saves without an account.
TEST(WelcomeProgram, ARefusedAccountSavesNothingAndShowsTheWelcomeAgainWithWhy) {
    struct Case {
        FormFields account;
        std::string why;
    };
    const Case cases[] = {
        {{{"displayName", "Ann"}, {"username", "ann"}, {"password", "1234567"}},
         "The password must be at least 8 characters."},
        {{{"displayName", ""}, {"username", "ann"}, {"password", "12345678"}}, "Name is required."},
        {{{"displayName", "Ann"}, {"username", " "}, {"password", "12345678"}}, "User name is required."},
    };
    for (const auto& c : cases) {
        // A library of its own for each case, since a save that slipped through would close the
        // welcome for the cases after it.
        Site site;
        site.start();
        auto b = site.browser("b");
        b.get("/welcome");
        auto refused = b.post("/welcome/import", welcome(c.account));
        EXPECT_EQ(refused.status, 422) << c.why;
        EXPECT_TRUE(contains(refused.body, c.why)) << refused.body;
        EXPECT_TRUE(contains(refused.body, "name=\"schoolName\" value=\"Hill School\"")) << "what was typed stays";
        EXPECT_TRUE(contains(refused.body, "name=\"password\" value=\"\"")) << "never the password";
        auto file = site.file();
        // The school name was valid in the same form, so an empty one in the file shows that the
        // settings are not saved ahead of the account check.
        EXPECT_EQ(file->settings().schoolName, "") << c.why;
        EXPECT_TRUE(file->staffMembers().empty());
        EXPECT_TRUE(file->onboardingState()) << "the welcome stays";
        EXPECT_EQ(b.get("/").location, "/welcome");
    }
}

// Out-of-range numbers are moved to the nearest bound: 0 days become 1 and 400 become 365, a limit
// of 150 becomes 99 and -3 becomes 0. Text that is no number, empty or "seven", gives the defaults
// 14 and 5.
TEST(WelcomeProgram, NumbersAreHeldWithinTheirBoundsAndTheImportButtonSavesAlike) {
    struct Case {
        const char* path;
        const char* loanDays;
        const char* limit;
        int64_t storedDays;
        int64_t storedLimit;
        const char* location;
    };
    const Case cases[] = {
        {"/welcome/save", "0", "150", 1, 99, "/"},
        {"/welcome/import", "400", "-3", 365, 0, "/settings/import"},
        {"/welcome/save", "", "seven", 14, 5, "/"},
    };
    for (const auto& c : cases) {
        Site site;
        site.start();
        auto b = site.browser("b");
        b.get("/welcome");
        auto saved = b.post(c.path, welcome({{"loanDays", c.loanDays}, {"maxLoansPerStudent", c.limit}}));
        // Both buttons save the same way and differ in where they lead: home, or on to the import
        // page.
        EXPECT_EQ(saved.location, c.location) << c.loanDays;
        auto s = site.file()->settings();
        EXPECT_EQ(s.loanDays, c.storedDays) << c.loanDays;
        EXPECT_EQ(s.maxLoansPerStudent, c.storedLimit) << c.limit;
        EXPECT_EQ(s.schoolName, "Hill School");
        EXPECT_FALSE(site.file()->onboardingState());
    }

    // Skipping closes the welcome and leaves the settings alone, so backups stay on here, whereas
    // a saved form without that box turns them off.
    Site skipped;
    skipped.start();
    auto b = skipped.browser("b");
    b.get("/welcome");
    EXPECT_EQ(b.post("/welcome/skip", {}).location, "/");
    EXPECT_FALSE(skipped.file()->onboardingState());
    EXPECT_EQ(skipped.file()->settings().schoolName, "") << "nothing else is saved";
    EXPECT_TRUE(skipped.file()->settings().backupsEnabled);
}

// Rights are looked up again on later requests: a change made in one browser takes hold in the
// other's open session without a new sign-in.
TEST(StaffProgram, ADemotedAdministratorsBrowserLosesSettingsAndADisabledOneSignsInAgain) {
    Site site;
    site.addStaff("head", "admin");
    site.addStaff("second", "admin");
    // Without this the pages would lead to the welcome instead of the ones under test.
    site.file()->setOnboardingDone();
    site.start();
    auto head = signedIn(site, "head");
    auto second = signedIn(site, "second");
    // Called on the spot; gives the account's id as the text a form field needs, or an empty
    // string if there is no such account.
    auto secondID = [&] {
        for (const auto& m : site.file()->staffMembers())
            if (m.username == "second") return std::to_string(m.id);
        return std::string();
    }();
    ASSERT_EQ(second.get("/settings/staff").status, 200);

    // A demoted account keeps its session, so it is sent home and can still open the home page.
    EXPECT_EQ(head.post("/settings/staff/role", {{"id", secondID}, {"role", "librarian"}}).location, "/settings/staff");
    auto demoted = second.get("/settings/staff");
    EXPECT_EQ(demoted.status, 303);
    EXPECT_EQ(demoted.location, "/");
    EXPECT_EQ(second.get("/").status, 200) << "still signed in, as a librarian";

    // A disabled account loses its session's standing altogether, so it is sent to the login page
    // rather than home.
    EXPECT_EQ(head.post("/settings/staff/disable", {{"id", secondID}, {"disable", "1"}}).location, "/settings/staff");
    auto disabled = second.get("/settings/staff");
    EXPECT_EQ(disabled.status, 303);
    EXPECT_EQ(disabled.location, "/login?next=%2Fsettings%2Fstaff");

    std::vector<std::string> actions;
    for (const auto& e : site.file()->recentActivity(-1)) actions.push_back(e.action);
    // Newest first: the two changes in reverse, then the two sign-ins. The accounts added by the
    // command line leave no entry.
    EXPECT_EQ(actions, (std::vector<std::string>{"Disabled an account", "Changed a role", "Signed in", "Signed in"}));
}
