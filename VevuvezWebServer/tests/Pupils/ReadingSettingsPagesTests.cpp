// The staff's reading settings page through the server's real router over an encrypted library
// file: the form and its save, class goals, the family-link actions and the book of the week.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Pupils/ReadingSettingsPage.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// Two hostile texts for names and titles: the first would run as an element in running text, the
// second closes a quoted attribute and its tag. The tests look for the escaped form and for the
// absence of the raw one.
const char* const script = "<script>alert(1)</script>";
const char* const breakout = "\"><img onerror=alert(2)>";

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The text of one select element, from its opening tag to its end.
std::string selectNamed(const std::string& page, const std::string& name) {
    // The piece starts at the name attribute and stops before the closing tag. It is empty when
    // the name is not on the page, and runs to the end of the page when no closing tag follows.
    auto start = page.find("name=\"" + name + "\"");
    if (start == std::string::npos) return "";
    return page.substr(start, page.find("</select>", start) - start);
}

std::vector<std::string> optionValues(const std::string& select) {
    std::vector<std::string> values;
    // Matches only options whose first attribute is value, and captures what stands between the
    // quotes. The iterator refers to this regex, so it has to be a named object that outlives the
    // loop.
    std::regex option("<option value=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(select.begin(), select.end(), option); it != std::sregex_iterator(); ++it) {
        values.push_back((*it)[1].str());
    }
    return values;
}

// Only these three are set; the id, subject and class flag keep the type's own defaults. Tests
// compare that id after a save to tell a kept board from a new one.
CustomLeaderboard board(const std::string& name, LeaderboardMeasure measure, LeaderboardPeriod period) {
    CustomLeaderboard b;
    b.name = name;
    b.measure = measure;
    b.period = period;
    return b;
}

// A page site with shortcuts for this page. Boards are written and read through the library's
// settings, past the form, so a test can prepare a list and check what a posted form made of it.
struct ReadingSettings : PageSite {
    std::string location(const RawResponse& r) { return headerValue(r, "Location"); }
    // Posts the reading section with these fields after the form token and the section.
    RawResponse save(const std::string& fields) { return post("/settings/save", "section=reading&" + fields); }
    std::vector<CustomLeaderboard> boards() { return customLeaderboards(store().settings()); }
    void setBoards(const std::vector<CustomLeaderboard>& list) {
        store().updateSettings([&](LibrarySettings& s) { setCustomLeaderboards(s, list); });
    }
};

}  // namespace

// The form must send values the save can read back whatever language the page is in, so the values
// stay English while the labels are translated.
TEST(ReadingSettingsPage, ChoicesSendTheirEnglishValuesAndMarkTheCurrentOneInAnyLanguage) {
    TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write("Resources/Localization/de.json",
                 R"({"strings": {"Chosen by staff": "Vom Personal gewählt", "Pages read": "Gelesene Seiten"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    // The translator's language is shared by the whole process. A destructor puts English back
    // even when an assertion leaves the test early, and as it is declared before the site, it runs
    // after the site is gone.
    struct BackToEnglish {
        ~BackToEnglish() { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }
    } restore;

    ReadingSettings site;
    site.store().updateSettings([](LibrarySettings& s) {
        s.language = "de";
        s.bookOfTheWeek = BookOfTheWeekMode::chosen;
        s.leaderboard = LeaderboardMode::form;
        s.leaderboardMeasure = LeaderboardMeasure::pages;
        s.leaderboardPeriod = LeaderboardPeriod::year;
    });
    // Storing "de" in the settings is not enough here: the app is told to take the language up
    // before the page is asked for.
    site.app.applyLanguage();
    std::string page = site.page("/settings/reading");

    struct Case {
        std::string name;
        std::vector<std::string> values;
        std::string selected;
    };
    // The four stored settings are all different from the first option of their list, so a page
    // that just marked the first one would fail.
    const Case cases[] = {
        {"bookOfTheWeek", {"Off", "Chosen by staff", "Most borrowed this week"}, "Chosen by staff"},
        {"leaderboard", {"Off", "Within each class", "Whole school"}, "Within each class"},
        {"leaderboardMeasure", {"Books read", "Pages read"}, "Pages read"},
        {"leaderboardPeriod", {"This week", "This month", "This school year", "All time"}, "This school year"},
        // The new board's editor shows the new board's choices.
        {"lbNewMeasure", {"Books read", "Pages read"}, "Books read"},
        {"lbNewPeriod", {"This week", "This month", "This school year", "All time"}, "This month"},
    };
    for (const auto& c : cases) {
        std::string select = selectNamed(page, c.name);
        EXPECT_EQ(optionValues(select), c.values) << c.name;
        // Exactly one option may be marked; the check after it says which one.
        EXPECT_EQ(count(select, " selected"), 1u) << c.name;
        EXPECT_TRUE(has(select, "value=\"" + c.selected + "\" selected>")) << c.name;
    }
    EXPECT_TRUE(has(page, "<option value=\"Chosen by staff\" selected>Vom Personal gewählt</option>"));
    EXPECT_TRUE(has(page, "<option value=\"Pages read\" selected>Gelesene Seiten</option>"));
}

// The numbers in the field names are positions in the stored list, which is how the save matches
// fields to boards.
TEST(ReadingSettingsPage, TheExtraBoardsEachHaveAnEditorNumberedFromZeroThenTheNewOne) {
    ReadingSettings site;
    std::string none = site.page("/settings/reading");
    EXPECT_TRUE(has(none, "<input type=\"hidden\" name=\"lbCount\" value=\"0\">"));
    EXPECT_EQ(count(none, "<input type=\"hidden\" name=\"lb"), 2u);  // lbCount and lbNewId
    EXPECT_TRUE(has(none, "<strong>Add Leaderboard</strong>"));
    EXPECT_TRUE(has(none, "name=\"lbNewAdd\" value=\"1\"> Add this leaderboard</label>"));

    // The first board carries hostile text in both its name and subject, because one is shown as
    // text and the other inside an attribute.
    auto pages = board(script, LeaderboardMeasure::pages, LeaderboardPeriod::allTime);
    pages.subject = breakout;
    pages.byClass = true;
    // The second board has no name, so its heading is built from its measure and period: "Books
    // read", a middle dot and "This week".
    site.setBoards({pages, board("", LeaderboardMeasure::books, LeaderboardPeriod::week)});
    std::string two = site.page("/settings/reading");
    EXPECT_TRUE(has(two, "<input type=\"hidden\" name=\"lbCount\" value=\"2\">"));
    // The offsets of the id fields are compared below to prove the order on the page: board 0,
    // then board 1, then the new one.
    auto at0 = two.find("name=\"lb0Id\" value=\"" + pages.id + "\"");
    auto at1 = two.find("name=\"lb1Id\"");
    auto atNew = two.find("name=\"lbNewId\"");
    ASSERT_NE(at0, std::string::npos);
    EXPECT_LT(at0, at1);
    EXPECT_LT(at1, atNew);
    EXPECT_FALSE(has(two, "name=\"lb2Id\""));
    EXPECT_TRUE(has(two, "<strong>&lt;script&gt;alert(1)&lt;/script&gt;</strong>"));
    EXPECT_TRUE(has(two, "<strong>Books read \u00b7 This week</strong>"));
    EXPECT_TRUE(has(two, "name=\"lb0Subject\" value=\"&quot;&gt;&lt;img onerror=alert(2)&gt;\""));
    // Only the first board is split by class, so its box is checked and the second one's is not.
    EXPECT_TRUE(has(two, "name=\"lb0Class\" value=\"1\" checked> A board for each class"));
    EXPECT_TRUE(has(two, "name=\"lb1Class\" value=\"1\"> A board for each class"));
    EXPECT_TRUE(has(two, "name=\"lb1Remove\" value=\"1\"> Remove this leaderboard"));
    EXPECT_TRUE(has(selectNamed(two, "lb0Measure"), "value=\"Pages read\" selected"));
    EXPECT_TRUE(has(selectNamed(two, "lb0Period"), "value=\"All time\" selected"));
    // The escaped forms were found above; this rules out a second, unescaped copy anywhere on the
    // page.
    EXPECT_FALSE(has(two, script));
    EXPECT_FALSE(has(two, breakout));
}

TEST(ReadingSettingsPage, GoalsFamilyActionsAndTheChosenBookFollowTheLibrary) {
    ReadingSettings site;
    std::string empty = site.page("/settings/reading");
    EXPECT_TRUE(has(empty, "<p class=\"muted\">No goals yet.</p>"));
    // With family links off the e-mail form is left out, but the form that stops links stays.
    // After the links are turned on below, both are there.
    EXPECT_FALSE(has(empty, "action=\"/settings/reading/familyemail\""));
    EXPECT_TRUE(has(empty, "<form method=\"post\" action=\"/settings/reading/familyreset\">"));
    EXPECT_TRUE(has(empty, "Features one book on the student window."));
    EXPECT_TRUE(has(empty, "<title>Reading"));
    // The add-goal form starts today and ends in 60 days.
    const Date now = Date::now();
    EXPECT_TRUE(has(empty, "name=\"startsAt\" value=\"" + HolidayPeriod::dayKey(Calendar::current().day(now)) + "\""));
    EXPECT_TRUE(has(empty, "name=\"endsAt\" value=\"" +
                               HolidayPeriod::dayKey(Calendar::current().day(now.adding(60.0 * 86400))) + "\""));

    // The student's class is 5B while the class goal below says 5b: the book has to count for it
    // all the same.
    int64_t pupil = addStudent(site.store(), "G1", "Gia", "Goal", "5B");
    int64_t book = addBook(site.store(), "B1", script);
    // Borrowed a day ago and returned an hour ago, which falls inside the seven days both goals
    // cover. That single return makes the 1 in "1 / 20" and "1 / 3".
    site.store().checkOut(book, pupil, {}, now.adding(-86400.0));
    site.store().checkIn(book, false, now.adding(-3600.0));
    // This goal has no group, and the page labels such a goal "Whole school". Its name is hostile
    // text, to be escaped in the heading.
    ReadingGoal school{.name = breakout, .target = 20, .startsAt = now.adding(-7 * 86400.0), .endsAt = now};
    ReadingGoal fiveB{.name = "Class goal", .target = 3, .group = "5b", .startsAt = school.startsAt, .endsAt = now};
    int64_t schoolID = site.store().saveReadingGoal(school).id;
    site.store().saveReadingGoal(fiveB);
    site.store().chooseBookOfTheWeek(book);
    site.store().updateSettings([](LibrarySettings& s) {
        s.familyLinks = true;
        s.bookOfTheWeek = BookOfTheWeekMode::off;  // the chosen title is named whatever the mode
    });

    std::string page = site.page("/settings/reading");
    EXPECT_TRUE(has(page,
                    "<strong>&quot;&gt;&lt;img onerror=alert(2)&gt;</strong><div class=\"muted\">Whole school "
                    "\u00b7 "));
    EXPECT_TRUE(has(page, "<strong>Class goal</strong><div class=\"muted\">5b \u00b7 "));
    EXPECT_TRUE(has(page, "<td>1 / 20</td>"));
    EXPECT_TRUE(has(page, "<td>1 / 3</td>"));
    EXPECT_TRUE(has(page, "action=\"/settings/reading/goal/" + std::to_string(schoolID) + "/delete\">"));
    EXPECT_TRUE(has(page, "Chosen by staff: &lt;script&gt;alert(1)&lt;/script&gt;. Choose another from a book"));
    EXPECT_TRUE(
        has(page, "<form method=\"post\" action=\"/settings/reading/familyemail\" style=\"margin-bottom:10px\">"));
    EXPECT_TRUE(has(page, "action=\"/settings/reading/familyreset\">"));
    EXPECT_FALSE(has(page, script));
    EXPECT_FALSE(has(page, breakout));
}

// Links are made only from the address parents use: the note says so, and while family links
// are on without one the field says it is needed.
TEST(ReadingSettingsPage, TheParentsAddressIsSaidToBeNeededWhileFamilyLinksAreOn) {
    ReadingSettings site;
    const std::string warning =
        "<p class=\"field-warning\" id=\"familyBaseURL-needed\">Family links are on: type the "
        "web address parents use, or no family can be sent its link.</p>";
    const std::string marked = "aria-invalid=\"true\" aria-describedby=\"familyBaseURL-needed\"";
    struct Case {
        bool links;
        std::string address;
        bool needed;
    };
    // The warning is needed only when links are on and the address is blank, and two spaces count
    // as blank. The other two rows make sure it stays away when links are off or an address is
    // there.
    for (const Case& c : {Case{false, "", false}, Case{true, "", true}, Case{true, "  ", true},
                          Case{true, "https://lib.example", false}}) {
        site.store().updateSettings([&](LibrarySettings& s) {
            s.familyLinks = c.links;
            s.familyBaseURL = c.address;
        });
        std::string page = site.page("/settings/reading");
        EXPECT_TRUE(has(page,
                        "Family links are made only from it: while it is empty, no link can be made or emailed "
                        "to parents."));
        EXPECT_FALSE(has(page, "the address you are on now"));
        // Comparing with the expected flag checks both directions: the warning must be present
        // when needed and absent when not. The field's own marking has to go along with it, since
        // it points to the warning by its id.
        EXPECT_EQ(has(page, warning), c.needed) << c.links << " " << c.address;
        EXPECT_EQ(has(page, marked), c.needed) << c.links << " " << c.address;
    }
}

// Each row posts a form over a stored list and compares the names that remain. Boards are matched
// by position, lbCount says how many the form carried, and those beyond it are removed.
TEST(ReadingSettingsSave, TheReadingSectionAsATable) {
    const auto first = board("First", LeaderboardMeasure::pages, LeaderboardPeriod::year);
    const auto second = board("Second", LeaderboardMeasure::books, LeaderboardPeriod::week);
    const auto third = board("Third", LeaderboardMeasure::pages, LeaderboardPeriod::allTime);
    // The form of a new board's id: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
    const std::regex newID("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

    struct Case {
        std::string what;
        std::vector<CustomLeaderboard> stored;
        std::string fields;
        // The boards after the save by name, new ones as "+" and their name.
        std::vector<std::string> names;
        std::string refusal = "";  // the form's answer when it is refused, and nothing saved
    };
    // Positions are those before any removal: with three boards and lb1Remove=1, lb2Name still
    // belongs to the third, leaving First and Third with Fresh after them. A count above the list,
    // such as 9 over one board, adds nothing. A missing count acts as zero, but "1x" is refused
    // and the list stays whole. Only "1" ticks a box, so lbNewAdd=on adds no board.
    const Case cases[] = {
        {"no lbCount removes every board", {first, second}, "", {}},
        {"no lbCount with an add keeps only the new one", {first}, "lbNewAdd=1&lbNewName=Fresh", {"+Fresh"}},
        {"lbCount 2 drops the third",
         {first, second, third},
         "lbCount=2&lb0Name=First&lb1Name=Second",
         {"First", "Second"}},
        {"an unreadable lbCount is refused", {first}, "lbCount=1x", {"First"}, "More leaderboards needs a number."},
        {"lbCount past the list reads what is stored", {first}, "lbCount=9&lb0Name=First", {"First"}},
        {"a removal and an add: the new board after the kept ones",
         {first, second, third},
         "lbCount=3&lb0Name=First&lb1Remove=1&lb2Name=Third&lbNewAdd=1&lbNewName=Fresh",
         {"First", "Third", "+Fresh"}},
        {"the new board unticked is not added", {}, "lbCount=0&lbNewAdd=on&lbNewName=Fresh", {}},
    };
    for (const auto& c : cases) {
        // A new site for every row, so that no boards or messages carry over from the one before.
        ReadingSettings site;
        site.setBoards(c.stored);
        auto res = site.save(c.fields);
        // A refused form comes back as a page with status 200 and its message, while a successful
        // save redirects and leaves a flash.
        if (!c.refusal.empty()) {
            EXPECT_EQ(res.status, 200) << c.what;
            EXPECT_TRUE(has(res.body, c.refusal)) << c.what;
        } else {
            EXPECT_EQ(res.status, 303) << c.what;
            EXPECT_EQ(site.location(res), "/settings/reading") << c.what;
            EXPECT_EQ(site.flash(), (Flash{"Saved.", false})) << c.what;
        }
        std::vector<std::string> names;
        for (const auto& b : site.boards()) {
            // A board is a kept one if its id was in the list before the save. Anything else must
            // have a well-formed new id and is marked with a plus, so a board that was replaced by
            // one of the same name would be noticed.
            bool stored = std::any_of(c.stored.begin(), c.stored.end(), [&](auto& s) { return s.id == b.id; });
            if (!stored) {
                EXPECT_TRUE(std::regex_match(b.id, newID)) << c.what << ": " << b.id;
            }
            names.push_back(std::string(stored ? "" : "+") + b.name);
        }
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(ReadingSettingsSave, BoardsAreEditedInPlaceAndChoicesOnlyTakeTheirExactValues) {
    ReadingSettings site;
    const auto kept = board("Old name", LeaderboardMeasure::pages, LeaderboardPeriod::year);
    site.setBoards({kept});
    // The starting values are chosen so that each outcome shows: a choice that is not understood
    // must stay at the value set here, and a box that is not ticked must turn a true setting off.
    site.store().updateSettings([](LibrarySettings& s) {
        s.bookOfTheWeek = BookOfTheWeekMode::popular;
        s.leaderboard = LeaderboardMode::school;
        s.leaderboardMeasure = LeaderboardMeasure::pages;
        s.leaderboardPeriod = LeaderboardPeriod::week;
        s.readingJourney = true;
        s.bookRatings = true;
    });
    // One form mixes good and bad values. The address has encoded spaces and a line break around
    // it, the book of the week is sent as its German label, and board 0 claims a forged id.
    site.save(
        "readingJourney=on&bookRatings=1&studentRequests=true&familyLinks=1&limitByReadingLevel=1"
        "&familyBaseURL=%20%20https%3A%2F%2Flib.example%2F%20%0A"
        "&bookOfTheWeek=Vom%20Personal%20gew%C3%A4hlt&leaderboard=Off&leaderboardMeasure=books"
        "&leaderboardPeriod=All%20time"
        "&lbCount=1&lb0Id=FORGED&lb0Name=%20New%20name%20&lb0Subject=%20Space%20&lb0Measure=Books%20read"
        "&lb0Period=this%20week&lb0Class=1"
        "&lbNewAdd=1&lbNewName=&lbNewMeasure=Seiten&lbNewPeriod=Forever&lbNewClass=yes");
    LibrarySettings s = site.store().settings();
    // Boxes count as ticked only for "1": "on" here and "true" for the student requests both end
    // as false.
    EXPECT_FALSE(s.readingJourney);  // "on" is no tick
    EXPECT_TRUE(s.bookRatings);
    EXPECT_FALSE(s.studentRequests);
    EXPECT_TRUE(s.familyLinks);
    EXPECT_TRUE(s.limitByReadingLevel);
    // White space at both ends is removed, the line break included, but the closing slash is kept.
    EXPECT_EQ(s.familyBaseURL, "https://lib.example/");
    // The translated label is not one of the accepted values, so the stored mode is left alone.
    EXPECT_EQ(s.bookOfTheWeek, BookOfTheWeekMode::popular);
    EXPECT_EQ(s.leaderboard, LeaderboardMode::off);
    EXPECT_EQ(s.leaderboardMeasure, LeaderboardMeasure::pages);  // "books" is no raw value
    EXPECT_EQ(s.leaderboardPeriod, LeaderboardPeriod::allTime);

    auto boards = customLeaderboards(s);
    ASSERT_EQ(boards.size(), 2u);
    // The posted id is ignored: the board is found by its position and keeps the id it had.
    EXPECT_EQ(boards[0].id, kept.id);
    EXPECT_EQ(boards[0].name, "New name");
    EXPECT_EQ(boards[0].subject, "Space");
    EXPECT_EQ(boards[0].measure, LeaderboardMeasure::books);
    EXPECT_EQ(boards[0].period, LeaderboardPeriod::year);  // "this week" is not "This week"
    EXPECT_TRUE(boards[0].byClass);
    // A new board has no earlier value to fall back on, so the unreadable measure and period
    // become its defaults, books and month, the same that the empty editor shows.
    EXPECT_EQ(boards[1].measure, LeaderboardMeasure::books);
    EXPECT_EQ(boards[1].period, LeaderboardPeriod::month);
    EXPECT_FALSE(boards[1].byClass);
    EXPECT_EQ(boards[1].name, "");

    // Two adds make two boards with ids of their own.
    site.save("lbCount=1&lb0Name=New%20name&lbNewAdd=1");
    // The save above sent lbCount=1 over two boards, so the second was dropped and a new one took
    // its place. This one keeps both and adds another, which makes three.
    site.save("lbCount=2&lb0Name=New%20name&lb1Name=&lbNewAdd=1");
    auto three = site.boards();
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NE(three[1].id, three[2].id);
    EXPECT_NE(three[1].id, kept.id);
}

// Goals added here are read back from the store, since the redirect and the message are the same
// whatever dates and target the form was understood to mean.
TEST(ReadingGoals, AddedFromTheFormWithItsDatesAndTargetRead) {
    ReadingSettings site;
    const Calendar calendar = Calendar::current();
    // Posts a goal that should be accepted and returns it as stored. The list is sorted by id
    // first, so the last one is the newest without relying on the store's own order.
    auto added = [&](const std::string& fields) {
        auto res = site.post("/settings/reading/goal", fields);
        EXPECT_EQ(res.status, 303) << fields;
        EXPECT_EQ(site.location(res), "/settings/reading") << fields;
        EXPECT_EQ(site.flash(), (Flash{"Saved.", false})) << fields;
        auto goals = site.store().readingGoals(true);
        std::sort(goals.begin(), goals.end(), [](auto& a, auto& b) { return a.goal.id < b.goal.id; });
        return goals.back().goal;
    };

    // The start cannot be known exactly when the form leaves it blank, so it is held between the
    // time before the post and the time after it.
    const Date before = Date::now();
    ReadingGoal open = added("name=Open&target=abc&group=&startsAt=&endsAt=");
    EXPECT_GE(open.startsAt.databaseValue(), before.databaseValue());
    EXPECT_LE(open.startsAt.databaseValue(), Date::now().databaseValue());
    // Thirty days are 2,592,000 seconds, and 86,399 more reach the last second of a day counted
    // from its start. The sum is the span given to a goal without an end.
    EXPECT_EQ(open.endsAt.databaseValue() - open.startsAt.databaseValue(), 2'592'000 + 86'399);
    EXPECT_EQ(open.target, 100);
    EXPECT_EQ(open.group, "");

    // The end date has a month of one digit and is still read, and the spaces around the group are
    // removed.
    ReadingGoal dated = added("name=Spring&target=0&group=%205B%20&startsAt=2026-03-02&endsAt=2026-3-31");
    auto first = Calendar::dayNumber(2026, 3, 2), last = Calendar::dayNumber(2026, 3, 31);
    EXPECT_EQ(dated.startsAt, calendar.startOfDay(*first));
    // The end day is counted in full: the goal ends 86,399 seconds after that day starts, not at
    // its first moment.
    EXPECT_EQ(dated.endsAt, calendar.startOfDay(*last).adding(86'399));
    EXPECT_EQ(dated.target, 1);  // the store raises what the form passed on as 0
    EXPECT_EQ(dated.group, "5B");

    // A start with no end: the end follows the start by 30 days.
    ReadingGoal startOnly = added("name=Summer&target=12&startsAt=2026-07-01&endsAt=2026-02-30");
    // The 30th of February does not exist, so the end is treated as not given. From 1 July the
    // thirty days lead to 31 July, and the goal runs to the end of that day.
    EXPECT_EQ(startOnly.endsAt, calendar.startOfDay(*Calendar::dayNumber(2026, 7, 1)).adding(2'592'000 + 86'399));
    EXPECT_EQ(startOnly.target, 12);

    // A blank name is the store's refusal, shown as an error over the form as typed, and nothing
    // is added.
    auto blank = site.post("/settings/reading/goal", "name=%20&target=5&group=5B");
    EXPECT_EQ(blank.status, 200);
    EXPECT_TRUE(has(blank.body, "<div class=\"flash error\"")) << blank.body;
    EXPECT_TRUE(has(blank.body, "name=\"group\" value=\"5B\"")) << blank.body;
    // Still the three goals added above; the blank name made no fourth.
    EXPECT_EQ(site.store().readingGoals(true).size(), 3u);

    // An end before the start is refused; one on the start day is a one-day goal.
    auto backwards =
        site.post("/settings/reading/goal", "name=Backwards&target=5&startsAt=2026-03-02&endsAt=2026-03-01");
    // The message has an apostrophe, so it is escaped here in the same way as on the page before
    // the two are compared.
    EXPECT_TRUE(
        has(backwards.body, htmlEscape("A goal can't end before it starts: choose an end date on or after the start.")))
        << backwards.body;
    EXPECT_TRUE(has(backwards.body, "name=\"endsAt\" value=\"2026-03-01\"")) << backwards.body;
    EXPECT_EQ(site.store().readingGoals(true).size(), 3u);
    // The same day for both is the smallest range allowed: it runs from the start of that day to
    // its last second.
    ReadingGoal oneDay = added("name=Day&target=5&startsAt=2026-03-02&endsAt=2026-03-02");
    EXPECT_EQ(oneDay.endsAt, calendar.startOfDay(*first).adding(86'399));
}

// A year no library has is refused in the form's words, and the form comes back as typed.
TEST(ReadingGoals, ADateOutsideTheYearsALibraryCanHaveComesBackAsTyped) {
    ReadingSettings site;
    struct Case {
        const char *starts, *ends, *says;
    };
    // One row breaks the upper limit with its end and the other the lower limit with its start, by
    // a single day. The message names the field at fault, From or To.
    for (const auto& c : {Case{"2026-03-02", "5828963-12-20", "To must be a date from 1900 to 2200."},
                          Case{"1899-12-31", "2026-03-01", "From must be a date from 1900 to 2200."}}) {
        SCOPED_TRACE(c.ends);
        auto refused =
            site.post("/settings/reading/goal",
                      "name=Forever&target=7&group=5B&startsAt=" + std::string(c.starts) + "&endsAt=" + c.ends);
        EXPECT_EQ(refused.status, 200);
        EXPECT_TRUE(has(refused.body, "<div class=\"flash error\"")) << refused.body;
        EXPECT_TRUE(has(refused.body, c.says)) << refused.body;
        // Every field has to return as it was typed, the refused date among them, so that the user
        // can correct it without filling in the form again.
        for (const std::string& field : std::vector<std::string>{
                 "name=\"name\" value=\"Forever\"", "name=\"target\" value=\"7\"", "name=\"group\" value=\"5B\"",
                 "name=\"startsAt\" value=\"" + std::string(c.starts),
                 "name=\"endsAt\" value=\"" + std::string(c.ends)})
            EXPECT_TRUE(has(refused.body, field)) << field;
    }
    // Checked once after both rows, as neither may have added a goal.
    EXPECT_TRUE(site.store().readingGoals(true).empty());
}

TEST(ReadingGoals, DeletedByIdAndABadIdGoesHome) {
    ReadingSettings site;
    int64_t id =
        site.store().saveReadingGoal({.name = "Gone", .target = 5, .startsAt = Date::now(), .endsAt = Date::now()}).id;
    // The whole text must be a number: "1x" is not taken as 1, and an encoded space is not taken
    // as a missing id.
    for (const std::string bad : {"abc", "1x", "%20"}) {
        auto res = site.post("/settings/reading/goal/" + bad + "/delete", "");
        EXPECT_EQ(res.status, 303) << bad;
        EXPECT_EQ(site.location(res), "/") << bad;
    }
    // A readable id that belongs to no goal is answered like a normal deletion and removes
    // nothing.
    auto unknown = site.post("/settings/reading/goal/987654/delete", "");
    EXPECT_EQ(site.location(unknown), "/settings/reading");
    EXPECT_EQ(site.store().readingGoals(true).size(), 1u);
    auto res = site.post("/settings/reading/goal/" + std::to_string(id) + "/delete", "");
    EXPECT_EQ(site.location(res), "/settings/reading");
    // Unlike adding, deleting leaves no message.
    EXPECT_FALSE(site.flash());
    EXPECT_TRUE(site.store().readingGoals(true).empty());
}

TEST(FamilyLinkActions, TheMessageCountsWhatWasQueuedAndWhoHasNoAddress) {
    struct Case {
        int64_t queued, noAddress;
        const char* message;
    };
    // The rows cover none, one and several for both counts. Each noun and verb follows its own
    // number, and the sentence about missing addresses appears only when that number is above
    // zero.
    const Case cases[] = {
        {0, 0, "No emails were lined up."},
        {1, 0, "1 email is ready to send under Reminders."},
        {5, 2, "5 emails are ready to send under Reminders. 2 students have no parent email."},
        {0, 1, "No emails were lined up. 1 student has no parent email."},
    };
    for (const auto& c : cases) EXPECT_EQ(familyLinkMessage(c.queued, c.noAddress), c.message) << c.message;
}

// The same site goes through the whole life of the links: nothing to send, refused for want of an
// address, queued, opened, and stopped.
TEST(FamilyLinkActions, EveryFamilyIsQueuedFromTheLibrarysAddressAndStoppingKillsOldLinks) {
    ReadingSettings site;
    site.store().updateSettings([](LibrarySettings& s) { s.familyLinks = true; });
    // Nobody to e-mail and nobody missing.
    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = "https://lib.example"; });
    // There are no students yet, so both counts are zero and the message is not an error.
    site.post("/settings/reading/familyemail", "");
    EXPECT_EQ(site.flash(), (Flash{"No emails were lined up.", false}));

    std::vector<int64_t> withAddress;
    // Seven students, of whom the first five have a parent's address. That gives the 5 e-mails and
    // the 2 students without one in the message further down.
    for (int i = 0; i < 7; ++i) {
        Student s;
        s.admissionNumber = "F" + std::to_string(i);
        s.firstName = "Kid" + std::to_string(i);
        s.lastName = "Family";
        if (i < 5) s.parentEmail = "parent" + std::to_string(i) + "@example.org";
        int64_t id = site.store().saveStudent(s).id;
        if (i < 5) withAddress.push_back(id);
    }
    // Without the library's address nothing is queued, whatever Host the request came with.
    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = ""; });
    // Sent with a Referer that names a host, which must not be used in place of the missing
    // address. The answer is still a redirect to the settings page, with the refusal in the flash.
    auto refused = site.send("POST", "/settings/reading/familyemail", "_csrf=" + site.csrf,
                             "Referer: http://t/settings/reading\r\n");
    EXPECT_EQ(site.location(refused), "/settings/reading");
    auto error = site.flash();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isError);
    EXPECT_TRUE(has(error->text, "The web address parents use")) << error->text;
    EXPECT_TRUE(site.store().queuedFamilyLinks().empty());

    // The address now ends in a slash, and the links must still have a single slash before
    // "family".
    site.store().updateSettings([](LibrarySettings& s) { s.familyBaseURL = "https://lib.example/"; });
    auto queued = site.post("/settings/reading/familyemail", "");
    EXPECT_EQ(site.location(queued), "/settings/reading");
    EXPECT_EQ(site.flash(),
              (Flash{"5 emails are ready to send under Reminders. 2 students have no parent email.", false}));
    auto queue = site.store().queuedFamilyLinks();
    ASSERT_EQ(queue.size(), 5u);
    const std::string link = queue[0].url;
    ASSERT_EQ(link.rfind("https://lib.example/family/", 0), 0u) << link;
    // The part before the path is cut off so that the link can be opened on the test site. The
    // address is measured without its closing slash, so the path keeps its leading one.
    const std::string path = link.substr(std::string("https://lib.example").size());
    EXPECT_TRUE(has(site.page(path), "Kid")) << path;

    auto stopped = site.post("/settings/reading/familyreset", "");
    EXPECT_EQ(site.location(stopped), "/settings/reading");
    EXPECT_EQ(site.flash(), (Flash{"Every family link has been stopped.", false}));
    // The very path that showed the student's page a moment ago now gives the notice, so it was
    // the reset that ended it.
    EXPECT_TRUE(has(site.page(path), "This link doesn&#39;t work any more."));
}

TEST(BookOfTheWeekAction, OnlyThePostedFormClearsTheChoice) {
    ReadingSettings site;
    int64_t book = addBook(site.store(), "W1", "Week Book");
    const std::string action = "/books/" + std::to_string(book) + "/botw";

    // The clear field is in the address here and not in the posted form, so it is ignored and the
    // book is chosen. Choosing also sets the mode to chosen.
    auto chosen = site.post(action + "?clear=1", "");
    EXPECT_EQ(site.location(chosen), "/books/" + std::to_string(book));
    EXPECT_EQ(site.flash(), (Flash{"This is now the Book of the Week.", false}));
    ASSERT_TRUE(site.store().chosenBookOfTheWeek());
    EXPECT_EQ(site.store().settings().bookOfTheWeek, BookOfTheWeekMode::chosen);

    // Any value other than "1" does not clear; this post simply chooses the same book again.
    site.post(action, "clear=yes");
    EXPECT_TRUE(site.store().chosenBookOfTheWeek());
    EXPECT_EQ(site.flash(), (Flash{"This is now the Book of the Week.", false}));

    auto cleared = site.post(action, "clear=1");
    EXPECT_EQ(site.location(cleared), "/books/" + std::to_string(book));
    EXPECT_EQ(site.flash(), (Flash{"Saved.", false}));
    EXPECT_FALSE(site.store().chosenBookOfTheWeek());
    // Clearing takes away the book but not the mode, so the library is left in chosen mode with no
    // book chosen.
    EXPECT_EQ(site.store().settings().bookOfTheWeek, BookOfTheWeekMode::chosen);

    for (const std::string bad : {"abc", "1.5"}) {
        auto res = site.post("/books/" + bad + "/botw", "");
        EXPECT_EQ(res.status, 303) << bad;
        EXPECT_EQ(site.location(res), "/books") << bad;
    }
    // An unknown book is the store's refusal; the choice stays as it was.
    site.post(action, "");
    // The message of the successful choice is read away here, so that the next one read belongs to
    // the unknown book.
    site.flash();
    auto unknown = site.post("/books/987654/botw", "");
    // The refusal is a redirect as well; only the error flag on the message sets it apart from a
    // success.
    EXPECT_EQ(unknown.status, 303);
    auto error = site.flash();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isError);
    EXPECT_EQ(site.store().chosenBookOfTheWeek()->id, book);
}
