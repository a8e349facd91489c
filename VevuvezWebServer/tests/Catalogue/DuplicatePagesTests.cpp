// The duplicates pages with staff logins off, through the server's real router.

#include <gtest/gtest.h>

#include "VevuvezWebServer/Catalogue/DuplicatePages.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

// Checks that the duplicates page offers merging and carries it out when nobody has signed in, and
// that the lists of ids it is sent are read leniently. The merge is followed from the button to
// the store and the flash.
TEST(DuplicatePages, WithLoginsOffAnyoneMerges) {
    PageSite site;
    int64_t kept = addStudent(site.store(), "A1", "Ada", "Lovelace");
    int64_t other = addStudent(site.store(), "A2", "Ada", "Lovelace");
    std::string page = site.page("/duplicates");
    EXPECT_TRUE(has(page, "Keep This One</button>"));

    auto answer = site.post("/duplicates/merge", "keep=" + std::to_string(kept) + "&remove=" + std::to_string(other));
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(headerValue(answer, "Location"), "/duplicates?target=students");
    EXPECT_FALSE(site.store().student(other));
    EXPECT_TRUE(site.store().student(kept));
    EXPECT_EQ(shown(site.page("/duplicates")).flash, "Merged. Recent changes can split them again.");
}

// A bad piece is dropped on its own and the rest of the list still counts.
TEST(DuplicatePages, IdListsDropEmptyAndNonNumericPieces) {
    struct Case {
        std::string text;
        std::vector<int64_t> ids;
    };
    // 1.5 is dropped whole and not cut to 1, a sign is accepted, and the twenty-digit number is
    // dropped because it doesn't fit in 64 bits.
    const Case cases[] = {
        {"", {}},       {"12,,x,14", {12, 14}}, {",5,", {5}},
        {"1.5,7", {7}}, {"+3,-4", {3, -4}},     {"99999999999999999999,2", {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(vevuvez::web::idList(c.text), c.ids) << c.text;
}
