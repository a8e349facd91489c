// The "Student Home" page against the real VevuvezWeb on a loopback port over an encrypted
// library file, in the London time zone, sent by curl with a cookie jar as a browser would.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/CurlBrowser.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string isoDay(int64_t day) {
    auto civil = Calendar::civilDate(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(civil.year), int(civil.month), int(civil.day));
    return text;
}

// The item's row on the page, from its title to the end of the row.
std::string row(const std::string& page, const std::string& title) {
    auto at = page.find("<strong>" + title + "</strong>");
    if (at == std::string::npos) return "";
    return page.substr(at, page.find("</tr>", at) - at);
}

}  // namespace

TEST(HomeProgram, NewsStopsShowingAtTheEndOfTheChosenLocalDay) {
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.addStaff("head", "Head Librarian", "correct horse", StaffRole::admin);
        store.updateSettings([](LibrarySettings& s) { s.autoReadingLists = "loved"; });
    }
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"TZ", "Europe/London"},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});
    CurlBrowser head(web.url(), folder.path / "head.txt");
    head.get("/login");
    ASSERT_EQ(head.post("/login", {{"username", "head"}, {"password", "correct horse"}}).location, "/");
    head.get("/settings/home");

    Calendar london("Europe/London");
    int64_t today = london.day(Date::now());
    struct Case {
        std::string title, expires;
        std::optional<double> stored;  // seconds since 1970
        std::string until;             // the "Until" part of the row; empty for none
        bool expired;
    };
    const Case cases[] = {
        // Days far ahead, so none has ended whenever the test runs; their times are Python's
        // zoneinfo's for Europe/London.
        {"Spring", "2099-03-29", 4078512000, "Until 30 Mar 2099", false},  // the clocks go forward
        {"Autumn", "2099-10-25", 4096652400, "Until 25 Oct 2099", false},  // and back: still 86,400 s
        {"Summer", "2099-07-01", 4086630000, "Until 2 Jul 2099", false},
        {"Today", isoDay(today), london.startOfDay(today).adding(86'400).secondsSince1970, "Until ", false},
        {"Yesterday", isoDay(today - 1), london.startOfDay(today - 1).adding(86'400).secondsSince1970, "Until ", true},
        {"Empty", "", std::nullopt, "", false},
        {"Month13", "2025-13", std::nullopt, "", false},
        {"Letters", "abc", std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        auto answer = head.post("/settings/home/news", {{"title", c.title}, {"expires", c.expires}});
        EXPECT_EQ(answer.location, "/settings/home") << c.title;
    }
    std::map<std::string, std::optional<Date>> stored;
    {
        LibraryStore beside(file.string(), key.bytes);
        for (const auto& item : beside.news(true)) stored[item.title] = item.expiresAt;
    }
    auto page = head.get("/settings/home").body;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(stored.contains(c.title));
        EXPECT_EQ(stored[c.title].has_value(), c.stored.has_value());
        if (c.stored && stored[c.title]) {
            EXPECT_EQ(stored[c.title]->secondsSince1970, *c.stored);
        }
        std::string shown = row(page, c.title);
        ASSERT_FALSE(shown.empty()) << page;
        EXPECT_EQ(has(shown, "<span class=\"pill warn\">Expired</span>"), c.expired) << shown;
        if (c.until.empty()) {
            EXPECT_FALSE(has(shown, "Until")) << shown;
        } else {
            EXPECT_TRUE(has(shown, " · " + c.until)) << shown;
        }
    }

    // An empty title is refused on the form as typed; a delete says nothing.
    auto blank = head.post("/settings/home/news", {{"title", ""}});
    EXPECT_EQ(shown(blank.body).flash, "Title is required.") << blank.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("/settings/home/news/(\\d+)/delete")));
    EXPECT_EQ(head.post("/settings/home/news/" + std::string(m[1]) + "/delete", {}).location, "/settings/home");
    EXPECT_EQ(head.post("/settings/home/news/none/delete", {}).location, "/settings/home");
    page = head.get("/settings/home").body;
    EXPECT_EQ(shown(page).flash, "");
    LibraryStore beside(file.string(), key.bytes);
    EXPECT_EQ(beside.news(true).size(), std::size(cases) - 1);

    // The shelves through the same program: "on" is no tick.
    head.post("/settings/home/auto", {{"auto-loved", "on"}});
    EXPECT_EQ(beside.settings().autoReadingLists, "");
}
