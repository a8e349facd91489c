/*
 * Checks the library settings record: its defaults, its JSON form in both directions, its
 * equality, and the colours and footer text worked out from its fields. The JSON tests build on
 * one another: the defaults pin the written texts, a stored document with changed values ties
 * fields to their keys, and then single keys are removed or spoiled to see that decoding throws an
 * error naming the key. The footer tests depend on the translator's process-wide language, so the
 * German one resets it before and after itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

using namespace vevuvez;

namespace {

// Binary mode hands parseJson the bytes as stored, with no newline translation. A path that can't
// be opened yields an empty stream, so parseJson then gets an empty string; check VV_TEST_DATA_DIR
// first when a test stops there.
Json fixture(const std::string& name) {
    std::ifstream in(std::string(VV_TEST_DATA_DIR) + "/Records/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parseJson(text.str());
}

// Every field away from its default, in declared order (designated initializers keep the order honest).
LibrarySettings everyFieldChanged() {
    // Strings and integers carry their field's position, so a value that lands in the wrong field
    // shows where it came from: familyBaseURL is the 12th field and ends in 12, syncIntervalHours
    // is the 38th and holds 1038. Positions divisible by three are negative, as backupKeepDays at
    // -51, which also shows that decoding applies no range check. The é puts non-ASCII text
    // through each string field. A field inserted in the middle shifts the later numbers, and the
    // JSON fixture must match.
    return LibrarySettings{
        .loanDays = 1001,
        .maxLoansPerStudent = 1002,
        .studentsCanBorrow = false,
        .studentsCanReturn = true,
        .studentsCanReserve = false,
        .onlineBookLookup = false,
        .askToAddMissingBooks = true,
        .readingJourney = false,
        .bookRatings = false,
        .studentRequests = false,
        .familyLinks = true,
        .familyBaseURL = "familyBaseURL \u00e9 12",
        .limitByReadingLevel = true,
        .remindParents = true,
        .bookOfTheWeek = BookOfTheWeekMode::popular,
        .bookOfTheWeekKey = "bookOfTheWeekKey \u00e9 16",
        .leaderboard = LeaderboardMode::school,
        .leaderboardMeasure = LeaderboardMeasure::pages,
        .leaderboardPeriod = LeaderboardPeriod::allTime,
        .customLeaderboardsJSON = "customLeaderboardsJSON \u00e9 20",
        .challengesOn = true,
        .challengesListed = true,
        .autoReadingLists = "autoReadingLists \u00e9 23",
        .holidaysJSON = "holidaysJSON \u00e9 24",
        .studentSyncSource = "studentSyncSource \u00e9 25",
        .wondeSchoolID = "wondeSchoolID \u00e9 26",
        .wondeRegion = WondeRegion::southAfrica,
        .wondeIDField = WondeIDField::upn,
        .wondeLegalNames = true,
        .wondeIncludeEmails = false,
        .cleverIDField = CleverIDField::stateID,
        .oneRosterBaseURL = "oneRosterBaseURL \u00e9 32",
        .oneRosterTokenURL = "oneRosterTokenURL \u00e9 33",
        .oneRosterClientID = "oneRosterClientID \u00e9 34",
        .oneRosterIDField = OneRosterIDField::username,
        .oneRosterHomerooms = false,
        .syncAutomatically = false,
        .syncIntervalHours = 1038,
        .syncReturnsBooks = true,
        .syncLocksFields = false,
        .schoolName = "schoolName \u00e9 41",
        .language = "language \u00e9 42",
        .schoolColour = "schoolColour \u00e9 43",
        .region = RegionStyle::us,
        .onboardingDone = true,
        .soundsEnabled = false,
        .soundVolume = 1047,
        .backupsEnabled = false,
        .backupFolder = "backupFolder \u00e9 49",
        .backupIntervalHours = 1050,
        .backupKeepDays = -51,
        .reservationHoldDays = 1052,
        .studentIDPrefix = "studentIDPrefix \u00e9 53",
        .studentIDDigits = -54,
        .studentIDStart = 1055,
        .finesEnabled = true,
        .finePerDay = -57,
        .fineGraceDays = 1058,
        .fineMaxPerLoan = 1059,
        .fineBlockAt = -60,
        .currencySymbol = "currencySymbol \u00e9 61",
        .receiptsAuto = true,
        .receiptSize = ReceiptSize::page,
        .receiptPrinter = "receiptPrinter \u00e9 64",
        .receiptFooter = "receiptFooter \u00e9 65",
        .remindersAuto = true,
        .smtpHost = "smtpHost \u00e9 67",
        .smtpPort = 1068,
        .smtpSecurity = MailSecurity::none,
        .smtpUser = "smtpUser \u00e9 70",
        .fromName = "fromName \u00e9 71",
        .fromAddress = "fromAddress \u00e9 72",
        .remindDueSoonDays = 1073,
        .remindOverdueAfterDays = 1074,
        .remindOverdueEveryDays = -75,
        .remindTeachers = true,
        .remindReservations = false,
        .remindFromHour = -78,
        .summaryAuto = true,
        .summaryDates = "summaryDates \u00e9 80",
        .summaryNote = "summaryNote \u00e9 81",
        .dueSoonSubject = "dueSoonSubject \u00e9 82",
        .dueSoonBody = "dueSoonBody \u00e9 83",
        .overdueSubject = "overdueSubject \u00e9 84",
        .overdueBody = "overdueBody \u00e9 85",
        .readySubject = "readySubject \u00e9 86",
        .readyBody = "readyBody \u00e9 87",
    };
}

}  // namespace

TEST(LibrarySettingsJson, DefaultsEncodeEveryKeyAndReadBack) {
    LibrarySettings defaults;
    Json j = defaults.toJson();
    // The count is taken before the lookups below, because indexing a non-const JSON object with
    // an unknown key adds that key with a null value.
    EXPECT_EQ(j.size(), 87u);
    struct Case {
        const char* key;
        // Holding the expected value as JSON compares its type too: false doesn't equal 0, nor 14
        // the text "14".
        Json value;
    };
    const Case cases[] = {
        {"leaderboardPeriod", "This month"},
        {"smtpSecurity", "STARTTLS (usually port 587)"},
        {"bookOfTheWeek", "Off"},
        {"receiptSize", "Receipt printer"},
        {"region", "uk"},
        {"language", "System"},
        {"currencySymbol", "£"},
        {"studentIDPrefix", "S"},
        {"holidaysJSON", "[]"},
        {"customLeaderboardsJSON", "[]"},
        {"loanDays", 14},
        {"maxLoansPerStudent", 5},
        {"studentsCanReturn", false},
        {"smtpPort", 587},
        {"wondeRegion", "uk"},
        {"wondeIDField", "admissionNumber"},
        {"cleverIDField", "studentNumber"},
        {"oneRosterIDField", "identifier"},
        {"leaderboard", "Off"},
        {"leaderboardMeasure", "Books read"},
        {"soundVolume", 70},
        {"fineMaxPerLoan", 500},
        {"remindFromHour", 8},
        {"schoolColour", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(j[c.key], c.value) << c.key;
    // Strict decoding must accept what encoding writes, so the defaults have to survive the trip
    // unchanged.
    EXPECT_EQ(LibrarySettings::fromJson(j), defaults);
}

TEST(LibrarySettingsJson, EveryFieldHasItsOwnKey) {
    Json j = fixture("settings-every-field-changed.json");
    LibrarySettings decoded = LibrarySettings::fromJson(j);
    // Comparing with a stored document catches a key swapped in both toJson and fromJson, which a
    // plain round trip would let through.
    EXPECT_EQ(decoded, everyFieldChanged());
    EXPECT_EQ(decoded.toJson(), j);
    EXPECT_NE(decoded, LibrarySettings());
    // The key list is kept in step with the encoded form: 87 here and 87 members in the defaults
    // test. A new setting changes both counts.
    EXPECT_EQ(LibrarySettings::codingKeys().size(), 87u);
    for (const auto& [key, value] : j.items()) EXPECT_TRUE(LibrarySettings::isCodingKey(key)) << key;
    // Key lookup is case-sensitive, so "LoanDays" is refused although "loanDays" is a key.
    EXPECT_FALSE(LibrarySettings::isCodingKey("LoanDays"));
    EXPECT_FALSE(LibrarySettings::isCodingKey("password"));
}

TEST(LibrarySettingsJson, EveryKeyIsRequired) {
    const Json full = LibrarySettings().toJson();
    for (std::string_view key : LibrarySettings::codingKeys()) {
        // Each pass starts from a fresh copy, so exactly one key is absent and the path in the
        // error can only be that key. Decoding doesn't fall back to the field's default.
        Json j = full;
        j.erase(std::string(key));
        try {
            LibrarySettings::fromJson(j);
            // Reached only when decoding didn't throw. It records a failure without ending the
            // test, so the remaining keys are still tried.
            ADD_FAILURE() << "decoded without " << key;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), key);
        }
    }
}

TEST(LibrarySettingsJson, TypesAndChoiceTextsAreExact) {
    struct Case {
        const char* key;
        Json value;
    };
    // Near misses that must be refused rather than converted: choice texts in another case, with a
    // leading space or under another name, a number in quotes, 1 for a boolean, true for an
    // integer, 14.5 for a whole number, and null for a string.
    const Case bad[] = {
        {"leaderboardPeriod", "Monthly"},
        {"smtpSecurity", "startTLS"},
        {"region", "UK"},
        {"receiptSize", "receipt printer"},
        {"bookOfTheWeek", " Off"},
        {"soundVolume", "40"},
        {"studentsCanBorrow", 1},
        {"loanDays", 14.5},
        {"schoolName", nullptr},
        {"schoolName", 3},
        {"wondeRegion", "unitedKingdom"},
        {"loanDays", true},
    };
    for (const auto& c : bad) {
        Json j = LibrarySettings().toJson();
        j[c.key] = c.value;
        try {
            LibrarySettings::fromJson(j);
            ADD_FAILURE() << c.key << " = " << c.value.dump();
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), c.key);
        }
    }
    Json extra = LibrarySettings().toJson();
    // Unknown members are ignored, so a document holding extra keys still decodes to the same
    // settings.
    extra["notASetting"] = 5;
    EXPECT_EQ(LibrarySettings::fromJson(extra), LibrarySettings());
    EXPECT_THROW(LibrarySettings::fromJson(Json::array()), DecodingError);
}

TEST(LibrarySettings, EqualityCoversTheLastField) {
    LibrarySettings a, b;
    // readyBody is the 87th and last value set in everyFieldChanged, so a comparison that stops
    // early would miss this difference.
    b.readyBody = "x";
    EXPECT_NE(a, b);
    // One é is a single code point, the other an e followed by a combining accent. Their bytes
    // differ, yet the settings must be equal because texts compare by canonical equivalence.
    a.readyBody = "Caf\u00e9";
    b.readyBody = "Cafe\u0301";
    EXPECT_EQ(a, b);
}

TEST(LibrarySettings, NormalisedColour) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Outer whitespace is dropped, one leading # is optional, and exactly six hex digits must
    // remain, which come back in capitals. So "  #1a2b3c\n" gives "#1A2B3C", while three digits,
    // seven digits, a second # or a space inside give the empty string.
    const Case cases[] = {
        {"  #1a2b3c\n", "#1A2B3C"},
        {"1a2b3c", "#1A2B3C"},
        {"#abc", ""},
        {"##123456", ""},
        {"#12345G", ""},
        {"", ""},
        {"#", ""},
        {"#1a2b3c4", ""},
        {"red", ""},
        {"#ff8000", "#FF8000"},
        {"#1a 2b3c", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LibrarySettings::normalisedColour(c.in), c.out) << c.in;
}

TEST(LibrarySettings, SchoolColourRGB) {
    using RGB = LibrarySettings::RGB;
    struct Case {
        const char* colour;
        std::optional<RGB> rgb;
    };
    // Each pair of hex digits is divided by 255: 1A is 26, and 26/255 gives 0.10196. The third row
    // shows that the stored colour needn't be normalised beforehand. No usable colour gives no
    // value rather than black.
    const Case cases[] = {
        {"#1A2B3C", RGB{0.10196078431372549, 0.16862745098039217, 0.23529411764705882}},
        {"#FF8000", RGB{1.0, 0.5019607843137255, 0.0}},
        {" ff8000 ", RGB{1.0, 0.5019607843137255, 0.0}},
        {"", std::nullopt},
        {"red", std::nullopt},
    };
    for (const auto& c : cases) {
        LibrarySettings s;
        s.schoolColour = c.colour;
        EXPECT_EQ(s.schoolColourRGB(), c.rgb) << c.colour;
    }
}

TEST(LibrarySettings, ReceiptFooterText) {
    LibrarySettings s;
    EXPECT_EQ(s.receiptFooterText(), "Please return your books on time. Thank you!");
    // A footer of whitespace alone counts as empty and brings back the default sentence.
    s.receiptFooter = "   \n";
    EXPECT_EQ(s.receiptFooterText(), "Please return your books on time. Thank you!");
    // Trimming only decides whether the footer is blank; other text is returned with its outer
    // spaces intact.
    s.receiptFooter = " Thanks for reading! ";
    EXPECT_EQ(s.receiptFooterText(), " Thanks for reading! ");
}

TEST(LibrarySettings, DefaultFooterFollowsTheInterfaceLanguage) {
    // Clears whatever sources and language earlier tests left in the shared translator, so the
    // German text comes from the source added next.
    ostrin::Translator::reset();
    ostrin::Translator::addSource({std::string(VV_TEST_DATA_DIR) + "/Records", "Resources/Localization"});
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    EXPECT_EQ(LibrarySettings().receiptFooterText(), "Bitte gib deine Bücher pünktlich zurück. Danke!");
    // EXPECT_EQ doesn't leave the test on failure, so this runs either way and later tests in the
    // process don't inherit German.
    ostrin::Translator::reset();
}
