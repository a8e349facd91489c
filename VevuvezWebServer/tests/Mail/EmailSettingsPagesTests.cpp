// The e-mail settings page, its saves and test e-mail, and the class teachers' card, through the
// server's real router over a library file.

#include <gtest/gtest.h>

#include <filesystem>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/tests/Mail/MailSite.hpp"

using namespace vvtest;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the fields into a form body. Only the values are percent-encoded, so names must be plain
// words. An empty list gives an empty body.
std::string encoded(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + percentEncoded(value);
    return body;
}

// The password file is the process's own; each test leaves none behind.
struct NoSavedPassword {
    // Clears what an earlier run may have left, since several tests expect to begin with no
    // password.
    NoSavedPassword() { Mailer::savePassword(""); }
    // Uses remove_all because one test puts a folder where the file belongs. The error code keeps
    // a failed removal from throwing out of a destructor. Tests declare this object before the
    // site, so it is destroyed after it.
    ~NoSavedPassword() {
        std::error_code ignored;
        std::filesystem::remove_all(Mailer::passwordFileURL(), ignored);
    }
};

// The form posts the visible wording of the security choice, so these strings must match the
// server's own wording to the letter; an unknown one leaves the stored choice as it was.
const std::string none = "None (local server only)";
const std::string startTLS = "STARTTLS (usually port 587)";
const std::string ssl = "SSL/TLS (usually port 465)";

}  // namespace

// The page tells whether a password is stored through the placeholder alone: "Not shown again"
// before the first save and dots after it. The value attribute stays empty in both states.
TEST(EmailSettingsPages, ThePasswordIsNeverShownAndAnEmptyFieldKeepsIt) {
    NoSavedPassword clean;
    MailSite site;
    auto page = site.page("/settings/email");
    EXPECT_TRUE(has(page,
                    "type=\"password\" name=\"smtpPassword\" value=\"\" placeholder=\"Not shown again\" "
                    "autocomplete=\"new-password\""))
        << page;

    auto saved =
        site.post("/settings/email/save", encoded({{"smtpHost", "127.0.0.1"}, {"smtpPassword", " s3cret pw "}}));
    EXPECT_EQ(headerValue(saved, "Location"), "/settings/email");
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    EXPECT_EQ(Mailer::savedPassword(), " s3cret pw ");  // as typed, blanks and all
    page = site.page("/settings/email");
    EXPECT_TRUE(has(page, "name=\"smtpPassword\" value=\"\" placeholder=\"••••••••\"")) << page;
    EXPECT_FALSE(has(page, "s3cret"));

    // The page sends the field back empty whenever nobody typed a new password, so an empty value
    // has to mean "unchanged"; otherwise any other change to the form would erase it.
    site.post("/settings/email/save", encoded({{"smtpHost", "127.0.0.1"}, {"smtpPassword", ""}}));
    EXPECT_EQ(Mailer::savedPassword(), " s3cret pw ");
}

// The folder put in the file's place has a child, so it isn't empty and can't simply be replaced
// by a file. Both routes that save the form must then report an error, and no mail may go out.
TEST(EmailSettingsPages, AFailureToStoreThePasswordIsTheErrorFlashNotSaved) {
    NoSavedPassword clean;
    MailSite site;
    // A folder where the password file goes: the file can't be put in its place.
    std::filesystem::create_directories(Mailer::passwordFileURL() / "in the way");
    site.post("/settings/email/save", encoded({{"fromName", "Hill Library"}, {"smtpPassword", "secret"}}));
    auto flash = site.flash();
    // Stops the test here if there is no message, as the next lines dereference it.
    ASSERT_TRUE(flash);
    EXPECT_TRUE(flash->isError);
    EXPECT_EQ(flash->text, "The mail password couldn't be saved. Check that the library's folder can be written to.");
    EXPECT_EQ(site.peer->delivered(), 0);

    // Server, port, security and address are all usable and the peer is listening, so the failed
    // password save is what keeps this e-mail from being sent.
    site.post("/settings/email/test", encoded({{"smtpHost", "127.0.0.1"},
                                               {"smtpPort", std::to_string(site.peer->port)},
                                               {"smtpSecurity", none},
                                               {"fromAddress", "library@hillside.example"},
                                               {"smtpPassword", "secret"}}));
    EXPECT_TRUE(site.flash().value().isError);
    EXPECT_EQ(site.peer->delivered(), 0);
}

// Each row stores a security and a port, posts another pair and checks what is kept.
TEST(EmailSettingsPages, APortFollowsAChangeOfSecurityOnlyFromTheUsualPorts) {
    struct Case {
        MailSecurity stored;
        int64_t storedPort;
        std::string security;
        std::string port;
        int64_t expected;
        MailSecurity expectedSecurity;
    };
    // A switch between STARTTLS and SSL moves the port from one usual number to the other: 587
    // becomes 465 and back. An unusual port such as 2525 stays, as does 587 on a change to no
    // security. In the fifth row the security doesn't change, so the posted 465 is kept. Numbers
    // are held within 1 to 65535, so 0 gives 1 and 70000 gives 65535, while text or an empty field
    // keeps the stored port.
    const Case cases[] = {
        {MailSecurity::startTLS, 587, ssl, "587", 465, MailSecurity::ssl},
        {MailSecurity::ssl, 465, startTLS, "465", 587, MailSecurity::startTLS},
        {MailSecurity::startTLS, 587, ssl, "2525", 2525, MailSecurity::ssl},
        {MailSecurity::startTLS, 587, none, "587", 587, MailSecurity::none},
        {MailSecurity::startTLS, 587, startTLS, "465", 465, MailSecurity::startTLS},
        {MailSecurity::ssl, 465, "Carrier pigeon", "465", 465, MailSecurity::ssl},
        {MailSecurity::startTLS, 587, startTLS, "0", 1, MailSecurity::startTLS},
        {MailSecurity::startTLS, 587, startTLS, "70000", 65535, MailSecurity::startTLS},
        {MailSecurity::startTLS, 2525, startTLS, "abc", 2525, MailSecurity::startTLS},
        {MailSecurity::startTLS, 2525, startTLS, "", 2525, MailSecurity::startTLS},
    };
    MailSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security + " " + c.port);
        // The stored pair is set afresh for every row, because the result depends on it and the
        // row before has changed it.
        site.store().updateSettings([&](LibrarySettings& s) {
            s.smtpSecurity = c.stored;
            s.smtpPort = c.storedPort;
        });
        site.post("/settings/email/save", encoded({{"smtpSecurity", c.security}, {"smtpPort", c.port}}));
        auto s = site.store().settings();
        EXPECT_EQ(s.smtpPort, c.expected);
        EXPECT_EQ(s.smtpSecurity, c.expectedSecurity);
    }
}

// The table names each setting by a pointer to member, so one loop can post a field by name and
// read back the matching setting.
TEST(EmailSettingsPages, NumbersAreHeldWithinTheirRangesAndCheckboxesNeedOne) {
    struct Case {
        const char* field;
        const char* posted;
        int64_t LibrarySettings::*setting;
        int64_t expected;
    };
    // The order of the last two rows matters. 400 is brought down to 365, and "seven" is no number
    // and keeps what is stored, which is the 365 from the row before.
    const Case cases[] = {
        {"remindFromHour", "24", &LibrarySettings::remindFromHour, 23},
        {"remindFromHour", "-1", &LibrarySettings::remindFromHour, 0},
        {"remindDueSoonDays", "-5", &LibrarySettings::remindDueSoonDays, 0},
        {"remindDueSoonDays", "61", &LibrarySettings::remindDueSoonDays, 60},
        {"remindOverdueAfterDays", "+7", &LibrarySettings::remindOverdueAfterDays, 7},
        {"remindOverdueEveryDays", "400", &LibrarySettings::remindOverdueEveryDays, 365},
        {"remindOverdueEveryDays", "seven", &LibrarySettings::remindOverdueEveryDays, 365},
    };
    MailSite site;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.posted);
        site.post("/settings/email/save", encoded({{c.field, c.posted}}));
        EXPECT_EQ(site.store().settings().*c.setting, c.expected);
    }

    // Just the value "1" ticks a box, so "on" counts as off. A box missing from the form is off
    // too, as with remindParents, because browsers don't send unticked boxes.
    site.post("/settings/email/save",
              encoded({{"remindersAuto", "1"}, {"remindTeachers", "on"}, {"summaryAuto", "1"}}));
    auto s = site.store().settings();
    EXPECT_TRUE(s.remindersAuto);
    EXPECT_FALSE(s.remindTeachers);
    EXPECT_TRUE(s.summaryAuto);
    EXPECT_FALSE(s.remindParents);
    // An empty form therefore switches the automatic reminders off again.
    site.post("/settings/email/save", "");
    EXPECT_FALSE(site.store().settings().remindersAuto);
}

// Wording equal to the standard text is stored as an empty string, which stands for "use the
// standard". The comparison must see past the changes a browser makes to the text, or merely
// saving the page would store a copy.
TEST(EmailSettingsPages, StandardWordingIsStoredEmptyAndEachKindResetsAlone) {
    MailSite site;
    std::string crlfBody;
    // Browsers send line breaks in a text area as CR LF, so the standard body is given those
    // before it is posted, with one extra break at the end.
    for (char c : ReminderText::dueSoonBody()) crlfBody += c == '\n' ? std::string("\r\n") : std::string(1, c);
    site.post("/settings/email/save", encoded({{"dueSoonSubject", " " + ReminderText::dueSoonSubject() + " "},
                                               {"dueSoonBody", crlfBody + "\r\n"},
                                               {"overdueSubject", "  Books late, {firstName}  "},
                                               {"overdueBody", "Line one\r\nLine two\r\n"},
                                               {"readySubject", "Ready!"}}));
    auto s = site.store().settings();
    EXPECT_EQ(s.dueSoonSubject, "");
    EXPECT_EQ(s.dueSoonBody, "");
    // Wording of one's own is kept, with outer blanks trimmed and CR LF turned into a single
    // newline.
    EXPECT_EQ(s.overdueSubject, "Books late, {firstName}");
    EXPECT_EQ(s.overdueBody, "Line one\nLine two");
    EXPECT_EQ(s.readySubject, "Ready!");
    EXPECT_EQ(s.readyBody, "");

    // The page shows the standard wording in place of empty texts.
    auto page = site.page("/settings/email");
    // The standard wording is escaped before the comparison because the page writes it into an
    // attribute.
    EXPECT_TRUE(has(page, "name=\"dueSoonSubject\" value=\"" + htmlEscape(ReminderText::dueSoonSubject()) + "\""));
    EXPECT_TRUE(has(page, "name=\"overdueSubject\" value=\"Books late, {firstName}\""));
    EXPECT_TRUE(has(page, ">Line one\nLine two</textarea>"));

    // The reset names one kind. Its posted texts are dropped in favour of the standard ones, while
    // the other fields of the same form, here the ready subject and the sender's name, are still
    // saved.
    site.post("/settings/email/save", encoded({{"reset", "overdue"},
                                               {"overdueSubject", "Kept?"},
                                               {"overdueBody", "Kept?"},
                                               {"readySubject", "Ready now"},
                                               {"fromName", "Hill Library"}}));
    s = site.store().settings();
    EXPECT_EQ(s.overdueSubject, "");
    EXPECT_EQ(s.overdueBody, "");
    EXPECT_EQ(s.readySubject, "Ready now");
    EXPECT_EQ(s.fromName, "Hill Library");
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
}

// Three tries with one form: a complete one, one without the From address, and one with a port
// where nothing listens.
TEST(EmailSettingsPages, TheTestEmailGoesToTheFromAddressAfterTheFormIsSaved) {
    NoSavedPassword clean;
    MailSite site;
    // The later steps change this list by position: 1 is the port, 4 the sender's name and 5 the
    // From address. Keep that order when adding fields.
    Fields form = {{"smtpHost", " 127.0.0.1 "},  {"smtpPort", std::to_string(site.peer->port)},
                   {"smtpSecurity", none},       {"smtpUser", "someone@else.example"},
                   {"fromName", "Hill Library"}, {"fromAddress", "office@hill.example"}};
    auto tested = site.post("/settings/email/test", encoded(form));
    EXPECT_EQ(headerValue(tested, "Location"), "/settings/email");
    EXPECT_EQ(site.flash(), (Flash{"Sent to office@hill.example.", false}));
    // Must hold before envelope 1 is read; the peer counts its messages from 1.
    ASSERT_EQ(site.peer->delivered(), 1);
    EXPECT_EQ(site.peer->envelope(1)["to"], Json::array({"office@hill.example"}));
    EXPECT_EQ(site.peer->envelope(1)["from"], "office@hill.example");
    EXPECT_EQ(site.store().settings().smtpHost, "127.0.0.1");

    // Without a From address nothing is sent, yet the new sender's name is stored, which shows
    // that saving comes before the check.
    form[5].second = "";
    form[4].second = "Saved First";
    site.post("/settings/email/test", encoded(form));
    EXPECT_EQ(site.flash(), (Flash{"Fill in the mail server and From address first.", true}));
    EXPECT_EQ(site.store().settings().fromName, "Saved First");
    EXPECT_EQ(site.peer->delivered(), 1);

    form[5].second = "office@hill.example";
    // Nothing accepts a connection on this port, so the form passes the check and the sending
    // itself fails.
    form[1].second = std::to_string(vevuvez::testing::closedPort());
    site.post("/settings/email/test", encoded(form));
    auto failed = site.flash();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isError);
    // Only the start of the message is compared; the rest is left open and printed on a failure.
    EXPECT_TRUE(failed->text.starts_with("Failed: (7) ")) << failed->text;
}

TEST(EmailSettingsPages, ClassContactsAreReplacedTrimmedAndRemovedWithoutRegardToCase) {
    MailSite site;
    EXPECT_TRUE(has(site.page("/settings/email"), "<p class=\"muted\">No class teachers added.</p>"));

    auto added = site.post("/settings/email/teachers",
                           encoded({{"group", "  7R\t"}, {"name", " Ms Reed "}, {"email", "reed@school.example"}}));
    EXPECT_EQ(headerValue(added, "Location"), "/settings/email");
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    // The first post was trimmed to "7R", so this one finds the same class and replaces its
    // teacher. With the third post that leaves two contacts, not three.
    site.post("/settings/email/teachers",
              encoded({{"group", "7R"}, {"name", "Mr Cole"}, {"email", "cole@school.example"}}));
    site.post("/settings/email/teachers",
              encoded({{"group", "<b>8A</b>"}, {"name", "\"><img onerror=x>"}, {"email", "a@b.example"}}));
    auto contacts = site.store().classContacts();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0], (ClassContact{"7R", "Mr Cole", "cole@school.example"}));
    auto page = site.page("/settings/email");
    EXPECT_TRUE(has(page, "<td><strong>&lt;b&gt;8A&lt;/b&gt;</strong></td><td>&quot;&gt;&lt;img onerror=x&gt;</td>"));
    // The delete form carries the class in a hidden field, so the name must be escaped there and
    // still come back whole.
    EXPECT_TRUE(has(page, "<input type=\"hidden\" name=\"group\" value=\"&lt;b&gt;8A&lt;/b&gt;\">"));

    // Takes the message left by the earlier saves, so the next one read belongs to the post with
    // the blank class.
    site.flash();
    // Two blanks are trimmed to nothing and count as a missing class; the contacts stay as they
    // were.
    site.post("/settings/email/teachers",
              encoded({{"group", "  "}, {"name", "Nobody"}, {"email", "n@school.example"}}));
    EXPECT_EQ(site.flash(), (Flash{"Class is required.", true}));
    EXPECT_EQ(site.store().classContacts().size(), 2u);

    // The lower-case 7r removes 7R, and no message follows. Removing a class that isn't there, as
    // 9Z below, changes nothing.
    auto removed = site.post("/settings/email/teachers/delete", encoded({{"group", "7r"}}));
    EXPECT_EQ(headerValue(removed, "Location"), "/settings/email");
    EXPECT_EQ(site.flash(), std::nullopt);
    site.post("/settings/email/teachers/delete", encoded({{"group", "9Z"}}));
    ASSERT_EQ(site.store().classContacts().size(), 1u);
    EXPECT_EQ(site.store().classContacts()[0].group, "<b>8A</b>");
}

// A librarian's requests must be turned away before they change anything, so afterwards the
// settings, the contacts, the sent mail and the password are all checked. The same form is then
// posted as an administrator.
TEST(EmailSettingsPages, ALibrarianIsSentHomeFromEveryEmailRouteAndAnAdministratorsSaveIsLogged) {
    NoSavedPassword clean;
    MailSite site;
    site.store().setClassContact({"7R", "Ms Reed", "reed@school.example"});
    site.signInLibrarian();
    // One form holds the fields for all four routes, each with a usable value, so a refusal can't
    // come from a faulty form.
    const Fields form = {{"fromName", "Changed"},   {"fromAddress", "library@hillside.example"},
                         {"smtpHost", "127.0.0.1"}, {"smtpPort", std::to_string(site.peer->port)},
                         {"smtpSecurity", none},    {"group", "7R"},
                         {"name", "Changed"},       {"email", "x@school.example"},
                         {"smtpPassword", "secret"}};
    auto page = site.send("GET", "/settings/email");
    EXPECT_EQ(page.status, 303);
    EXPECT_EQ(headerValue(page, "Location"), "/");
    for (const char* path : {"/settings/email/save", "/settings/email/test", "/settings/email/teachers",
                             "/settings/email/teachers/delete"}) {
        auto answer = site.post(path, encoded(form));
        EXPECT_EQ(answer.status, 303) << path;
        EXPECT_EQ(headerValue(answer, "Location"), "/") << path;
    }
    // The redirect to the home page comes without a message.
    EXPECT_EQ(site.flash(), std::nullopt);
    EXPECT_EQ(site.store().settings().fromName, "Hillside Library");
    EXPECT_EQ(site.store().classContacts(), (std::vector<ClassContact>{{"7R", "Ms Reed", "reed@school.example"}}));
    EXPECT_EQ(site.peer->delivered(), 0);
    EXPECT_EQ(Mailer::savedPassword(), "");

    // The same session token now belongs to an administrator, so the role is all that differs from
    // the refused save.
    site.app.sessions.setStaff(site.token, site.store().addStaff("boss", "Boss", "correct horse", StaffRole::admin));
    site.post("/settings/email/save", encoded(form));
    EXPECT_EQ(site.store().settings().fromName, "Changed");
    // Asks for the latest log entry alone; at() throws, and so fails the test, if the log is
    // empty.
    EXPECT_EQ(site.store().recentActivity(1).at(0).action, "Changed the email settings");
}
