// The students pages on the server's own router, staff logins off.

#include <gtest/gtest.h>

#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vvtest;

TEST(StudentPages, WithLoginsOffAnyoneDeletesAStudent) {
    PageSite site;
    int64_t id = addStudent(site.store(), "A1", "Ada", "Lovelace");
    auto answer = site.post("/students/" + std::to_string(id) + "/delete", "");
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(headerValue(answer, "Location"), "/students");
    EXPECT_FALSE(site.store().student(id));
    EXPECT_EQ(shown(site.page("/students")).flash, "Deleted a student");
    // Nobody signed in: the activity log records staff members only.
    EXPECT_TRUE(site.store().recentActivity(-1).empty());
}
