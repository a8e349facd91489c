/*
 * Checks how guide files written in JSON are read, refused and named. Table cases go through
 * parsed, which turns both outcomes of GuideSpecs::parse into one variant, so a row can expect
 * either a whole guide or the exact words of a refusal. The name sets declared first are what
 * parse may accept, and an accepted guide must carry a name as its set spells it, not as the file
 * does. The later tests take single pieces: the key that names are matched by, the choice of
 * language for a text, file names, and the error type itself.
 */
#include "VevuvezKit/Guides/GuideSpec.hpp"

#include <gtest/gtest.h>

#include <variant>

#include <nlohmann/json.hpp>

namespace vevuvez {
namespace {

// These mix dots, spaces and capitals on purpose: a file may write "Books . ADD" or
// "section.on-loan", and the guide must come back with "books.add" or "section.On Loan".
const std::set<std::string> targets{"books.add", "desk.student", "section.On Loan", "settings.School System"};
// A std::set iterates in sorted order, so a refusal lists the screens alphabetically whatever
// order they are written in here. A screen added here must also go into screenList below.
const std::set<std::string> screens{"reports", "desk",   "books",     "students",    "loans",
                                    "fines",   "labels", "reminders", "reservations"};
const std::set<std::string> pages{"General", "School System", "Year End"};

// Catches GuideSpecError alone, so any other exception leaves the test as a failure instead of
// passing for a refusal.
std::variant<GuideSpec, std::string> parsed(const std::string& file) {
    try {
        return GuideSpecs::parse(file, targets, screens, pages);
    } catch (const GuideSpecError& error) {
        return error.message();
    }
}

// Words given without a language are filed under "en", so en("Big") is what a file with
// "title":"Big" must give.
GuideSpec::Text en(std::string words) { return {.values = {{"en", std::move(words)}}}; }
GuideSpec::Step step(std::string words) { return {.text = en(std::move(words))}; }

// A guide with `count` steps reading "Go".
std::string withSteps(size_t count) {
    // The comma goes before each step but the first. A count of 0 leaves "steps":[], which the
    // table uses for the empty list, and a count of 2 gives {"text":"Go"},{"text":"Go"}.
    std::string steps;
    for (size_t i = 0; i < count; ++i) steps += std::string(i ? "," : "") + R"({"text":"Go"})";
    return R"({"title":"Many","steps":[)" + steps + "]}";
}

// Takes the inside of the steps list as raw JSON, so a case can pass a step of the wrong type. The
// title is fixed at T, which is why the expected guides end in the file name "t".
std::string guide(const std::string& stepsJSON) { return R"({"title":"T","steps":[)" + stepsJSON + "]}"; }

// One row of the table. The alternative held by expected decides the check: a string means parse
// must refuse with exactly that message, a GuideSpec means it must succeed with an equal guide.
struct FileCase {
    std::string name;
    std::string file;
    std::variant<GuideSpec, std::string> expected;
};

// The last string of an expected guide comes from the id if that is a string with something in it,
// else from the title: "Lending 101" gives lending-101, while "" and the number 101 fall back to
// the title. An id of "?!" does not fall back; it gives "guide". A title in several languages
// without English uses its German words here, hence "ausleihen".
TEST(GuideSpecs, readsOrRefusesEachFile) {
    std::string exactlyAtLimit = R"({"title":"Big","steps":[{"text":"x"}]})";
    // JSON allows white space after the closing brace, so padding changes the size and nothing
    // else. The text is 38 bytes long, so maxFileSize - 38 spaces bring it exactly to the limit,
    // the largest file still read.
    exactlyAtLimit += std::string(GuideSpecs::maxFileSize - exactlyAtLimit.size(), ' ');
    std::vector<GuideSpec::Step> sixty(60, step("Go"));
    // The steps from here to opened hold names in the sets' own spelling, while the files that
    // produce them are written loosely. deskMode is likewise expected as "checkIn" from a file
    // that says "Check-In".
    GuideSpec::Step bookTarget = step("Add one");
    bookTarget.target = "books.add";
    GuideSpec::Step checkIn = step("Returns");
    checkIn.deskMode = "checkIn";
    GuideSpec::Step pressed = step("Press it");
    pressed.target = "section.On Loan";
    pressed.press = true;
    GuideSpec::Step opened = step("Look");
    opened.screen = "loans";
    opened.settings = "School System";
    std::string ones;
    // The file already opens its list with a 1, so these sixty make 61 entries. None of them is an
    // object, which shows that the count is checked before what a step holds.
    for (int i = 0; i < 60; ++i) ones += ",1";
    const std::string screenList = "books, desk, fines, labels, loans, reminders, reports, reservations, students.";

    // Rows with two faults fix the order of the checks: size before syntax (a run of "{" is no
    // JSON either), unknown fields before a missing title, the number of steps before their
    // content, and a step's target before its screen. Moving a check in parse changes which
    // message such a file gets. The 99,999 nested arrays come to 199,998 bytes, so they pass the
    // size check and have to be read to the end without exhausting the stack.
    const std::vector<FileCase> cases{
        {"200,000 bytes", exactlyAtLimit, GuideSpec{en("Big"), {step("x")}, "big"}},
        {"200,001 bytes of anything", std::string(GuideSpecs::maxFileSize + 1, '{'),
         "The file is too big for a guide."},
        {"array", R"([{"title":"T"}])", "The guide should be one JSON object with a title and steps."},
        {"arrays nested 99,999 deep", std::string(99'999, '[') + std::string(99'999, ']'),
         "The guide should be one JSON object with a title and steps."},
        {"names are case-sensitive", R"({"title":"T","Title":"U","steps":[{"text":"a"}]})",
         "Unknown field “Title” (a guide has a title and steps)."},
        {"unknown member before a missing title", R"({"name":"T","steps":[]})",
         "Unknown field “name” (a guide has a title and steps)."},
        {"no title", R"({"steps":[{"text":"a"}]})", "The guide needs a title."},
        {"no steps", R"({"title":"T"})", "The guide needs a list of steps."},
        {"steps not a list", R"({"title":"T","steps":{"text":"a"}})", "The guide needs a list of steps."},
        {"0 steps", withSteps(0), "The guide needs a list of steps."},
        {"60 steps", withSteps(60), GuideSpec{en("Many"), sixty, "many"}},
        {"61 steps", withSteps(61), "A guide can have up to 60 steps."},
        {"61 steps whatever they hold", R"({"title":"T","steps":[1)" + ones + "]}", "A guide can have up to 60 steps."},
        {"title trimmed", "{\"title\":\" \\n Lending\\t \",\"steps\":[{\"text\":\"a\"}]}",
         GuideSpec{en("Lending"), {step("a")}, "lending"}},
        {"title in languages", R"({"title":{"fr":" Prêter ","de":"Ausleihen"},"steps":[{"text":"a"}]})",
         GuideSpec{{.values = {{"fr", "Prêter"}, {"de", "Ausleihen"}}}, {step("a")}, "ausleihen"}},
        {"title of spaces", R"({"title":"   ","steps":[{"text":"a"}]})", "The title is empty."},
        {"title without members", R"({"title":{},"steps":[{"text":"a"}]})",
         "The title should be some words, or words for each language like {\"en\": \"…\", \"fr\": \"…\"}."},
        {"title a number", R"({"title":3,"steps":[{"text":"a"}]})",
         "The title should be some words, or words for each language like {\"en\": \"…\", \"fr\": \"…\"}."},
        {"empty fr", R"({"title":{"en":"Lend","fr":" "},"steps":[{"text":"a"}]})", "The title has nothing for “fr”."},
        {"step a string", guide(R"({"text":"a"},"b")"), "Step 2 should be an object with some text."},
        {"step empty", guide(R"({"text":"a"},{})"), "Step 2 needs some text."},
        {"step with Text", guide(R"({"text":"a"},{"Text":"b"})"),
         "Step 2 has an unknown field “Text” (steps can have text, target, press, screen, settings and deskMode)."},
        {"step text a list", guide(R"({"text":["a"]})"),
         "Step 1's text should be some words, or words for each language like {\"en\": \"…\", \"fr\": \"…\"}."},
        {"target loosely written", guide(R"({"text":"Add one","target":"Books . ADD"})"),
         GuideSpec{en("T"), {bookTarget}, "t"}},
        {"target a number", guide(R"({"text":"a"},{"text":"b","target":7})"),
         "Step 2 points at “7”, which isn't a control a guide can highlight."},
        {"target unknown", guide(R"({"text":"a","target":"books.delete"})"),
         "Step 1 points at “books.delete”, which isn't a control a guide can highlight."},
        {"screen and page", guide(R"({"text":"Look","screen":"LOANS","settings":"school-system"})"),
         GuideSpec{en("T"), {opened}, "t"}},
        {"screen unknown", guide(R"({"text":"a","screen":"Loan"})"),
         "Step 1 names a screen “Loan” that doesn't exist. Use one of: " + screenList},
        {"page unknown", guide(R"({"text":"a","settings":"Mail"})"),
         "Step 1 names a Settings page “Mail” that doesn't exist. Use one of: General, School System, Year End."},
        {"target reported before screen", guide(R"({"text":"a","screen":"nowhere","target":"nothing"})"),
         "Step 1 points at “nothing”, which isn't a control a guide can highlight."},
        {"deskMode Check-In", guide(R"({"text":"Returns","deskMode":"Check-In"})"), GuideSpec{en("T"), {checkIn}, "t"}},
        {"deskMode out", guide(R"({"text":"a","deskMode":"out"})"),
         "Step 1's deskMode should be “checkOut” or “checkIn”."},
        {"deskMode a boolean", guide(R"({"text":"a","deskMode":true})"),
         "Step 1's deskMode should be “checkOut” or “checkIn”."},
        {"press with a target", guide(R"({"text":"Press it","target":"section.on-loan","press":true})"),
         GuideSpec{en("T"), {pressed}, "t"}},
        {"press as a string", guide(R"({"text":"a","target":"books.add","press":"true"})"),
         "Step 1's press should be true or false."},
        {"press without a target", guide(R"({"text":"a","press":true})"),
         "Step 1 says to press something, but has no target to press."},
        {"press false without a target", guide(R"({"text":"a","press":false})"), GuideSpec{en("T"), {step("a")}, "t"}},
        {"id names the file", R"({"id":"Lending 101","title":"T","steps":[{"text":"a"}]})",
         GuideSpec{en("T"), {step("a")}, "lending-101"}},
        {"empty id", R"({"id":"","title":"Lend a book!","steps":[{"text":"a"}]})",
         GuideSpec{en("Lend a book!"), {step("a")}, "lend-a-book"}},
        {"numeric id", R"({"id":101,"title":"Lend","steps":[{"text":"a"}]})",
         GuideSpec{en("Lend"), {step("a")}, "lend"}},
        {"punctuation id", R"({"id":"?!","title":"Lend","steps":[{"text":"a"}]})",
         GuideSpec{en("Lend"), {step("a")}, "guide"}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parsed(c.file);
        if (const std::string* message = std::get_if<std::string>(&c.expected)) {
            // ASSERT leaves the whole test at the first mismatch, so later rows do not run. It has
            // to come first because std::get throws when the variant holds the other alternative.
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_EQ(std::get<std::string>(result), *message);
        } else {
            // The streamed message is evaluated only when the assertion fails, and then result
            // does hold the string, so std::get cannot throw here.
            ASSERT_TRUE(std::holds_alternative<GuideSpec>(result)) << std::get<std::string>(result);
            EXPECT_EQ(std::get<GuideSpec>(result), std::get<GuideSpec>(c.expected));
        }
    }
}

// Bare words and a bare number are well-formed JSON values, yet they get this message too; of the
// values that are not objects, only an array gets the "one JSON object" message. The last file is
// well formed except for the byte 0xff, which cannot occur in UTF-8.
TEST(GuideSpecs, filesThatAreNotJSONObjectsOrArraysAreInvalidJSON) {
    for (const std::string file : {"", "\"just words\"", "42", "{\"title\":", "{\"title\":\"\xff\",\"steps\":[]}"}) {
        SCOPED_TRACE(file);
        auto result = parsed(file);
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        const std::string& message = std::get<std::string>(result);
        EXPECT_TRUE(message.starts_with("The file isn't valid JSON (")) << message;
        EXPECT_TRUE(message.ends_with(").")) << message;
        // The detail between the parentheses keeps no full stops at its ends and no reader prefix.
        std::string detail = message.substr(27, message.size() - 29);
        EXPECT_FALSE(detail.empty());
        EXPECT_NE(detail.front(), '.');
        EXPECT_NE(detail.back(), '.');
        EXPECT_EQ(detail.find("json.exception"), std::string::npos) << detail;
    }
}

// A key keeps letters and digits and drops spaces, dots and dashes, so two spellings of one name
// meet in the same key. Lower-casing reaches beyond ASCII: É becomes é and keeps its accent.
TEST(GuideSpecs, namesMatchByTheirLettersAndDigitsWhateverTheCase) {
    EXPECT_EQ(GuideSpecs::matchingKey("Section.On Loan"), "sectiononloan");
    EXPECT_EQ(GuideSpecs::matchingKey("section on-loan"), "sectiononloan");
    EXPECT_EQ(GuideSpecs::matchingKey("ÉCOLE Ü"), "écoleü");
    // Maps each key back to the name as it was given, which is how a loose spelling in a file can
    // be turned into the proper one.
    auto table = GuideSpecs::nameTable({"section.On Loan", "books.add"});
    EXPECT_EQ(table,
              (std::map<std::string, std::string>{{"booksadd", "books.add"}, {"sectiononloan", "section.On Loan"}}));
}

// The order of choice is the full tag in any case, then the language before the dash, then
// English, then another language. So pt-BR finds "PT-br" if there is one and "pt" otherwise, ko
// gets the English, and with no English the German is taken though the French is written first.
// Dashes around a tag are ignored, and a text without values gives an empty string.
TEST(GuideSpecText, resolvesForALanguage) {
    const GuideSpec::Text hello{.values = {{"en", "Hello"}, {"pt", "Olá"}}};
    const GuideSpec::Text brazil{.values = {{"PT-br", "Oi"}, {"pt", "Olá"}}};
    const GuideSpec::Text noEnglish{.values = {{"fr", "Prêter"}, {"de", "Ausleihen"}}};
    const GuideSpec::Text chinese{.values = {{"EN", "Hi"}, {"zh", "你好"}}};
    // Holds a pointer, so the texts above must outlive the loop; as locals of the test they do.
    struct Case {
        const GuideSpec::Text* text;
        std::string language, expected;
    };
    const GuideSpec::Text none;
    for (const Case& c : std::vector<Case>{
             {&hello, "pt-BR", "Olá"},
             {&hello, "ko", "Hello"},
             {&hello, "PT", "Olá"},
             {&brazil, "pt-BR", "Oi"},
             {&brazil, "pt-PT", "Olá"},
             {&noEnglish, "en", "Ausleihen"},
             {&noEnglish, "fr-CA", "Prêter"},
             {&chinese, "zh-Hans", "你好"},
             {&chinese, "ja", "Hi"},
             {&chinese, "-zh-", "你好"},
             {&none, "en", ""},
         }) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(c.text->resolved(c.language), c.expected);
    }
}

// Each run of characters other than letters and digits becomes a single dash, and none is left at
// the start or end. Dots and both kinds of slash count among them, so "../x" comes out as x and a
// file name cannot name another folder. When nothing is left the name is "guide".
TEST(GuideSpecs, fileNames) {
    const std::string seventy(70, 'q');
    // After 59 letters the dash is character 60 and the last one kept, so the cut at 60 removes
    // "bcd" and leaves the dash at the end. Outer dashes are not trimmed again after the cut.
    const std::string cutAtDash = std::string(59, 'a') + " bcd";
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Lending 101", "lending-101"},
             {"Lend a book!", "lend-a-book"},
             {" -- Year end: step by step -- ", "year-end-step-by-step"},
             {"Prêter un livre", "prêter-un-livre"},
             {"?! ... --", "guide"},
             {"", "guide"},
             {seventy, std::string(60, 'q')},
             {cutAtDash, std::string(59, 'a') + "-"},
             {"../x", "x"},
             {"..\\..\\etc/passwd", "etc-passwd"},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(GuideSpecs::fileName(text), expected);
    }
}

TEST(GuideSpecError, isEqualByItsMessageAndDescribesItself) {
    EXPECT_EQ(GuideSpecError("a"), GuideSpecError("a"));
    EXPECT_FALSE(GuideSpecError("a") == GuideSpecError("b"));
    // STREQ compares the characters; a plain EXPECT_EQ on what() would compare pointers.
    EXPECT_STREQ(GuideSpecError("The guide needs a title.").what(), "The guide needs a title.");
}

}  // namespace
}  // namespace vevuvez
