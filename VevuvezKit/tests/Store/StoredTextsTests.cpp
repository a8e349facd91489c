#include <gtest/gtest.h>

#include <algorithm>

#include "OstrinLocalisation/Translator.hpp"
#include "QueryFixture.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

using namespace vevuvez;
using vevuvez::testing::QueryLibrary;

namespace {

struct GermanLater {
    GermanLater() { ostrin::Translator::reset(); }
    ~GermanLater() { ostrin::Translator::reset(); }
    void german() {
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::setLanguage(ostrin::AppLanguage::german, std::nullopt);
    }
};

}  // namespace

// What is stored in English reads in the language of the day, and what is done in German is
// stored in English as well, so the lists never mix languages and older versions read English.
TEST(StoredTexts, UndoTitlesAndHistoryMadeInEnglishReadInGerman) {
    GermanLater language;
    QueryLibrary library;
    LibraryStore& store = *library.store;
    int64_t ada = library.addStudent("S1", "Ada", "Lovelace");
    Book saved = store.saveBook(Book{.barcode = "H1", .title = "Holes"});
    saved.title = "Holes, again";
    store.saveBook(saved);
    store.checkOut(saved.id, ada, {}, Date::now());

    language.german();
    store.checkIn(saved.id, false, Date::now());

    auto undo = store.undoList();
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo[0].title, "Return “Holes, again”");
    EXPECT_EQ(undo[1].title, "Lend “Holes, again” to Ada Lovelace");
    EXPECT_EQ(storedTexts::shownUndoTitle(undo[0].title), "„Holes, again“ zurückgeben");
    EXPECT_EQ(storedTexts::shownUndoTitle(undo[1].title), "„Holes, again“ an Ada Lovelace ausleihen");

    auto history = store.recordHistory(HistoryKind::book, saved.id);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].summary, "Edited");
    EXPECT_EQ(storedTexts::shownHistoryText(history[0].summary), "Bearbeitet");
    ASSERT_EQ(history[0].changes.size(), 1u);
    EXPECT_EQ(storedTexts::shownHistoryText(history[0].changes[0].field), "Titel");
    EXPECT_EQ(history[0].changes[0].to, "Holes, again");
    EXPECT_EQ(storedTexts::shownHistoryText(history[1].summary), "Hinzugefügt");
}

// The field a change of many records names is kept in English too; a school's own field by its name.
TEST(StoredTexts, AChangeOfManyMadeInGermanNamesItsFieldInEnglish) {
    GermanLater language;
    QueryLibrary library;
    LibraryStore& store = *library.store;
    std::vector<int64_t> both{library.addStudent("S1", "Ada", "Lovelace"), library.addStudent("S2", "Ben", "Okri")};
    store.saveCustomField(CustomField{.entity = CustomFieldEntity::student, .name = "Reading buddy"});
    language.german();

    auto fields = store.bulkFields(BulkTarget::students);
    auto named = [&](std::string_view title) {
        auto at = std::ranges::find(fields, title, &BulkField::title);
        EXPECT_NE(at, fields.end()) << title;
        return at == fields.end() ? BulkField{} : *at;
    };
    ASSERT_EQ(store.bulkApply(BulkTarget::students, named("Notizen"), "Likes owls", both, Date::now()), 2);
    ASSERT_EQ(store.bulkApply(BulkTarget::students, named("Reading buddy"), "Cy", both, Date::now()), 2);

    auto undo = store.undoList();
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo[1].title, "Change Notes for 2");
    EXPECT_EQ(storedTexts::shownUndoTitle(undo[1].title), "Notizen für 2 ändern");
    EXPECT_EQ(storedTexts::shownUndoTitle(undo[0].title), "Reading buddy für 2 ändern");
}

// The count the copies' title was stored with chooses its form when it is shown.
TEST(StoredTexts, TheCopiesTitleTakesItsCountsForm) {
    GermanLater language;
    language.german();
    const std::pair<ostrin::AppLanguage, std::vector<std::pair<const char*, const char*>>> cases[] = {
        {ostrin::AppLanguage::english,
         {{"Make 1 copies of one title", "Make 1 copy of one title"},
          {"Make 3 copies of one title", "Make 3 copies of one title"}}},
        {ostrin::AppLanguage::german,
         {{"Make 1 copies of one title", "1 Exemplar eines Titels anlegen"},
          {"Make 3 copies of one title", "3 Exemplare eines Titels anlegen"}}},
    };
    for (const auto& [language, titles] : cases) {
        ostrin::Translator::setLanguage(language, std::nullopt);
        for (const auto& [stored, shown] : titles) EXPECT_EQ(storedTexts::shownUndoTitle(stored), shown) << stored;
    }
}

TEST(StoredTexts, ATitleNoPatternKnowsIsShownAsItStands) {
    GermanLater language;
    language.german();
    for (std::string stored : {"Отменить: вернуть «Holes»", "Lend “", "Return “”", "Lend “Holes” to ", "", "Added"}) {
        std::string shown = storedTexts::shownUndoTitle(stored);
        EXPECT_EQ(shown, stored) << stored;
    }
    // A school's own field name, and a text of another language, are no texts of the store's.
    EXPECT_EQ(storedTexts::shownHistoryText("Reading buddy"), "Reading buddy");
    EXPECT_EQ(storedTexts::shownHistoryText("Bearbeitet"), "Bearbeitet");
}
