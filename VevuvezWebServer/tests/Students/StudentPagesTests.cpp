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

// The list stops at 300 and says how many match, and how to find the others.
TEST(StudentPages, AListCutAtItsLimitSaysHowManyOfHowMany) {
    PageSite site;
    for (int i = 0; i < 302; ++i)
        addStudent(site.store(), "P" + std::to_string(i), "Pupil", "Number " + std::to_string(i));
    addStudent(site.store(), "D1", "Dai", "Davies");
    const std::string note =
        "<p class=\"muted list-limit\" role=\"status\">303 students match; the first 300 are "
        "shown. Search by name, student ID, year group or form to find the others.</p>";
    auto all = site.page("/students");
    EXPECT_TRUE(all.find(note) != std::string::npos) << all.substr(all.size() - 800);
    size_t rows = 0;
    for (size_t at = all.find("<tr><td><a href=\"/students/"); at != std::string::npos;
         at = all.find("<tr><td><a href=\"/students/", at + 1))
        ++rows;
    EXPECT_EQ(rows, 300u);
    // A search the list holds whole says nothing more.
    auto some = site.page("/students?q=Davies");
    EXPECT_EQ(some.find("list-limit"), std::string::npos);
    EXPECT_NE(some.find("Dai Davies"), std::string::npos);
    auto many = site.page("/students?q=Number");
    EXPECT_NE(many.find("302 students match; the first 300 are shown."), std::string::npos);
}
