/*
 * Checks language matching, argument formatting, plural categories and the translator, mostly
 * through tables of cases run in one loop, with the input printed when a case fails. The
 * translator tests write small JSON files into a temporary folder, register it as a source and
 * read the results back through the public calls. The translator's state belongs to the whole
 * process, so their fixture resets it before and after each test and puts LANGUAGE back. Observers
 * outlive a reset, which is why a single counter is registered once and shared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Format.hpp"
#include "OstrinLocalisation/KoreanParticles.hpp"
#include "OstrinLocalisation/PluralRules.hpp"
#include "OstrinLocalisation/Translator.hpp"

using namespace ostrin;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test and deletes it with everything inside when it goes out of
// scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X's in place, so the name must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vv-l10n-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A source whose "Resources/Localization" folder holds the given files.
Translator::Source makeSource(const fs::path& root, std::initializer_list<std::pair<std::string, std::string>> files) {
    fs::path dir = root / "Resources/Localization";
    fs::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a caller registers the source.
    for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
    return {root, "Resources/Localization"};
}

// The translator outlives each test, so sources left by one would leak into the next. Resetting in
// TearDown also drops the sources before the members, and with them the temporary folder, are
// destroyed.
class TranslatorTest : public ::testing::Test {
protected:
    void SetUp() override { Translator::reset(); }
    void TearDown() override {
        Translator::reset();
        if (language_)
            setenv("LANGUAGE", language_->c_str(), 1);
        else
            unsetenv("LANGUAGE");
    }
    TempFolder tmp;

private:
    // Read when the fixture is constructed, before the test body can change the variable. An unset
    // variable is kept apart from an empty one, so that TearDown can unset it again.
    std::optional<std::string> language_ =
        getenv("LANGUAGE") ? std::optional<std::string>(getenv("LANGUAGE")) : std::nullopt;
};

// How often the translator told its observers; observers stay registered, so there is one for the
// whole test program.
int& translationChanges() {
    // The initialiser registers the observer exactly once, on the first call. The observer calls
    // this function again, which is fine only because it runs on a later language change, when the
    // counter is already initialised.
    static int count = [] {
        Translator::onChange([] { ++translationChanges(); });
        return 0;
    }();
    return count;
}

}  // namespace

TEST(AppLanguageMatching, TagsAsOneTable) {
    struct Case {
        const char* tag;
        std::optional<AppLanguage> expected;
    };
    // The Chinese rows pin the order of the tests in matching(): script first, then region, then
    // simplified as the default. "de_DE" has no hyphen, so it is the single subtag "de_de" and
    // matches nothing; underscores are turned into hyphens earlier, by preferredLanguages().
    const Case cases[] = {
        {"zh-Hans-HK", AppLanguage::simplifiedChinese},
        {"zh-Hant-CN", std::nullopt},
        {"zh-TW", std::nullopt},
        {"zh-CN", AppLanguage::simplifiedChinese},
        {"zh", AppLanguage::simplifiedChinese},
        {"zh-Hans-MO", AppLanguage::simplifiedChinese},
        {"zh-HK", std::nullopt},
        {"zh-mo", std::nullopt},
        {"pt-PT", AppLanguage::brazilianPortuguese},
        {"pt", AppLanguage::brazilianPortuguese},
        {"de-CH", AppLanguage::german},
        {"EN-us", AppLanguage::english},
        {"es-419", AppLanguage::spanish},
        {"ja-JP", AppLanguage::japanese},
        {"ko", AppLanguage::korean},
        {"fr-CA", AppLanguage::french},
        {"sv-SE", std::nullopt},
        {"pl", std::nullopt},
        {"system", std::nullopt},
        {"de_DE", std::nullopt},
        {"", std::nullopt},
        {"--", std::nullopt},
        {"-de-", AppLanguage::german},
        {"xx", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AppLanguages::matching(c.tag), c.expected) << c.tag;
}

TEST(AppLanguageRawValues, AreExactAndCaseSensitive) {
    EXPECT_EQ(AppLanguages::fromRawValue("zh-Hans"), AppLanguage::simplifiedChinese);
    // "system" fails because the row is spelled "System", and the others differ from a real code
    // only in case or are empty.
    for (const char* raw : {"zh-hans", "ZH-HANS", "pt-br", "", "DE", "system"})
        EXPECT_FALSE(AppLanguages::fromRawValue(raw)) << raw;
    EXPECT_EQ(AppLanguages::fromRawValue("System"), AppLanguage::system);
    // The round trip also guards the row order: rawValue() indexes by enum value while
    // fromRawValue() returns the row's own language, so two swapped rows would disagree.
    for (AppLanguage l : AppLanguages::allCases()) EXPECT_EQ(AppLanguages::fromRawValue(AppLanguages::rawValue(l)), l);
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::korean), "한국어");
}

TEST(AppLanguageResolved, FollowsThePreferredLanguages) {
    struct Case {
        const char* language;
        const char* lang;
        AppLanguage expected;
    };
    // The first row skips a tag without a supported language and goes on to "ja-JP"; the last
    // shows that LANG is still tried when nothing in LANGUAGE matches. "zh-TW" alone ends at
    // English, not at simplified Chinese.
    const Case cases[] = {
        {"zh-Hant-TW:ja-JP", "", AppLanguage::japanese},
        {"zh-TW", "", AppLanguage::english},
        {"pt-PT", "", AppLanguage::brazilianPortuguese},
        {"sv-SE:fr-CA:de-DE", "", AppLanguage::french},
        {"", "", AppLanguage::english},
        {"xx", "", AppLanguage::english},
        {"", "de_DE.UTF-8", AppLanguage::german},
        {"", "C", AppLanguage::english},
        {"sv_SE", "nl_NL.UTF-8", AppLanguage::dutch},
    };
    std::string savedLanguage = getenv("LANGUAGE") ? getenv("LANGUAGE") : "";
    std::string savedLang = getenv("LANG") ? getenv("LANG") : "";
    // Both are consulted before LANG and would hide the values set below.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        // An empty value is treated as unset by preferredLanguages(), so "" in a row stands for a
        // variable that says nothing.
        setenv("LANGUAGE", c.language, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(AppLanguages::resolved(AppLanguage::system), c.expected) << c.language << " / " << c.lang;
        // A concrete choice is returned before the environment is read, whatever the row has set.
        EXPECT_EQ(AppLanguages::resolved(AppLanguage::german), AppLanguage::german);
    }
    setenv("LANGUAGE", savedLanguage.c_str(), 1);
    setenv("LANG", savedLang.c_str(), 1);
}

TEST(Format, SubstitutesOnlyItsDirectives) {
    struct Case {
        const char* pattern;
        FormatArgs args;
        const char* out;
    };
    // Arguments are used up only by directives that are known: in "%s %n %x %@" the one value
    // still goes to "%@". In the last row "%3$@" asks for a third value where there are two, so it
    // stays as written.
    const Case cases[] = {
        {"%@ of %@", {"one", "two"}, "one of two"},
        {"error %d.", {500}, "error 500."},
        {"100%% sure %@", {"x"}, "100% sure x"},
        {"%s %n %x %@", {"x"}, "%s %n %x x"},
        {"%@ and %@", {"only"}, "only and %@"},
        {"trailing %", {"x"}, "trailing %"},
        // A language that names the values in another order numbers them.
        {"« %2$@ » par %1$@", {"Ada", "Holes"}, "« Holes » par Ada"},
        {"%1$@ %3$@", {"a", "b"}, "a %3$@"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.pattern, c.args), c.out) << c.pattern;
}

TEST(Format, AKoreanParticleWrittenBothWaysFollowsTheWordBeforeIt) {
    struct Case {
        const char* pattern;
        const char* word;
        const char* out;
    };
    // The syllable's code decides the form. For "서울" the last one is U+C6B8, and (0xC6B8 - 0xAC00)
    // % 28 is 8, the final ㄹ, which takes 로. "부산" leaves 4, another consonant, so 으로, and "학교"
    // leaves 0, a vowel, so 로. In the "21" row the second placeholder has no value left and stays.
    const Case cases[] = {
        {"요즘 %@을(를) 즐겨 읽고 있습니다", "모험", "요즘 모험을 즐겨 읽고 있습니다"},
        {"요즘 %@을(를) 즐겨 읽고 있습니다", "과학", "요즘 과학을 즐겨 읽고 있습니다"},
        {"%@을(를) 반납", "우주", "우주를 반납"},
        {"“%@”은(는) 대출 중입니다.", "Holes", "“Holes”는 대출 중입니다."},
        {"“%@”은(는) 대출 중입니다.", "Owl Hill", "“Owl Hill”은 대출 중입니다."},
        {"%@이(가) 있습니다", "책 3권", "책 3권이 있습니다"},
        {"%@와(과) 함께", "친구", "친구와 함께"},
        {"%@와(과) 함께", "선생님", "선생님과 함께"},
        {"%@(으)로 이동", "서울", "서울로 이동"},  // ㄹ takes 로
        {"%@(으)로 이동", "부산", "부산으로 이동"},
        {"%@(으)로 이동", "학교", "학교로 이동"},
        {"%@(이)라는 필드", "학년", "학년이라는 필드"},
        {"%@(이)라는 필드", "메모", "메모라는 필드"},
        {"%@을(를) %@에게", "21", "21을 %@에게"},  // 이십일: ㄹ
        {"%@은(는)", "2", "2는"},
        {"%@을(를) 읽음", "学校", "学校을(를) 읽음"},  // a word whose sound isn't known keeps both
        {"%@을(를)", "", "을(를)"},
        {"(%@)와(과)", "7B", "(7B)와(과)"},  // only right after the placeholder
    };
    // A one-word list is passed, so only the first placeholder of a pattern can be filled.
    for (const auto& c : cases) EXPECT_EQ(formatKorean(c.pattern, {c.word}), c.out) << c.pattern << " " << c.word;
    // Every other language fills in as written.
    EXPECT_EQ(format("%@을(를)", {"모험"}), "모험을(를)");
}

// Italian elides "di" before a vowel where its table asks for it; elsewhere "di" stays as written.
TEST(Format, ItalianElidesDiBeforeAVowel) {
    struct Case {
        const char* pattern;
        const char* word;
        const char* out;
    };
    // The marker is "d(i) " with its space, standing directly before the placeholder. The row
    // without the space therefore keeps "d(i)", and a plain "di" is left alone even before a
    // vowel.
    const Case cases[] = {
        {"i libri d(i) %@.", "avventura", "i libri d'avventura."},
        {"i libri d(i) %@.", "arte e musica", "i libri d'arte e musica."},
        {"i libri d(i) %@.", "Umorismo", "i libri d'Umorismo."},
        {"i libri d(i) %@.", "storia", "i libri di storia."},
        {"Lettura di %@…", "alunni.csv", "Lettura di alunni.csv…"},
        {"d(i)%@", "avventura", "d(i)avventura"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatItalian(c.pattern, {c.word}), c.out) << c.pattern << " " << c.word;
}

// Names as Korean writes them: the topic particle after each, 은 after a closed syllable, 는 after
// a vowel.
TEST(Format, AKoreanParticleFollowsANameAsKoreanWritesIt) {
    // Latin names go by their last letters. "Coraline" ends in e after n and counts as closed,
    // while the e of "Kate" follows t and counts as a vowel. "Jack" skips the c to find the a
    // before it, so its k closes the syllable; in "Schmidt" the t follows a d and takes a vowel of
    // its own. "Игорь" passes over the soft sign to р, which counts as a vowel, and "ИВАН" is
    // lowered before the test.
    const std::pair<const char*, const char*> names[] = {
        {"Coraline", "은"}, {"Jane", "은"},     {"Kate", "는"},  {"Zhang", "은"}, {"Wang", "은"},
        {"King", "은"},     {"Schmidt", "는"},  {"Mark", "는"},  {"Jack", "은"},  {"Book", "은"},
        {"Holes", "는"},    {"Owl Hill", "은"}, {"Anne", "은"},  {"Mia", "는"},   {"ナルト", "는"},
        {"ケン", "은"},     {"さくら", "는"},   {"けん", "은"},  {"Иван", "은"},  {"Борис", "는"},
        {"Павел", "은"},    {"Андрей", "는"},   {"Игорь", "는"}, {"ИВАН", "은"},  {"Ким Минсу", "는"},
    };
    for (const auto& [name, particle] : names) {
        EXPECT_EQ(formatKorean("%@은(는) 대출 중입니다", {name}), std::string(name) + particle + " 대출 중입니다");
    }
    EXPECT_EQ(formatKorean("%@(으)로", {"Павел"}), "Павел로");  // ㄹ takes 로
}

TEST(PluralRules, CategoriesOfWholeCounts) {
    using enum PluralCategory;
    using enum AppLanguage;
    struct Case {
        AppLanguage language;
        int64_t n;
        PluralCategory category;
    };
    // The Russian rows circle the teens: 111 is "many" by its last two digits although it ends in
    // 1, while 101 is "one" and 1004 "few". Zero separates French and Portuguese, where it is
    // "one", from Spanish and German, where it is "other". The rows with -1 show that the sign is
    // tested before any language rule.
    const Case cases[] = {
        {russian, 1, one},
        {russian, 2, few},
        {russian, 5, many},
        {russian, 11, many},
        {russian, 21, one},
        {russian, 22, few},
        {russian, 25, many},
        {russian, 111, many},
        {russian, 12, many},
        {russian, 0, many},
        {russian, 101, one},
        {russian, 1004, few},
        {french, 0, one},
        {french, 1, one},
        {french, 2, other},
        {french, 1000000, many},
        {brazilianPortuguese, 0, one},
        {brazilianPortuguese, 2, other},
        {spanish, 0, other},
        {spanish, 1, one},
        {italian, 2000000, many},
        {german, 0, other},
        {german, 1, one},
        {dutch, 1, one},
        {english, 1, one},
        {english, 0, other},
        {english, -1, other},
        {japanese, 1, other},
        {simplifiedChinese, 1, other},
        {korean, 2, other},
        {russian, -1, other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluralCategory(c.language, c.n), c.category) << AppLanguages::rawValue(c.language) << " " << c.n;
}

TEST_F(TranslatorTest, EnglishReadsNoBaseTable) {
    // The base file holds a translation on purpose: "Books" must stay English both without a
    // region and with one.
    Translator::addSource(makeSource(tmp.path() / "a", {{"en.json", R"({"strings":{"Books":"Bücher"}})"},
                                                        {"en-US.json", R"({"strings":{"Colour":"Color"}})"}}));
    EXPECT_EQ(Translator::translate("Books"), "Books");
    // True although the language stays English, because a new region alone is a change.
    EXPECT_TRUE(Translator::setLanguage(AppLanguage::english, "US"));
    EXPECT_EQ(Translator::translate("Colour"), "Color");
    EXPECT_EQ(Translator::translate("Books"), "Books");
}

TEST_F(TranslatorTest, LaterSourcesWinAndOverlaysWinOverAll) {
    // "Key" is in both sources, so the later one must win, while "Only A" is missing from the
    // second base file and must survive the merge.
    Translator::addSource(makeSource(tmp.path() / "a", {{"de.json", R"({"strings":{"Key":"A","Only A":"a"}})"}}));
    Translator::addSource(makeSource(tmp.path() / "b", {{"de.json", R"({"strings":{"Key":"B"}})"},
                                                        {"de-US.json", R"({"strings":{"Only A":"overlay"}})"}}));
    Translator::setLanguage(AppLanguage::german, std::nullopt);
    EXPECT_EQ(Translator::translate("Key"), "B");
    // The overlay file is already there but is not read until a region is set.
    EXPECT_EQ(Translator::translate("Only A"), "a");
    Translator::setLanguage(AppLanguage::german, "US");
    EXPECT_EQ(Translator::translate("Only A"), "overlay");
    EXPECT_EQ(Translator::translate("Missing"), "Missing");
}

TEST_F(TranslatorTest, AMalformedFileContributesNothing) {
    // The number in the second section voids the file, so the well-formed "Yes" before it must not
    // get through.
    Translator::addSource(makeSource(tmp.path() / "a", {{"fr.json", R"({"strings":{"Yes":"Oui"},"other":{"n":1}})"}}));
    Translator::addSource(makeSource(tmp.path() / "b", {{"fr.json", R"(["not", "an object"])"}}));
    // Cut off in the middle, this one fails in the parser; the one before parses but is an array,
    // not an object.
    Translator::addSource(makeSource(tmp.path() / "c", {{"fr.json", R"({"strings":)"}}));
    Translator::addSource(
        makeSource(tmp.path() / "d", {{"fr.json", R"({"strings":{"No":"Non","Empty":""},"x":{"k":"v"}})"}}));
    Translator::setLanguage(AppLanguage::french, std::nullopt);
    EXPECT_EQ(Translator::translate("Yes"), "Yes");
    EXPECT_EQ(Translator::translate("No"), "Non");
    // An entry that is present but empty is used as it is, without falling back to the English
    // text.
    EXPECT_EQ(Translator::translate("Empty"), "");
    // lookup() reaches any section, while translate() and contains() read just "strings".
    EXPECT_EQ(Translator::lookup("x", "k"), "v");
    EXPECT_FALSE(Translator::contains("Yes"));
    EXPECT_TRUE(Translator::contains("No"));
}

TEST_F(TranslatorTest, ArgumentsAreFormattedAfterLookup) {
    // The key is the pattern itself, placeholder included, so the lookup must come before the
    // value is filled in.
    Translator::addSource(makeSource(tmp.path() / "a", {{"de.json", R"({"strings":{"%@ books":"%@ Bücher"}})"}}));
    Translator::setLanguage(AppLanguage::german, std::nullopt);
    EXPECT_EQ(Translator::translate("100%"), "100%");
    // With no arguments the placeholder comes back untouched.
    EXPECT_EQ(Translator::translate("%@ books"), "%@ Bücher");
    EXPECT_EQ(Translator::translate("%@ books", {"3"}), "3 Bücher");
}

// One English word with two meanings: each has its own translation, and the meaning is never shown.
TEST_F(TranslatorTest, AMeaningBeforeABarIsLookedUpButNotShown) {
    // The whole text with its bar is the key, so "Loans" and "section|Loans" are separate entries
    // that can't stand in for each other.
    Translator::addSource(makeSource(
        tmp.path() / "a", {{"ja.json", R"({"strings":{"Loans":"貸出数","section|Loans":"貸出","a|%@ b":"%@ び"}})"}}));
    // English has no table here, so the fallback path takes the meaning off.
    EXPECT_EQ(Translator::translate("section|Loans"), "Loans");
    Translator::setLanguage(AppLanguage::japanese, std::nullopt);
    EXPECT_EQ(Translator::translate("section|Loans"), "貸出");
    EXPECT_EQ(Translator::translate("Loans"), "貸出数");
    EXPECT_EQ(Translator::translate("a|%@ b", {"3"}), "3 び");
    // No entry exists for this one, and the meaning is dropped in Japanese too.
    EXPECT_EQ(Translator::translate("section|Email"), "Email");
    // Only a lower-case word before the bar is a meaning.
    EXPECT_EQ(Translator::translate("A|B"), "A|B");
    EXPECT_EQ(Translator::translate("|B"), "|B");
}

TEST_F(TranslatorTest, ObserversOnlyOnChange) {
    // A reference, so each later check reads the live count. It is zeroed because the observer
    // stays registered and may already have counted changes made by other tests.
    int& calls = translationChanges();
    calls = 0;
    EXPECT_TRUE(Translator::setLanguage(AppLanguage::german, std::nullopt));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Translator::setLanguage(AppLanguage::german, std::nullopt));
    EXPECT_EQ(calls, 1);
    // Makes system resolve to German, which is already active, so the next call must report no
    // change. TearDown puts the variable back.
    setenv("LANGUAGE", "de-AT", 1);
    EXPECT_FALSE(Translator::setLanguage(AppLanguage::system, std::nullopt));
    EXPECT_TRUE(Translator::setLanguage(AppLanguage::german, "US"));
    EXPECT_EQ(calls, 2);
    // Adding a source takes effect at once without telling observers.
    Translator::addSource(makeSource(tmp.path() / "a", {{"de.json", R"({"strings":{"Yes":"Ja"}})"}}));
    EXPECT_EQ(Translator::translate("Yes"), "Ja");
    EXPECT_EQ(calls, 2);
}

TEST_F(TranslatorTest, OfferedLanguagesFollowTheSourcesFiles) {
    // With no source registered only the two choices that need no file are offered; the module's
    // own tables don't add to the list.
    EXPECT_EQ(Translator::availableLanguages(), (std::vector{AppLanguage::system, AppLanguage::english}));
    // Neither file holds a usable translation, yet both languages are offered, since only the
    // file's existence is tested. The result follows the order of allCases(), not that of the
    // files.
    Translator::addSource(makeSource(tmp.path() / "a", {{"ko.json", "not even json"}, {"de.json", "{}"}}));
    EXPECT_EQ(Translator::availableLanguages(),
              (std::vector{AppLanguage::system, AppLanguage::german, AppLanguage::english, AppLanguage::korean}));
}

TEST_F(TranslatorTest, ConcurrentTranslationsNeverSeeAHalfBuiltTable) {
    // Every entry of one table carries the same marker, so a torn table shows up as a mix.
    std::string de = R"({"strings":{)", fr = de;
    // Two hundred entries make each rebuild long enough to give the readers a chance to run into
    // it.
    for (int i = 0; i < 200; ++i) {
        de += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":\"de\"";
        fr += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":\"fr\"";
    }
    de += "}}";
    fr += "}}";
    Translator::addSource(makeSource(tmp.path() / "a", {{"de.json", de}, {"fr.json", fr}}));
    // Shared between the test's thread and the readers, so both are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string first = Translator::translate("k0");
                std::string last = Translator::translate("k199");
                // "k0" itself is a valid answer, because a reader may run while English, which has
                // no table, is still active.
                if (first != "k0" && first != "de" && first != "fr") ++torn;
                (void)last;
            }
        });
    }
    // Starting from English and alternating from French, each call differs from the one before, so
    // none returns early and all 200 rebuild the table.
    for (int i = 0; i < 200; ++i)
        Translator::setLanguage(i % 2 ? AppLanguage::german : AppLanguage::french, std::nullopt);
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn, 0);
}
