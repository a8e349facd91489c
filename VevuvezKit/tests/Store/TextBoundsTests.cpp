/*
 * Checks how the library store answers values at and past their limits: long texts, line breaks
 * and large assets. Writes go through outcome(), which turns success, a refusal or another failure
 * into one string to compare, and text() makes values measured in characters. Some tests also read
 * back what is kept after a cut, an unrelated save or a refusal. Each test opens its own
 * QueryLibrary, while the rows of a table share one store, so values saved by one row are still
 * there for the next. The German test also switches the translator's shared language and has to
 * put it back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reports/CustomReports.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

// One fixed moment, given to the writes that take a time, so results don't depend on when the
// tests run.
const Date t0 = Date::fromDatabase(QueryLibrary::now);

// Characters of two bytes each, so a bound counted in bytes would let half as many through.
std::string text(size_t characters) {
    std::string out;
    // Appends the whole two-byte sequence each time, so the string never ends in half a character.
    // text(500) is 500 characters in 1000 bytes, and text(501) is one character more.
    for (size_t i = 0; i < characters; ++i) out += "é";
    return out;
}

// What the store answered: "ok", the refusal's argument and message, or another failure.
std::string outcome(const std::function<void()>& run) {
    // Handlers are tried in order, so the one for InvalidArgument has to stand before the general
    // one, which would otherwise take any refusal derived from std::exception.
    try {
        run();
        return "ok";
    } catch (const InvalidArgument& e) {
        return e.name() + ": " + e.description();
    } catch (const std::exception& e) {
        // The prefix keeps a database error, say, from being mistaken for a refusal, and its text
        // shows up in the failed comparison.
        return std::string("other: ") + e.what();
    }
}

}  // namespace

// Each row is a pair of writes that differ by one character, which pins the exact bound as well as
// the argument and message of the refusal. A new text that gets a bound can be covered by adding a
// row.
TEST(TextBounds, EveryRoadIntoTheStoreHoldsTextsToTheirBounds) {
    QueryLibrary lib;
    // Saved before the table is built, because one row writes a value under this field's id and
    // expects its name, Shelf, in the refusal.
    CustomField shelf = lib.store->saveCustomField(
        CustomField{.entity = CustomFieldEntity::book, .name = "Shelf", .kind = CustomFieldKind::text});
    // The bound counts characters and is the longest value accepted. The write puts the given text
    // in one place and fills the rest with values the store takes, so a refusal can come from that
    // text alone.
    struct Case {
        const char* what;
        size_t bound;
        std::function<void(LibraryStore&, const std::string&)> write;
        std::string refusal;  // for bound + 1 characters
    };
    // Gives B1, B2, B3 and so on, a new value at each call. The rows run their write twice against
    // the same store, so a fixed barcode, admission number or user name could clash with the one
    // saved before and hide the answer being tested.
    int next = 0;
    auto barcode = [&] { return "B" + std::to_string(++next); };
    const std::vector<Case> cases = {
        {"a title", 500,
         [&](LibraryStore& s, const std::string& v) { s.saveBook({.barcode = barcode(), .title = v}, t0); },
         "title: Title can be at most 500 characters."},
        {"authors", 500,
         [&](LibraryStore& s, const std::string& v) {
             s.saveBook({.barcode = barcode(), .title = "T", .authors = v}, t0);
         },
         "authors: Author(s) can be at most 500 characters."},
        {"a book's notes", 10000,
         [&](LibraryStore& s, const std::string& v) {
             s.saveBook({.barcode = barcode(), .title = "T", .notes = v}, t0);
         },
         "notes: Notes can be at most 10000 characters."},
        {"a barcode", 100, [&](LibraryStore& s, const std::string& v) { s.saveBook({.barcode = v, .title = "T"}, t0); },
         "barcode: Barcode can be at most 100 characters."},
        {"a custom value", 1000,
         [&](LibraryStore& s, const std::string& v) {
             // The refusal has two names in it: the argument is the book's member, custom, while
             // the message uses the name the field was given, Shelf.
             s.saveBook({.barcode = barcode(), .title = "T", .custom = {{shelf.id, v}}}, t0);
         },
         "custom: Shelf can be at most 1000 characters."},
        {"a first name", 200,
         [&](LibraryStore& s, const std::string& v) {
             s.saveStudent({.admissionNumber = barcode(), .firstName = v}, t0);
         },
         "firstName: First name can be at most 200 characters."},
        {"a pupil's notes", 10000,
         [&](LibraryStore& s, const std::string& v) {
             s.saveStudent({.admissionNumber = barcode(), .firstName = "Ann", .notes = v}, t0);
         },
         "notes: Notes can be at most 10000 characters."},
        {"a book search", 300, [](LibraryStore& s, const std::string& v) { s.searchBooks(v); },
         "search: Search can be at most 300 characters."},
        {"a pupil search", 300, [](LibraryStore& s, const std::string& v) { s.searchStudents(v, std::nullopt, true); },
         "search: Search can be at most 300 characters."},
        {"a stocktake's name", 200, [](LibraryStore& s, const std::string& v) { s.startStocktake(v, "", t0); },
         "name: Name can be at most 200 characters."},
        {"an asset's key", 100,
         [](LibraryStore& s, const std::string& v) {
             s.setAsset(v, Bytes{1, 2});
         },
         "key: Key can be at most 100 characters."},
        {"a staff member's name", 200,
         [&](LibraryStore& s, const std::string& v) {
             // The password stays short and fixed here and the name varies; the next row swaps the
             // two, so each bound is met separately.
             s.addStaff(barcode(), v, "correct horse", StaffRole::librarian, t0);
         },
         "displayName: Name can be at most 200 characters."},
        {"a password", 1000,
         [&](LibraryStore& s, const std::string& v) { s.addStaff(barcode(), "Sam", v, StaffRole::librarian, t0); },
         "password: Password can be at most 1000 characters."},
        {"the mail password", 1000, [&](LibraryStore& s, const std::string& v) { s.setMailPassword(v); },
         "password: Password can be at most 1000 characters."},
        {"a reading list's name", 200,
         [&](LibraryStore& s, const std::string& v) { s.saveReadingList({.name = v}, t0); },
         "name: Name can be at most 200 characters."},
        {"a reading list's title", textBounds::titleKey,
         [&](LibraryStore& s, const std::string& v) {
             // The bound is read from the constant but the refusal spells out 1007, so changing
             // the constant alone makes this row fail.
             s.saveReadingList({.name = "Laughs", .entries = {{.key = v}}}, t0);
         },
         "entries: Title can be at most 1007 characters."},
        {"a news item's details", 10000,
         [&](LibraryStore& s, const std::string& v) { s.saveNews({.title = "Fair", .body = v, .postedAt = t0}); },
         "body: Details can be at most 10000 characters."},
        {"a reading goal's class", 200,
         [&](LibraryStore& s, const std::string& v) {
             s.saveReadingGoal({.name = "Read", .target = 5, .group = v, .startsAt = t0, .endsAt = t0});
         },
         "group: Class can be at most 200 characters."},
        {"a custom report's rule", 1000,
         [&](LibraryStore& s, const std::string& v) {
             auto report = CustomReportDefinition::make();
             // A fresh name for both runs, so that the rule's value is the one thing that differs
             // in kind between the accepted and the refused report.
             report.name = barcode();
             report.rules = {{.field = "Title", .value = v}};
             s.saveCustomReport(report);
         },
         "rules: Value can be at most 1000 characters."},
        {"a custom field's choice", 1000,
         [&](LibraryStore& s, const std::string& v) {
             s.saveCustomField(CustomField{.entity = CustomFieldEntity::student,
                                           .name = barcode(),
                                           .kind = CustomFieldKind::choice,
                                           .choices = {v}});
         },
         "choices: Choices can be at most 1000 characters."},
        {"a class teacher's address", 1000,
         [&](LibraryStore& s, const std::string& v) {
             s.setClassContact({"7R", "Ms Reed", v});
         },
         "email: Email can be at most 1000 characters."},
        {"a book request's note", 10000,
         [&](LibraryStore& s, const std::string& v) { s.requestBook(std::nullopt, barcode(), "", "", v, t0); },
         "note: Note can be at most 10000 characters."},
        {"the school's name", 200,
         [&](LibraryStore& s, const std::string& v) {
             s.updateSettings([&](LibrarySettings& c) { c.schoolName = v; });
         },
         "schoolName: School name can be at most 200 characters."},
        {"a holiday's name", 200,
         [&](LibraryStore& s, const std::string& v) {
             s.updateSettings([&](LibrarySettings& c) {
                 // Reads the list, adds to it and writes it back, as the list is kept in one
                 // setting. The refusal therefore carries that setting's name, holidaysJSON, while
                 // the message speaks of the holiday's Name. The accepted run leaves its holiday
                 // stored, so the refused run offers that one plus a new one with 201 characters.
                 auto periods = c.holidays();
                 periods.push_back({.name = v, .start = "2027-02-15", .end = "2027-02-19"});
                 c.setHolidays(periods);
             });
         },
         "holidaysJSON: Name can be at most 200 characters."},
        {"a leaderboard's heading", 200,
         [&](LibraryStore& s, const std::string& v) {
             s.updateSettings([&](LibrarySettings& c) {
                 // The same read, add and write back as for holidays: the whole list is handed
                 // over, and one heading past its bound refuses the save.
                 auto boards = customLeaderboards(c);
                 boards.push_back({.name = v});
                 setCustomLeaderboards(c, boards);
             });
         },
         "customLeaderboardsJSON: Heading can be at most 200 characters."},
        {"an overdue e-mail's wording", 10000,
         [&](LibraryStore& s, const std::string& v) {
             s.updateSettings([&](LibrarySettings& c) { c.overdueBody = v; });
         },
         "overdueBody: Overdue can be at most 10000 characters."},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure, since the two expectations below are the same
        // lines for the whole table.
        SCOPED_TRACE(c.what);
        // The bound itself is accepted: a title of 500 characters is saved. This run comes first,
        // so a row whose other values the store won't take fails here and isn't mistaken for a
        // working bound.
        EXPECT_EQ(outcome([&] { c.write(*lib.store, text(c.bound)); }), "ok");
        // One character more is refused: a title of 501 characters gives the title refusal.
        // Comparing the full string also catches a right message under a wrong argument.
        EXPECT_EQ(outcome([&] { c.write(*lib.store, text(c.bound + 1)); }), c.refusal);
    }
    // A search past SQLite's own limit on patterns is refused the same way, not failed.
    EXPECT_EQ(outcome([&] { lib.store->searchBooks(std::string(60000, 'a')); }),
              "search: Search can be at most 300 characters.");
}

// In German, from the core library's table in the build, so the test follows the translation:
// the field's name is translated inside the message, and a custom field keeps the name it was given.
TEST(TextBounds, TheFieldIsNamedInTheInterfaceLanguage) {
    std::ifstream file(VevuvezLocalisation::bundle() / VevuvezLocalisation::subdirectory / "de.json");
    // Without the table the expected messages can't be built, so the test stops here, before it
    // touches the translator.
    ASSERT_TRUE(file) << "no German table in the build";
    std::stringstream read;
    read << file.rdbuf();
    const Json german = parseJson(read.str())["strings"];
    QueryLibrary lib;
    // Named like a built-in field on purpose. If the store translated custom names as well, the
    // German word would appear in the last row's message in place of Title.
    CustomField named = lib.store->saveCustomField(
        CustomField{.entity = CustomFieldEntity::book, .name = "Title", .kind = CustomFieldKind::text});
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    // Resets the translator when the test's scope ends, also by an exception. The language is
    // shared by the whole process, so without this later tests that expect English messages could
    // fail. It is set up before the switch to German, so the switch can't be left standing.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::reset(); }
    } restore;
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german, std::nullopt);
    // Builds the expected message from the German table itself, apart from the translator being
    // tested. The first placeholder takes the field and the second the number, so the German
    // sentence has to name them in that order. With the English wording, Search and 300 would give
    // "Search can be at most 300 characters."
    auto refusal = [&](std::string_view argument, const std::string& field, size_t most) {
        std::string message = german.value("%@ can be at most %@ characters.", "(not in the table)");
        message.replace(message.find("%@"), 2, field);
        message.replace(message.find("%@"), 2, std::to_string(most));
        return std::string(argument) + ": " + message;
    };
    // A name missing from the table becomes a text such as "(no Search)", so the failed comparison
    // says which translation is lacking.
    auto translated = [&](const char* english) { return german.value(english, std::string("(no ") + english + ")"); };
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string refusal;
    };
    // The expected texts are worked out while this list is built, but the writes run later, in the
    // loop. The values are one character past their bounds, such as 301 for a search bounded at
    // 300.
    const std::vector<Case> cases = {
        {"a search", [&] { lib.store->searchBooks(text(301)); }, refusal("search", translated("Search"), 300)},
        {"a stocktake's section", [&] { lib.store->startStocktake("Spring", text(201), t0); },
         refusal("scope", translated("Scope"), 200)},
        {"an asset's key", [&] { lib.store->setAsset(text(101), Bytes{1}); }, refusal("key", translated("Key"), 100)},
        {"the backup folder",
         [&] { lib.store->updateSettings([](LibrarySettings& c) { c.backupFolder = text(1001); }); },
         refusal("backupFolder", translated("Backup folder"), 1000)},
        {"a custom field called like a built-in one",
         [&] {
             lib.store->saveBook({.barcode = "B1", .title = "T", .custom = {{named.id, text(1001)}}}, t0);
         },
         refusal("custom", "Title", 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(c.write), c.refusal);
    }
}

// The activity log shortens where the other writes refuse, so that an action with a long
// description still leaves its record.
TEST(TextBounds, AnActivityEntryPastItsBoundsIsCutNotLost) {
    QueryLibrary lib;
    StaffMember head{.id = 1, .username = "head", .displayName = "Head"};
    lib.store->logActivity(text(300), text(20000), head, t0);
    auto rows = lib.db->query("SELECT action, detail FROM activity");
    ASSERT_EQ(rows.size(), 1u);
    // Equality with the bound's own number of two-byte characters shows that the cut counts
    // characters and doesn't split one. The 300 and 20000 given above have to stay larger than
    // these two constants, or nothing would be cut.
    EXPECT_EQ(rows[0].string("action"), text(textBounds::name));
    EXPECT_EQ(rows[0].string("detail"), text(textBounds::notes));
}

// A setting stored before it had a bound doesn't stop the others being saved, nor is it cut.
TEST(TextBounds, ASettingStoredPastItsBoundLeavesTheOthersSavable) {
    QueryLibrary lib;
    // Written straight into the table, because updateSettings refuses a school name of more than
    // 200 characters and couldn't produce this state.
    lib.db->query("INSERT INTO settings(key, value) VALUES('schoolName', ?)", {text(5000)});
    // The change leaves the school name alone. A check of all settings at each save would refuse
    // here because of the 5000 characters already stored, and nobody could change the loan days.
    lib.store->updateSettings([](LibrarySettings& s) { s.loanDays = 21; });
    EXPECT_EQ(lib.store->settings().loanDays, 21);
    EXPECT_EQ(lib.store->settings().schoolName, text(5000));
}

// A line break in a setting of one line would become a header of its own in every e-mail (the
// From address) or a second line on a receipt; in a user name it can't be typed at sign-in.
TEST(TextBounds, OneLineSettingsAndUserNamesTakeNoLineBreak) {
    QueryLibrary lib;
    struct Case {
        const char* what;
        std::function<void(LibraryStore&)> write;
        std::string outcome;
    };
    // Wraps a change of settings as a write on the store. The change is captured by value, since
    // the parameter is gone by the time the table's loop calls the result.
    auto setting = [](std::function<void(LibrarySettings&)> change) {
        return [change](LibraryStore& s) { s.updateSettings(change); };
    };
    // The refused rows cover both a carriage return with a line feed and a line feed alone, also
    // at the very end, as in the mail server's user. The accepted rows are texts that may have
    // several lines, and an address whose outer white space is trimmed before the check.
    const std::vector<Case> cases = {
        {"the From address", setting([](LibrarySettings& c) { c.fromAddress = "library@school.example\r\nBcc: all"; }),
         "fromAddress: From address must fit on one line."},
        {"the mail server's user", setting([](LibrarySettings& c) { c.smtpUser = "desk\n"; }),
         "smtpUser: User name must fit on one line."},
        {"a reminder's subject", setting([](LibrarySettings& c) { c.overdueSubject = "Overdue\r\nBcc: all"; }),
         "overdueSubject: Overdue must fit on one line."},
        {"the school's name", setting([](LibrarySettings& c) { c.schoolName = "Hill\nSchool"; }),
         "schoolName: School name must fit on one line."},
        {"a line's ends, which are trimmed",
         setting([](LibrarySettings& c) { c.familyBaseURL = " https://a.example/\n"; }), "ok"},
        {"the dates summaries go on, one a line",
         setting([](LibrarySettings& c) { c.summaryDates = "2025-04-01\n2025-07-18"; }), "ok"},
        {"an e-mail's wording", setting([](LibrarySettings& c) { c.overdueBody = "Dear %name%,\n\nPlease."; }), "ok"},
        {"a receipt's message", setting([](LibrarySettings& c) { c.receiptFooter = "Thank you\nLibrary"; }), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome([&] { c.write(*lib.store); }), c.outcome) << c.what;
}

// Assets are held to a size: the logo to a picture's, every other to what the library keeps there.
TEST(TextBounds, AnAssetIsHeldToItsSize) {
    QueryLibrary lib;
    const size_t most = LibraryStore::largestAsset;
    // Parentheses make this a run of that many bytes; braces would make a list of two. Exactly the
    // limit is accepted, and one byte more is refused below.
    EXPECT_EQ(outcome([&] { lib.store->setAsset("familyLinkQueue", Bytes(most, '[')); }), "ok");
    EXPECT_EQ(outcome([&] { lib.store->setAsset("familyLinkQueue", Bytes(most + 1, '[')); }),
              "data: This can be at most 1 MB.");
    // The logo has its own, larger limit, so the choice depends on the asset's key. The same
    // number of bytes under familyLinkQueue would be refused at 1 MB.
    EXPECT_EQ(outcome([&] { lib.store->setAsset("schoolLogo", Bytes(LibraryStore::largestSchoolLogo + 1, 0)); }),
              "data: This can be at most 8 MB.");
    EXPECT_EQ(lib.store->asset("familyLinkQueue")->size(), most) << "the one refused left the stored one";
}
