/*
 * Checks how a sync source is named, how its credential is stored on disk and when the factory
 * turns settings and a credential into a client. The stored credential links the last two: with no
 * token passed in, makeStudentSource falls back to what SyncSecrets saved. Tests that touch
 * credentials use the fixture, which points VEVUVEZ_DB into a temporary folder, and the Sync
 * folder is then created beside that database.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "VevuvezKit/Records/LibrarySettings.hpp"
#include "VevuvezKit/Roster/CleverClient.hpp"
#include "VevuvezKit/Roster/OneRosterClient.hpp"
#include "VevuvezKit/Roster/SourceFactory.hpp"
#include "VevuvezKit/Roster/WondeClient.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;
namespace fs = std::filesystem;

namespace {

// Every credential of these tests lives in a data folder of its own.
class SyncSecretsTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Declared after folder because its initializer needs the path, and so destroyed before it.
    ScopedEnv db{"VEVUVEZ_DB", folder.file("Library.sqlite").c_str()};
    // Runs before the members are destroyed, while VEVUVEZ_DB still points into this test's
    // folder. Saving an empty credential removes the stored one.
    void TearDown() override {
        for (auto kind : allCases<StudentSourceKind>()) SyncSecrets::save("", kind);
    }
};

// The mask drops the file type bits, so the result can be compared with a plain mode such as 0600.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

// Raw values match exactly, case included, so "Wonde" is no source. An absent source still has
// both labels.
TEST(StudentSourceKind, RawValuesAndLabels) {
    EXPECT_EQ(studentSourceKind("clever"), StudentSourceKind::clever);
    EXPECT_EQ(studentSourceKind(""), std::nullopt);
    EXPECT_EQ(studentSourceKind("Wonde"), std::nullopt);
    EXPECT_EQ(displayName(std::nullopt), "Nothing (add students here)");
    EXPECT_EQ(displayName(StudentSourceKind::oneroster), "OneRoster");
    EXPECT_EQ(credentialLabel(StudentSourceKind::oneroster), "Client secret");
    EXPECT_EQ(credentialLabel(StudentSourceKind::wonde), "Access token");
    EXPECT_EQ(credentialLabel(std::nullopt), "Access token");
}

TEST_F(SyncSecretsTest, StoresTrimmedProtectedCredentialsOwnerOnly) {
    SyncSecrets::save("  district-token-1 \n", StudentSourceKind::clever);
    fs::path file = folder.path / "Sync" / "clever-token";
    EXPECT_EQ(SyncSecrets::fileURL(StudentSourceKind::clever), file);
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::clever), "district-token-1");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // The file must not hold the token as readable text, though read() gives it back.
    EXPECT_EQ(readFile(file).find("district-token-1"), std::string::npos);
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::wonde), "");
    EXPECT_EQ(WondeCredentials::load(), "");
    // WondeCredentials uses the same entry as SyncSecrets does for wonde, so a value saved through
    // one is read through the other.
    WondeCredentials::save(" w ");
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::wonde), "w");

    // A credential of blanks is empty once trimmed, and saving it deletes the file instead of
    // writing an empty one.
    SyncSecrets::save(" \n ", StudentSourceKind::clever);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::clever), "");
    EXPECT_EQ(SyncSecrets::read(std::nullopt), "");
}

// Text that wasn't written by save() reads as no credential. The other OneRoster settings are
// filled in, so the missing secret is what makes the factory return null.
TEST_F(SyncSecretsTest, AFileInTheClearIsNoCredential) {
    fs::create_directories(folder.path / "Sync");
    writeFile(folder.path / "Sync" / "oneroster-secret", "planted-secret");
    EXPECT_EQ(SyncSecrets::read(StudentSourceKind::oneroster), "");
    LibrarySettings s;
    s.studentSyncSource = "oneroster";
    s.oneRosterBaseURL = "https://sis.example.org/";
    s.oneRosterTokenURL = "https://sis.example.org/token";
    s.oneRosterClientID = "id";
    EXPECT_EQ(makeStudentSource(s, std::nullopt), nullptr);
}

TEST_F(SyncSecretsTest, TheFactoryBuildsTheConfiguredSourceOrNone) {
    LibrarySettings s;
    // Set before Clever is chosen on purpose: the flag also decides includeEmails for the Clever
    // client below.
    s.wondeIncludeEmails = false;
    s.studentSyncSource = "Wonde";
    EXPECT_EQ(makeStudentSource(s, "token"), nullptr);
    s.studentSyncSource = "";
    EXPECT_EQ(makeStudentSource(s, "token"), nullptr);

    s.studentSyncSource = "clever";
    s.cleverIDField = CleverIDField::stateID;
    EXPECT_EQ(makeStudentSource(s, std::nullopt), nullptr);
    SyncSecrets::save("stored", StudentSourceKind::clever);
    auto clever = makeStudentSource(s, std::nullopt);
    // This assertion ends the test if the type is wrong, which is what makes the static_casts
    // after it valid.
    ASSERT_NE(dynamic_cast<CleverClient*>(clever.get()), nullptr);
    EXPECT_EQ(clever->sourceID(), "clever");
    EXPECT_EQ(static_cast<CleverClient*>(clever.get())->options().idField, CleverIDField::stateID);
    EXPECT_FALSE(static_cast<CleverClient*>(clever.get())->options().includeEmails);
    EXPECT_EQ(static_cast<CleverClient*>(clever.get())->http().allowedHosts(),
              (std::set<std::string>{"api.clever.com"}));
    // An empty token that is passed in counts as given, so the stored one isn't used and no source
    // is built.
    EXPECT_EQ(makeStudentSource(s, ""), nullptr);

    s.studentSyncSource = "wonde";
    s.wondeSchoolID = " A1 ";
    // The credential saved above belongs to Clever, so Wonde has none to fall back on.
    EXPECT_EQ(makeStudentSource(s, std::nullopt), nullptr);
    ASSERT_NE(dynamic_cast<WondeClient*>(makeStudentSource(s, "t").get()), nullptr);

    s.studentSyncSource = "oneroster";
    s.oneRosterClientID = "id";
    s.oneRosterTokenURL = "https://auth.example.org/token";
    s.oneRosterHomerooms = false;
    // In turn: not https, no host, no scheme.
    for (std::string bad : {"http://sis.example.org/v1p1", "https://", "sis.example.org/v1p1"}) {
        s.oneRosterBaseURL = bad;
        EXPECT_EQ(makeStudentSource(s, "secret"), nullptr) << bad;
    }
    s.oneRosterBaseURL = "https://sis.example.org/ims/oneroster/v1p1";
    auto made = makeStudentSource(s, "secret");
    auto* oneRoster = dynamic_cast<OneRosterClient*>(made.get());
    ASSERT_NE(oneRoster, nullptr);
    // The base URL gains a closing slash. The permitted hosts come from both addresses, since
    // sign-in and roster may be on different ones.
    EXPECT_EQ(oneRoster->baseURL(), "https://sis.example.org/ims/oneroster/v1p1/");
    EXPECT_EQ(oneRoster->http().allowedHosts(), (std::set<std::string>{"sis.example.org", "auth.example.org"}));
    EXPECT_FALSE(oneRoster->options().homerooms);
    s.oneRosterClientID = "";
    EXPECT_EQ(makeStudentSource(s, "secret"), nullptr);
    EXPECT_NO_THROW(testStudentSource(s, "secret"));  // nothing to test, nothing sent
}
