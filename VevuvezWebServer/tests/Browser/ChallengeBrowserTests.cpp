// The reading-challenge settings page in Debian's Chromium, checked by axe-core, against the real
// VevuvezWeb and a fake challenge service whose texts are hostile: run by tools/browser-tests.sh.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Reading/FakeChallengeService.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez;
using namespace vvtest;

// Saves a library that has already joined challenge 7, then starts the web program on it with a
// fake challenge service as its source of texts. The service's titles, details, a date and a
// school name carry markup that would set window.hit if a page ran it. A Node script opens the
// pages and receives the same string to look for. At the end the service's call log must show that
// the board of challenge 7 was requested.
TEST(BrowserChallenges, TheServicesTextsShowAsTextWithoutConsoleErrors) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    const std::string hostile = "<script>window.hit=1</script>\"><img src=x onerror=\"window.hit=2\">";
    TempFolder folder;
    auto file = folder.path / "Library.sqlite";
    auto key = LibraryKey::random();
    {
        // The inner scope closes this store before the program opens the file, so the settings and
        // the joined challenge are already saved when it starts.
        LibraryStore store(file.string(), key.bytes);
        store.setOnboardingDone();
        store.updateSettings([](LibrarySettings& s) {
            s.challengesOn = true;
            s.schoolName = "Hillside";
        });
        store.setChallengeJoined(7, true);
    }
    vevuvez::testing::FakeChallengeService service;
    // Challenge 7 runs from 2020 to 2099, so it counts as current on an ordinary test date.
    // Challenge 8 covers the odd values: empty details, a goal of 2.5 and a start that is no date
    // and carries the markup.
    service.setChallenges(Json::array({{{"id", 7},
                                        {"title", "Title " + hostile},
                                        {"details", "Details " + hostile},
                                        {"metric", "books"},
                                        {"goal", 12},
                                        {"starts", "2020-01-01"},
                                        {"ends", "2099-12-31"},
                                        {"schools", 2},
                                        {"completed", 0}},
                                       {{"id", 8},
                                        {"title", "Later"},
                                        {"details", ""},
                                        {"metric", "pages"},
                                        {"goal", 2.5},
                                        {"starts", "soon " + hostile},
                                        {"ends", "2099-12-31"},
                                        {"schools", 1},
                                        {"completed", 0}}}));
    // The markup sits in the other school's name, while the row marked "you" repeats the school
    // name saved in the settings. Scores 3.5 and 2 cover a fraction and a whole number.
    service.setBoard(7, Json::array({{{"rank", 1},
                                      {"name", "School " + hostile},
                                      {"score", 3.5},
                                      {"students", 20},
                                      {"completed", true},
                                      {"you", false}},
                                     {{"rank", 2},
                                      {"name", "Hillside"},
                                      {"score", 2},
                                      {"students", 30},
                                      {"completed", false},
                                      {"you", true}}}));
    ServingWeb web(ProgramRun{.environment = {{"VEVUVEZ_DB", file.string()},
                                              {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                              {"VEVUVEZ_CHALLENGES_URL", service.endpoint()},
                                              {"XDG_DATA_HOME", (folder.path / "home").string()}},
                              .folder = folder.path});

    auto result = runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/challenges.mjs", web.url(), hostile});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    auto calls = service.calls();
    // Without this request the board's texts would never have reached the program, and the
    // script's result would say nothing about them.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "board 7"), calls.end());
}
