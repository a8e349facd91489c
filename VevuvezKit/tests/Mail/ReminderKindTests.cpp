/*
 * Checks that the stored spellings of reminder kinds and mail security choices stay fixed while
 * their titles and the default letter texts follow the current language. Stored values go through
 * rawValue and back through fromRawValue, whereas titles are looked up when called. The translator
 * is shared by the whole process, so a test that changes its language has to put it back.
 */
#include <gtest/gtest.h>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Mail/MailSecurity.hpp"
#include "VevuvezKit/Mail/ReminderKind.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

using namespace vevuvez;

namespace {

// Holds the translator in German for one scope. Resetting on entry drops sources left by earlier
// tests, and the destructor restores English even when an assertion leaves early.
struct German {
    German() {
        ostrin::Translator::reset();
        ostrin::Translator::addSource({std::string(VV_TEST_DATA_DIR) + "/Mail", "Resources/Localization"});
        ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    }
    ~German() { ostrin::Translator::reset(); }
};

}  // namespace

TEST(ReminderKind, StoredValuesReadBackExactly) {
    for (ReminderKind kind : allCases<ReminderKind>()) EXPECT_EQ(fromRawValue<ReminderKind>(rawValue(kind)), kind);
    // Matching is exact: a capital first letter or a trailing space gives nullopt, not a near
    // match.
    EXPECT_EQ(fromRawValue<ReminderKind>("teacherDigest"), ReminderKind::teacherDigest);
    EXPECT_EQ(fromRawValue<ReminderKind>("TeacherDigest"), std::nullopt);
    EXPECT_EQ(fromRawValue<ReminderKind>("teacherDigest "), std::nullopt);
    EXPECT_EQ(title(ReminderKind::teacherDigest), "Class overdue list");
    EXPECT_EQ(title(ReminderKind::familyLink), "Family link");
    EXPECT_EQ(title(ReminderKind::parentOverdue), "Overdue (parent)");

    // Here the stored value is the English label itself, so rewording that label would orphan
    // settings already saved.
    EXPECT_EQ(fromRawValue<MailSecurity>("STARTTLS (usually port 587)"), MailSecurity::startTLS);
    EXPECT_EQ(fromRawValue<MailSecurity>("starttls"), std::nullopt);
    EXPECT_EQ(allCases<MailSecurity>(),
              (std::array<MailSecurity, 3>{MailSecurity::startTLS, MailSecurity::ssl, MailSecurity::none}));
}

TEST(ReminderKind, TitlesAndDefaultTextsAreTranslatedAtUseButStoredValuesNever) {
    {
        German german;
        EXPECT_EQ(title(ReminderKind::teacherDigest), "Überfällige Bücher der Klasse");
        EXPECT_EQ(title(ReminderKind::familyLink), "Family link");  // no entry: the English text
        EXPECT_EQ(ReminderText::dueSoonSubject(), "Bald fällige Bücher");
        EXPECT_EQ(title(MailSecurity::ssl), "SSL/TLS (meist Port 465)");
        // A translated title is not a stored value, which is why saving must go through the raw
        // value.
        EXPECT_EQ(fromRawValue<MailSecurity>(title(MailSecurity::ssl)), std::nullopt);

        LibrarySettings settings;
        settings.smtpSecurity = MailSecurity::ssl;
        EXPECT_EQ(settings.toJson()["smtpSecurity"], "SSL/TLS (usually port 465)");
    }
    // The German scope has ended, so the same calls give English again: nothing was cached.
    EXPECT_EQ(ReminderText::dueSoonSubject(), "Library books due back soon");
    EXPECT_EQ(title(MailSecurity::none), "None (local server only)");
    // The fine's text brings its own line breaks.
    EXPECT_NE(ReminderText::overdueBody().find("as soon as you can.{fine}\n\nThank you,\n{school} Library"),
              std::string::npos);
    EXPECT_NE(ReminderText::parentOverdueBody().find("as soon as you can?{fine}\n\n"), std::string::npos);
    EXPECT_EQ(ReminderText::familyLinkSubject(), "{firstName}'s library page");
}
