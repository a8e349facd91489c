/*
 * Checks how titles and names are reduced to comparable text for finding duplicates, and how a
 * group of duplicates is written as JSON. The text tests go from stripping characters, through
 * folded keys and word lists, to the looser question of whether two author names may be the same.
 * The JSON test takes one group to JSON and back, then spoils a field to see it refused.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Core/Json.hpp"

using namespace vevuvez;

TEST(DuplicateText, KeepingAlphanumericsKeepsLettersMarksAndNumbers) {
    EXPECT_EQ(keepingAlphanumerics(""), "");
    EXPECT_EQ(keepingAlphanumerics("Tour: Step-1 (Desk)!"), "TourStep1Desk");
    EXPECT_EQ(keepingAlphanumerics("Zoe\u0308 ²½ 東京 ٣"), "Zoe\u0308²½東京٣");  // a combining mark stays
    EXPECT_EQ(keepingAlphanumerics("a\u00a0b_c\u200bd"), "abcd");
}

TEST(DuplicateText, KeysFoldCaseAccentsAndPunctuation) {
    // The keys drop spaces as well as punctuation: "J.R.R. Tolkien" and "j r r tolkien" are equal
    // only if both the dots and the spaces go.
    const std::pair<const char*, const char*> same[] = {
        {"Zoë O'Brien", "ZOE OBRIEN"},
        {"Zoe\u0308", "zoë"},  // decomposed and precomposed
        {"Straße", "STRASSE"},
        {"J.R.R. Tolkien", "j r r tolkien"},
    };
    for (const auto& [a, b] : same) EXPECT_EQ(duplicateKey(a), duplicateKey(b)) << a;
    EXPECT_NE(duplicateKey("Ann"), duplicateKey("Anne"));
    EXPECT_EQ(duplicateKey(" -- !! "), "");
    EXPECT_EQ(duplicateWords("Tolkien, J. R. R."), (std::vector<std::string>{"tolkien", "j", "r", "r"}));
    // A hyphen splits words here, although it merely vanishes from a key. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(duplicateWords("Zoë-Anne"), (std::vector<std::string>{"zoe", "anne"}));
}

TEST(DuplicateText, AuthorsMayMatch) {
    struct Case {
        const char *a, *b;
        bool match;
    };
    // A blank name on either side matches, since it can't rule anything out. Words must be equal
    // as a whole, so "Ann" does not match "Anne" by its beginning.
    const Case cases[] = {
        {"Roald Dahl", "ROALD DAHL", true},
        {"J.R.R. Tolkien", "Tolkien, J. R. R.", true},  // a shared word
        {"Zoë Ünger", "Unger", true},
        {"", "Anyone", true},
        {"Someone", "  ", true},
        {"Louis Sachar", "Sam Smith", false},
        {"Ann", "Anne", false},
    };
    for (const auto& c : cases) EXPECT_EQ(authorsMayMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(DuplicateJson, GroupsRoundTrip) {
    DuplicateGroup group{
        .id = "students:ada\x1flovelace",
        .target = BulkTarget::students,
        .reason = "Same name",
        .members = {{.id = 1, .title = "Ada Lovelace", .detail = "S1 · Year 7", .loanCount = 2},
                    {.id = 2, .title = "Ada Lovelace", .loansOut = 1, .loanCount = 1, .hasLeft = true}}};
    Json j = group.toJson();
    EXPECT_EQ(j["target"], "students");
    // Texts and numbers left at their defaults are still written: this member has no detail or
    // ISBN, yet both keys appear as empty strings.
    EXPECT_EQ(j["members"][1], parseJson(R"({"id": 2, "title": "Ada Lovelace", "detail": "", "isbn": "",
        "loansOut": 1, "loanCount": 1, "hasLeft": true})"));
    EXPECT_EQ(DuplicateGroup::fromJson(j), group);
    // An unknown target throws instead of falling back to a default; the capital letter is enough
    // to make it unknown.
    j["target"] = "Books";
    EXPECT_THROW(DuplicateGroup::fromJson(j), DecodingError);
}
