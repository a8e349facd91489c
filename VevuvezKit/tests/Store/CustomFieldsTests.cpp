/*
 * Exercises custom fields with gtest: how typed values and dates are normalised, the JSON form of
 * a field, and how a LibraryStore saves, checks and deletes fields and their values. Definitions
 * go through the public store, while values go through LibraryStore::Internals in maps keyed by
 * field id, so a field is saved first and its id used afterwards. Local cases run on an in-memory
 * database, except the one that needs a second connection and so a real file. The remote case
 * builds the store on a CannedBackend and inspects the calls it recorded. The region is state
 * shared by the whole process, so changing it goes through a guard that puts it back.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/DateParsing.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

using namespace vevuvez;
using vevuvez::testing::CannedBackend;
using vevuvez::testing::TempFolder;

namespace {

// Sets the region for one scope. The destructor restores the old one however the scope is left, so
// a style chosen for one table row can't leak into later rows or tests.
struct RegionFor {
    // Default member initialisers run before the constructor body, so this reads the region before
    // setRegion changes it. Assigning it after that call would save the new style instead.
    RegionStyle saved = AppFormat::region();
    explicit RegionFor(RegionStyle style) { AppFormat::setRegion(style); }
    ~RegionFor() { AppFormat::setRegion(saved); }
};

// Builds an unsaved field for tests of normalisedValue, where kind and choices decide the result
// and the name is a filler.
CustomField field(CustomFieldKind kind, std::vector<std::string> choices = {}) {
    return CustomField{.name = "F", .kind = kind, .choices = std::move(choices)};
}

// Folds the error's case name and text into one string so that a table row can check both. An
// empty result means nothing was thrown, which lets a row expect success. An exception of another
// type passes through and fails the test.
std::string errorCase(const std::function<void()>& run) {
    try {
        run();
        return "";
    } catch (const LibraryError& e) {
        return e.caseName() + ": " + e.description();
    }
}

}  // namespace

// A result of nullopt means the text is refused. An empty string is a valid result and means there
// is no value.
TEST(CustomFieldValues, AreNormalisedByKind) {
    struct Case {
        CustomFieldKind kind;
        const char* typed;
        std::optional<std::string> stored;
    };
    const auto text = CustomFieldKind::text, number = CustomFieldKind::number, checkbox = CustomFieldKind::checkbox,
               choice = CustomFieldKind::choice, date = CustomFieldKind::date;
    // Commas are dropped wherever they stand, so "1,5" becomes 15, not one and a half. Numbers are
    // rewritten in a short form: "3.50" loses its zero, "-0" its sign, and "1e3" is spelled out as
    // 1000. 999999999999999 is 10^15 - 1, the last whole number before the exponent form starts.
    // "1e999" is too large for a double and is refused, as are inner spaces and hexadecimal.
    const Case cases[] = {
        {text, "  Blue  \n", "Blue"},
        {number, "1,234", "1234"},
        {number, "1,5", "15"},
        {number, "3.50", "3.5"},
        {number, "0.25", "0.25"},
        {number, "-0", "0"},
        {number, "12.0", "12"},
        {number, "-3", "-3"},
        {number, "+7", "7"},
        {number, "1e3", "1000"},
        {number, "999999999999999", "999999999999999"},
        {number, "1000000000000000", "1e+15"},  // 10^15 and more is not written as an integer
        {number, "1e300", "1e+300"},
        {number, "twelve", std::nullopt},
        {number, "1e999", std::nullopt},
        {number, "inf", std::nullopt},
        {number, "nan", std::nullopt},
        {number, "1 000", std::nullopt},
        {number, "0x10", std::nullopt},
        {checkbox, "YES", "yes"},
        {checkbox, " Y ", "yes"},
        {checkbox, "True", "yes"},
        {checkbox, "X", "yes"},
        {checkbox, "\u2713", "yes"},
        {checkbox, "\u2714", "yes"},
        {checkbox, "1", "yes"},
        {checkbox, "No", "no"},
        {checkbox, "N", "no"},
        {checkbox, "FALSE", "no"},
        {checkbox, "0", "no"},
        {checkbox, "maybe", std::nullopt},
        {checkbox, "2", std::nullopt},
        {date, "3 April 2024", "2024-04-03"},
        {date, "someday", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field(c.kind).normalisedValue(c.typed), c.stored) << rawValue(c.kind) << " " << c.typed;
    }
    // Blank input gives "" for every kind, even for number, which can't parse it, and for choice,
    // whose list holds just "Red". Blankness therefore has to be settled before the rules of the
    // kind apply.
    for (auto kind : allCases<CustomFieldKind>()) {
        EXPECT_EQ(field(kind, {"Red"}).normalisedValue("   \t "), "") << rawValue(kind);
    }

    CustomField colours = field(choice, {"Red", "red", "Straße"});
    EXPECT_EQ(colours.normalisedValue("RED"), "Red");  // the first match, spelled as stored
    // An exact spelling further down the list doesn't win: " red " trims to the second choice, yet
    // the first one that matches without case is returned.
    EXPECT_EQ(colours.normalisedValue(" red "), "Red");
    EXPECT_EQ(colours.normalisedValue("STRASSE"), "Straße");  // full case folding
    EXPECT_EQ(colours.normalisedValue("Green"), std::nullopt);
}

// The same text can name two days: "03/04/2024" is 3 April under uk and 4 March under us. Slashes
// and hyphens with the year last follow the region, while dots read day first in both, and
// year-first or named-month forms don't depend on it.
TEST(DateParsing, ReadsTheFormsOfTheRegionWhole) {
    struct Case {
        RegionStyle region;
        const char* typed;
        std::optional<std::string> iso;
    };
    const auto uk = RegionStyle::uk, us = RegionStyle::us;
    // The us row "13/01/2024" has no month 13 and is refused, not retried with the day first. Text
    // left over after a date refuses the whole string. Empty text gives nullopt here, unlike the
    // "" that normalisedValue returns for it.
    const Case cases[] = {
        {uk, "03/04/2024", "2024-04-03"},
        {uk, "2024-04-03", "2024-04-03"},
        {uk, "3 April 2024", "2024-04-03"},
        {uk, "3 Apr 2024", "2024-04-03"},
        {uk, "April 3, 2024", "2024-04-03"},
        {uk, "Apr 3, 2024", "2024-04-03"},
        {uk, "03.04.2024", "2024-04-03"},
        {uk, "03-04-2024", "2024-04-03"},
        {uk, "2024/04/03", "2024-04-03"},
        {uk, "3/4/2024", "2024-04-03"},
        {uk, "31/02/2024", std::nullopt},  // not a real day
        {uk, "29/02/2024", "2024-02-29"},
        {uk, "13/13/2024", std::nullopt},
        {uk, "03/04/2024 extra", std::nullopt},
        {uk, "someday", std::nullopt},
        {uk, "", std::nullopt},
        {us, "3/4/2024", "2024-03-04"},
        {us, "03/04/2024", "2024-03-04"},
        {us, "03-04-2024", "2024-03-04"},
        {us, "2024-04-03", "2024-04-03"},
        {us, "April 3, 2024", "2024-04-03"},
        {us, "3 April 2024", "2024-04-03"},
        {us, "03.04.2024", "2024-04-03"},
        {us, "13/01/2024", std::nullopt},
    };
    for (const auto& c : cases) {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before isoDate runs. isoDate is given no region, so it depends on this
        // setting.
        RegionFor region(c.region);
        EXPECT_EQ(DateParsing::isoDate(c.typed), c.iso) << rawValue(c.region) << " " << c.typed;
    }
}

TEST(CustomFieldRecord, JSONFormAndTitles) {
    CustomField f{.id = 4,
                  .entity = CustomFieldEntity::student,
                  .name = "House",
                  .kind = CustomFieldKind::choice,
                  .choices = {"Red", "Blue"},
                  .position = 2};
    Json j = Json::parse(R"({"id": 4, "entity": "student", "name": "House", "kind": "choice",
                             "choices": ["Red", "Blue"], "position": 2})");
    EXPECT_EQ(f.toJson(), j);
    EXPECT_EQ(CustomField::fromJson(j), f);
    // Each turn erases from a fresh copy, so exactly one member is absent. None of the six falls
    // back to the default that the struct has for it.
    for (const char* member : {"id", "entity", "name", "kind", "choices", "position"}) {
        Json missing = j;
        missing.erase(member);
        EXPECT_THROW(CustomField::fromJson(missing), DecodingError) << member;
    }
    // Both values are strings, so the JSON type is right and the content alone is refused. "Text"
    // shows that the names are matched with their case.
    for (auto [member, value] : {std::pair{"entity", "teacher"}, std::pair{"kind", "Text"}}) {
        Json wrong = j;
        wrong[member] = value;
        EXPECT_THROW(CustomField::fromJson(wrong), DecodingError) << member;
    }
    EXPECT_EQ(CustomFieldKinds::title(CustomFieldKind::checkbox), "Yes / No");
    EXPECT_EQ(CustomFieldEntities::title(CustomFieldEntity::book), "Books");
    // Pins the defaults that the designated initialisers in these tests rely on. The right side is
    // in parentheses because the preprocessor splits macro arguments at commas inside braces.
    EXPECT_EQ(CustomField{.entity = CustomFieldEntity::student}, (CustomField{.id = 0,
                                                                              .entity = CustomFieldEntity::student,
                                                                              .name = "",
                                                                              .kind = CustomFieldKind::text,
                                                                              .choices = {},
                                                                              .position = 0}));
}

TEST(CustomFieldDefinitions, AreSavedTrimmedAndPlacedAfterTheLast) {
    LibraryStore store(":memory:", std::nullopt);
    // The position of 9 is ignored, as a new field goes after the last one of its entity. The name
    // and the choices are trimmed, and choices left blank are dropped.
    auto house = store.saveCustomField({.entity = CustomFieldEntity::student,
                                        .name = "  House ",
                                        .kind = CustomFieldKind::choice,
                                        .choices = {" Red ", "", "  ", "Blue\nGreen"},
                                        .position = 9});
    EXPECT_GT(house.id, 0);
    EXPECT_EQ(house.name, "House");
    EXPECT_EQ(house.position, 1);
    // The returned record holds the choices as cleaned, not as read back: "Blue\nGreen" is one
    // entry here and two once the field is loaded again.
    EXPECT_EQ(house.choices, (std::vector<std::string>{"Red", "Blue\nGreen"}));
    auto club = store.saveCustomField({.entity = CustomFieldEntity::student, .name = "Club"});
    auto shelf = store.saveCustomField({.entity = CustomFieldEntity::book, .name = "House"});  // other entity: allowed
    // Positions are counted per entity: Club follows House among the students and gets 2, while
    // the first book field starts at 1.
    EXPECT_EQ(club.position, 2);
    EXPECT_EQ(shelf.position, 1);

    auto students = store.customFields(CustomFieldEntity::student);
    ASSERT_EQ(students.size(), 2u);
    EXPECT_EQ(students[0].choices, (std::vector<std::string>{"Red", "Blue", "Green"}));  // the line feed splits it
    EXPECT_EQ(students[1], club);
    EXPECT_EQ(store.customFields(std::nullopt).size(), 3u);

    // Renaming keeps entity and position, and a field may take its own name in another case.
    club.name = "CLUB";
    club.kind = CustomFieldKind::checkbox;
    club.entity = CustomFieldEntity::book;
    club.position = 7;
    // The id from the first save makes this an update. The changed entity and position are not
    // written, which the row read back below shows.
    auto renamed = store.saveCustomField(club);
    auto reread = store.customFields(CustomFieldEntity::student)[1];
    EXPECT_EQ(reread.name, "CLUB");
    EXPECT_EQ(reread.kind, CustomFieldKind::checkbox);
    EXPECT_EQ(reread.entity, CustomFieldEntity::student);
    EXPECT_EQ(reread.position, 2);
    EXPECT_EQ(renamed.name, "CLUB");
}

TEST(CustomFieldDefinitions, RefusalsWriteNothing) {
    LibraryStore store(":memory:", std::nullopt);
    store.saveCustomField({.entity = CustomFieldEntity::book, .name = "Shelf"});
    store.saveCustomField({.entity = CustomFieldEntity::book, .name = "Émile"});
    struct Case {
        CustomField field;
        std::string refusal;
    };
    // The rows leave entity out and fall under book, where the duplicate is found. The first row
    // lacks both a name and choices, and the name is reported first. " shelf " is trimmed before
    // it is compared with "Shelf", and the message carries the trimmed new spelling, not the
    // stored one.
    const Case cases[] = {
        {{.name = "   ", .kind = CustomFieldKind::choice}, "missingField: Field name is required."},
        {{.name = "Colour", .kind = CustomFieldKind::choice, .choices = {" ", ""}},
         "missingField: At least one choice is required."},
        {{.name = " shelf "}, "duplicateFieldName: There is already a field called shelf."},
        {{.name = "émile"}, ""},  // only A to Z compare without case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorCase([&] { store.saveCustomField(c.field); }), c.refusal) << c.field.name;
    }
    // Two fields saved at the start plus the accepted "émile" make three, so the three refused
    // rows added nothing.
    EXPECT_EQ(store.customFields(CustomFieldEntity::book).size(), 3u);
}

TEST(CustomFieldValues, AreCheckedSavedAndDeletedWithTheirField) {
    LibraryStore store(":memory:", std::nullopt);
    auto pages = store.saveCustomField(
        {.entity = CustomFieldEntity::book, .name = "Pages read", .kind = CustomFieldKind::number});
    auto signed_ =
        store.saveCustomField({.entity = CustomFieldEntity::book, .name = "Signed", .kind = CustomFieldKind::checkbox});
    auto house = store.saveCustomField({.entity = CustomFieldEntity::student, .name = "House"});

    EXPECT_EQ(LibraryStore::Internals(store).checkedCustomValues({}, CustomFieldEntity::book), CustomValues{});
    // Checking normalises the values but doesn't store them. A blank value stays in the result as
    // "", because saving needs it to remove what was stored before.
    auto checked = LibraryStore::Internals(store).checkedCustomValues(
        {{pages.id, "1,200"}, {signed_.id, " "}, {house.id, "Red"}, {999, "x"}}, CustomFieldEntity::book);
    EXPECT_EQ(checked, (CustomValues{{pages.id, "1200"}, {signed_.id, ""}}));  // other entity and no field dropped
    // The message quotes the text as typed, spaces included, and names the field, not its id.
    EXPECT_EQ(
        errorCase([&] {
            LibraryStore::Internals(store).checkedCustomValues({{signed_.id, " perhaps "}}, CustomFieldEntity::book);
        }),
        "invalidCustomValue: “ perhaps ” isn't a valid value for Signed.");

    // Saving takes a record id without an entity, since the field behind each value already tells
    // whether 5 is a book or a student.
    LibraryStore::Internals(store).saveCustomValues({{pages.id, "1200"}, {signed_.id, "yes"}}, 5);
    LibraryStore::Internals(store).saveCustomValues({{house.id, "Red"}}, 5);  // a student with the same id
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::book, 5),
              (CustomValues{{pages.id, "1200"}, {signed_.id, "yes"}}));
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::student, 5),
              (CustomValues{{house.id, "Red"}}));
    // An empty value removes the stored one, so Signed is missing afterwards, while 90 replaces
    // 1200.
    LibraryStore::Internals(store).saveCustomValues({{signed_.id, ""}, {pages.id, "90"}}, 5);
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::book, 5),
              (CustomValues{{pages.id, "90"}}));
    // A second book, so that the deletion is seen to clear the field's values for more than one
    // record.
    LibraryStore::Internals(store).saveCustomValues({{pages.id, "7"}}, 6);

    store.deleteCustomField(pages.id);
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::book, 5), CustomValues{});
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::book, 6), CustomValues{});
    // The remaining field equals the record returned when it was saved, so its position is not
    // closed up after the deletion.
    EXPECT_EQ(store.customFields(CustomFieldEntity::book), std::vector<CustomField>{signed_});
    EXPECT_NO_THROW(store.deleteCustomField(12345));
}

TEST(CustomFieldValues, AFailedDeletionLeavesFieldAndValues) {
    // Declared before the store, so it is destroyed after it, once the database has been closed.
    TempFolder folder;
    std::string path = folder.file("L.sqlite");
    LibraryStore store(path, std::nullopt);
    auto f = store.saveCustomField({.entity = CustomFieldEntity::book, .name = "Shelf"});
    LibraryStore::Internals(store).saveCustomValues({{f.id, "A1"}}, 1);
    // A second connection installs the trigger, which is why a file is used: an in-memory database
    // is private to its connection. The trigger makes the deletion of the field row fail, and the
    // values must then still be there.
    SQLiteDatabase(path, std::nullopt)
        .execute("CREATE TRIGGER keep BEFORE DELETE ON custom_fields BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_THROW(store.deleteCustomField(f.id), SQLiteError);
    EXPECT_EQ(LibraryStore::Internals(store).customValues(CustomFieldEntity::book, 1), (CustomValues{{f.id, "A1"}}));
}

TEST(CustomFieldDefinitions, TakeTheRemoteRoad) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", nullptr);
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    // Drops calls made while the store was being built, so that the indexes below start at the
    // first call of the test.
    backend->calls.clear();
    CustomField f{.id = 3, .entity = CustomFieldEntity::book, .name = "Shelf", .position = 1};
    // One reply serves both reads. The second read asks for student fields and still returns this
    // book field, so the store hands on the answer without filtering it.
    backend->reply("customFields", Json::array({f.toJson()}));
    backend->reply("saveCustomField", f.toJson());
    backend->reply("deleteCustomField", Json::object());

    EXPECT_EQ(store.customFields(std::nullopt), std::vector<CustomField>{f});
    EXPECT_EQ(store.customFields(CustomFieldEntity::student), std::vector<CustomField>{f});
    CustomField blank{.name = "  "};  // nothing is checked on this side
    // The result is the record from the backend, not the blank one that was sent.
    EXPECT_EQ(store.saveCustomField(blank), f);
    store.deleteCustomField(3);
    ASSERT_EQ(backend->calls.size(), 4u);
    // A missing entity is sent as an explicit null, not left out.
    EXPECT_EQ(backend->calls[0].body, (Json{{"entity", nullptr}}));
    EXPECT_EQ(backend->calls[1].body, (Json{{"entity", "student"}}));
    EXPECT_EQ(backend->calls[2].body, (Json{{"field", blank.toJson()}}));
    EXPECT_EQ(backend->calls[3].name, "deleteCustomField");
    EXPECT_EQ(backend->calls[3].body, (Json{{"id", 3}}));
}
