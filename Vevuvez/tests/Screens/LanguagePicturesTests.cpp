// The desk (empty, and with a pupil who has a book out) and the settings window in German,
// Japanese and Russian, drawn for a person to look at
// (build/ui-screenshots/languages-*.png); the lists' buttons and the fast-scan field in every
// language. What each must show is read from the tables in the build, so the test follows the
// translations rather than repeating them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Screens/Settings/SettingsTab.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;

namespace {

// The strings of one language as the desktop merges them: the core library's, then its own.
Json tableOf(const std::string& code) {
    Json merged = Json::object();
    for (const auto& folder : {VevuvezLocalisation::bundle(), resourceFolder()}) {
        auto file = folder / VevuvezLocalisation::subdirectory / (code + ".json");
        if (!std::filesystem::exists(file)) continue;
        const Json doc = parseJson(vevuvez::testing::readFile(file));
        for (const auto& [key, value] : doc["strings"].items()) merged[key] = value;
    }
    return merged;
}

// A text's code points, each with its bytes.
std::vector<std::pair<char32_t, std::string>> codePoints(const std::string& text) {
    std::vector<std::pair<char32_t, std::string>> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0x3F >> (n - 1));
        for (size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        out.emplace_back(c, text.substr(i, n));
        i += n;
    }
    return out;
}

bool isKatakana(char32_t c) { return (c >= 0x30A1 && c <= 0x30FF && c != 0x30FB) || (c >= 0xFF66 && c <= 0xFF9F); }
bool isUnspaced(char32_t c) { return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF); }

// The words a line must not break inside: those between spaces; in a script without spaces
// only its runs of katakana, between whose other characters a line may break.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string token;
    bool unspaced = false;
    std::string run;
    auto endRun = [&] {
        if (codePoints(run).size() > 1) words.push_back(run);
        run.clear();
    };
    for (const auto& [c, bytes] : codePoints(text + " ")) {
        if (c == ' ') {
            endRun();
            if (!unspaced && !token.empty()) words.push_back(token);
            token.clear();
            unspaced = false;
            continue;
        }
        token += bytes;
        unspaced = unspaced || isUnspaced(c);
        if (isKatakana(c))
            run += bytes;
        else
            endRun();
    }
    return words;
}

// The labels of the form rows and sidebar rows shown whose lines break inside a word.
std::vector<std::string> labelsBrokenInsideWords(const ui::testing::ViewNode& tree) {
    std::vector<std::string> broken;
    auto rows = tree.all([](const ui::testing::ViewNode& v) {
        return v.type == "toolkit::SettingsRow" || v.type == "toolkit::SidebarRow";
    });
    for (const auto& row : rows) {
        auto label = row.first([](const ui::testing::ViewNode& v) { return v.kind == "text"; });
        if (!label || label->lines.size() < 2) continue;
        for (const std::string& w : wordsOf(label->text)) {
            bool whole = false;
            for (const std::string& line : label->lines) whole = whole || line.find(w) != std::string::npos;
            if (!whole) broken.push_back(label->text);
        }
    }
    return broken;
}

struct LanguagePictures : ::testing::Test, vvdesktop::ModelFixture {
    vvtest::LibraryFile library;
    AppModel model{environment()};

    void SetUp() override {
        library.store->setOnboardingDone();
        int64_t ada = vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "5B", "Year 5");
        int64_t holes = vvtest::addBook(*library.store, "B1", "Holes");
        library.store->checkOut(holes, ada, {}, Date::now());
        // The program's tables as it registers them, whatever an earlier test of the process did.
        ostrin::Translator::reset();
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
        model.adopt(library.store);
    }
    void TearDown() override {
        model.settings.modify([](LibrarySettings& s) { s.language = "en"; });
        model.applyLanguageSetting();
        ostrin::Translator::reset();
        AppFormat::setRegion(RegionStyle::uk);
    }
};

}  // namespace

TEST_F(LanguagePictures, TheDeskAndTheSettingsWindowInGermanJapaneseAndRussian) {
    // Every language with a table is offered, in the settings as in the first-run wizard.
    EXPECT_EQ(ostrin::Translator::availableLanguages().size(), ostrin::AppLanguages::allCases().size());
    // An administrator signed in, whose name the sidebar shows whole.
    model.loginsEnabled = true;
    model.currentStaff = library.store->addStaff("admin", "Admin Lovelace", "long enough 1", StaffRole::admin);
    // The windows are open in English when each language is chosen, as a school switches.
    TestWindow desk([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {1000, 640});
    TestWindow settings([this] { return ui::AnyView(SettingsWindow(model)); }, {880, 700});
    TestWindow form([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {1000, 760});
    for (const std::string code : {"de", "ja", "ru"}) {
        SCOPED_TRACE(code);
        const Json table = tableOf(code);
        ASSERT_FALSE(table.empty()) << "no " << code << " table in the build";
        auto t = [&](const std::string& english) {
            EXPECT_TRUE(table.contains(english)) << english;
            return table.value(english, english);
        };
        model.setLanguage(*ostrin::AppLanguages::fromRawValue(code));
        ASSERT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), code);

        desk.update();
        const std::vector<std::string> deskTexts = desk.texts();
        for (const std::string english : {"Desk", "Books", "Students", "Check Out", "Check In"})
            EXPECT_NE(std::find(deskTexts.begin(), deskTexts.end(), t(english)), deskTexts.end())
                << "the desk doesn't draw " << t(english);
        EXPECT_TRUE(std::filesystem::exists(desk.writePNG("languages-desk-" + code + "-light")));

        // A pupil with one book out: the count in the language's form for one, and the undo
        // button's title, stored in English, in the language.
        model.deskStudentCode = std::string("S1");
        model.deskFindStudent();
        desk.update();
        const std::string oneOut = code == "ja" ? t("%@ books out:") : t("%@ book out:");
        const std::vector<std::string> studentTexts = desk.texts();
        EXPECT_NE(std::find(studentTexts.begin(), studentTexts.end(), ostrin::format(oneOut, {"1"})),
                  studentTexts.end())
            << "the desk doesn't draw " << oneOut;
        // After a colon the change goes on in lower case ("Отменить: выдать «Holes»: Ada Lovelace").
        std::string undone = ostrin::format(t("Lend “%@” to %@"), {"Holes", "Ada Lovelace"});
        if (vevuvez::text::trimmed(t("Undo %@").substr(0, t("Undo %@").find("%@"))).ends_with(":"))
            undone = vevuvez::text::lowercased(undone.substr(0, 2)) + undone.substr(2);
        EXPECT_EQ(model.undoTitle(), ostrin::format(t("Undo %@"), {undone}));
        EXPECT_TRUE(std::filesystem::exists(desk.writePNG("languages-desk-student-" + code + "-light")));
        // The sidebar's undo button, too narrow for the whole title, keeps the words of the
        // action whole on either side of what is undone, wherever the language puts them; what
        // is undone keeps its start and the title it names, losing only its end.
        auto cut =
            desk.tree().first([&](const ui::testing::ViewNode& v) { return v.kind == "text" && v.text == undone; });
        ASSERT_TRUE(cut);
        ASSERT_EQ(cut->lines.size(), 1u);
        ASSERT_TRUE(cut->lines[0].ends_with("…")) << cut->lines[0];
        const std::string kept = cut->lines[0].substr(0, cut->lines[0].size() - std::string("…").size());
        EXPECT_TRUE(undone.starts_with(kept)) << cut->lines[0];
        // No word is cut inside ("выдать…", never "выдать «Hol…"), and past the first word the
        // title named is kept.
        if (undone.find(' ') != std::string::npos && kept.size() < undone.size()) {
            // What follows the cut is no letter (Latin, or Cyrillic's lead bytes).
            const unsigned char next = static_cast<unsigned char>(undone[kept.size()]);
            EXPECT_FALSE(std::isalnum(next) || next == 0xD0 || next == 0xD1) << cut->lines[0];
        }
        if (vevuvez::text::trimmed(kept).find(' ') != std::string::npos) {
            EXPECT_NE(kept.find("Holes"), std::string::npos) << cut->lines[0];
        }
        // A button's own label losing its end keeps its first word, the verb, whole.
        const std::string open = t("Open Student Window");
        auto button =
            desk.tree().first([&](const ui::testing::ViewNode& v) { return v.kind == "text" && v.text == open; });
        ASSERT_TRUE(button);
        ASSERT_EQ(button->lines.size(), 1u);
        std::string shown = button->lines[0];
        if (shown.ends_with("…")) shown = shown.substr(0, shown.size() - std::string("…").size());
        EXPECT_TRUE(open.starts_with(shown)) << button->lines[0];
        EXPECT_GE(shown.size(), std::min(open.size(), open.find(' ') + 2)) << button->lines[0];
        const std::string format = t("Undo %@");
        for (std::string words : {format.substr(0, format.find("%@")), format.substr(format.find("%@") + 2)}) {
            words = vevuvez::text::trimmed(words);
            if (words.empty()) continue;
            auto drawn = desk.tree().first([&](const ui::testing::ViewNode& v) {
                return v.kind == "text" && vevuvez::text::trimmed(v.text) == words;
            });
            ASSERT_TRUE(drawn) << words;
            EXPECT_EQ(drawn->lines, std::vector<std::string>{drawn->text}) << words;
        }
        // Who is signed in, whole, on as many lines as it takes.
        const std::string signOut = ostrin::format(t("Sign Out (%@)"), {"Admin Lovelace"});
        auto signedIn =
            desk.tree().first([&](const ui::testing::ViewNode& v) { return v.kind == "text" && v.text == signOut; });
        ASSERT_TRUE(signedIn) << signOut;
        auto unspaced = [](std::string text) { return std::erase(text, ' '), text; };
        std::string drawnWhole;
        for (const std::string& line : signedIn->lines) drawnWhole += line;
        EXPECT_EQ(unspaced(drawnWhole), unspaced(signOut)) << drawnWhole;
        model.clearDeskStudent();

        settings.update();
        const std::vector<std::string> settingsTexts = settings.texts();
        for (const std::string english : {"section|General", "section|Loans", "Language", "School"})
            EXPECT_NE(std::find(settingsTexts.begin(), settingsTexts.end(), t(english)), settingsTexts.end())
                << "the settings window doesn't draw " << t(english);
        EXPECT_TRUE(std::filesystem::exists(settings.writePNG("languages-settings-" + code + "-light")));
        EXPECT_EQ(labelsBrokenInsideWords(settings.tree()), std::vector<std::string>());
        // Every pane's labels, as the General pane's.
        for (SettingsTab tab : allSettingsTabs) {
            model.settingsTab = tab;
            settings.update();
            EXPECT_EQ(labelsBrokenInsideWords(settings.tree()), std::vector<std::string>()) << rawText(tab);
            // A short label keeps one line beside its field.
            if (tab == SettingsTab::loans) {
                EXPECT_TRUE(std::filesystem::exists(settings.writePNG("languages-settings-loans-" + code + "-light")));
                auto label = settings.tree().firstText(t("Books at once"));
                ASSERT_TRUE(label);
                EXPECT_EQ(label->lines, std::vector<std::string>{label->text});
            }
        }
        model.settingsTab = SettingsTab::general;
        settings.update();

        model.go(Section::books);
        form.update();
        // The age filter is wide enough for its hint.
        auto age = form.tree().first([&](const ui::testing::ViewNode& v) { return v.placeholder == t("Age"); });
        ASSERT_TRUE(age);
        EXPECT_GE(age->frame.width, ui::textWidth(age->placeholder, age->font) + 8) << age->placeholder;
        model.newBook();
        form.update();
        EXPECT_TRUE(std::filesystem::exists(form.writePNG("languages-bookform-" + code + "-light")));
        EXPECT_EQ(labelsBrokenInsideWords(form.tree()), std::vector<std::string>());
        model.go(Section::desk);
        ASSERT_TRUE(settings.click("languageMenu"));
        const std::vector<ui::MenuSnapshot> offered = settings.openMenu();
        const auto& all = ostrin::AppLanguages::allCases();
        ASSERT_EQ(offered.size(), all.size());
        // The language chosen again closes the menu, so the next pictures show none.
        const size_t chosen =
            std::find(all.begin(), all.end(), *ostrin::AppLanguages::fromRawValue(code)) - all.begin();
        ASSERT_LT(chosen, offered.size());
        ASSERT_TRUE(settings.chooseMenuItem({offered[chosen].title}));
        EXPECT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), code);
    }
}
namespace {

// The rows of the field's inside that hold its text's ink, top and bottom, as drawn; the cursor's
// column at the start left out. None when nothing is drawn.
std::optional<std::pair<int, int>> inkRows(const ui::Bitmap& drawn, ui::Rect field) {
    std::optional<std::pair<int, int>> rows;
    for (int y = int(field.y) + 2; y < int(field.maxY()) - 2; ++y)
        for (int x = int(field.x) + 12; x < int(field.maxX()) - 3; ++x) {
            const ui::Pixel p = drawn.pixel(x, y);
            // Grey text on the white inside; the accent's ring is no grey.
            const bool ink = p.r < 215 && std::abs(p.r - p.g) < 24 && std::abs(p.g - p.b) < 24;
            if (!ink) continue;
            rows = rows ? std::pair{std::min(rows->first, y), std::max(rows->second, y)} : std::pair{y, y};
            break;
        }
    return rows;
}

}  // namespace

// In every language: the lists' "…" menu beside a longer Add button keeps its one character
// whole, and the fast-scan field's large text stands inside the field, its parentheses' and
// letters' ends not cut off by the field's edges.
TEST_F(LanguagePictures, TheListsMenuAndTheFastScanFieldInEveryLanguage) {
    model.loginsEnabled = true;
    model.currentStaff = library.store->addStaff("admin", "Admin Lovelace", "long enough 1", StaffRole::admin);
    TestWindow window([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {1000, 640});
    for (ostrin::AppLanguage language : ostrin::AppLanguages::allCases()) {
        const std::string code = ostrin::AppLanguages::rawValue(language);
        SCOPED_TRACE(code);
        model.setLanguage(language);
        for (const auto& [section, prefix] : {std::pair{Section::books, "books"}, {Section::students, "students"}}) {
            model.go(section);
            window.update();
            const auto more = window.inspect(std::string(prefix) + ".more");
            ASSERT_TRUE(more) << prefix;
            const auto label = more->firstOfKind("text");
            ASSERT_TRUE(label);
            EXPECT_EQ(label->lines, std::vector<std::string>{"…"}) << prefix;
            EXPECT_GE(label->frame.width + 0.5, ui::textWidth("…", label->font)) << prefix;
            const auto add = window.inspect(std::string(prefix) + ".add");
            ASSERT_TRUE(add);
            const auto addLabel = add->firstOfKind("text");
            ASSERT_TRUE(addLabel);
            EXPECT_EQ(addLabel->lines, std::vector<std::string>{addLabel->text});
            EXPECT_LE(add->frame.maxX() + 8, more->frame.x + 0.5) << prefix << ": the buttons overlap";
        }
        model.go(Section::desk);
        model.setFastScan(true);
        for (const bool serving : {false, true}) {
            if (serving) {
                model.fastCode = std::string("S1");
                model.submitFastScan();
            }
            window.update();
            const auto field =
                window.tree().first([](const ui::testing::ViewNode& v) { return v.kind == "textField"; });
            ASSERT_TRUE(field);
            SCOPED_TRACE(field->placeholder);
            const ui::Rect frame = window.frame("desk.fastfield");
            const auto ink = inkRows(window.render(), frame);
            ASSERT_TRUE(ink) << "no text drawn in the field";
            // A blank row between the text and each edge: text cut at an edge reaches it.
            EXPECT_GT(ink->first, int(frame.y) + 2) << "cut at the top";
            EXPECT_LT(ink->second, int(frame.maxY()) - 3) << "cut at the bottom";
        }
        model.clearDeskStudent();
        model.setFastScan(false);
    }
}

// The sidebar's undo names the change as each language words an undo of it: Japanese undoes a
// change named as a noun (「「Holes」の返却を取り消す」), French goes on in lower case after its colon
// and names a pupil after « l'élève », whatever sound the name begins with.
TEST_F(LanguagePictures, TheUndoOfAChangeReadsAsTheLanguageWritesIt) {
    const int64_t eli = vvtest::addStudent(*library.store, "S2", "Eli", "Okri", "5B", "Year 5");
    struct Case {
        std::string code, undo;
    };
    auto expectUndo = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            model.setLanguage(*ostrin::AppLanguages::fromRawValue(c.code));
            model.reloadUndoItems();
            vvdesktop::settleDesk(model);
            EXPECT_EQ(model.undoTitle(), c.undo);
        }
    };
    library.store->markLeft(eli, false);
    expectUndo({{"ja", "Eli Okriの在籍終了を取り消す"}, {"fr", "Annuler\u00a0: départ de l'élève Eli Okri"}});
    library.store->checkIn(library.store->bookByBarcode("B1")->id, false, Date::now());
    expectUndo({{"ja", "「Holes」の返却を取り消す"},
                {"fr", "Annuler\u00a0: rendre «\u00a0Holes\u00a0»"},
                {"de", "„Holes“ zurückgeben rückgängig machen"},
                {"en", "Undo Return “Holes”"}});
}
