// The About window through the test window, with the program's own resource folder and with
// folders that lack its files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "Vevuvez/Shell/AboutWindow.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vevuvez::testing;

namespace {

// The layout numbers below follow from this size: the centre is at 250, and content that stops 20
// short of the bottom ends at 620.
constexpr ui::Size windowSize{500, 640};

// Compares whole texts, so a view showing "Version 10.0.2 beta" would not count as "Version
// 10.0.2".
bool shows(const ui::testing::TestWindow& w, const std::string& text) {
    auto texts = w.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST(AboutWindow, TheHeaderAndLicencesAreLaidOutWithTheirNumbers) {
    ui::testing::TestWindow w([] { return ui::AnyView(AboutWindow()); }, windowSize);
    // The band's width is the window less both sides: 500 - 2 * 28 = 444.
    EXPECT_EQ(w.frame("about.band"), (ui::Rect{28, 0, 444, 16}));      // inside the 28-point sides
    // Centred means (500 - 96) / 2 = 202 from the left. The top is the band's 16 plus a gap of 16.
    EXPECT_EQ(w.frame("about.AppIcon"), (ui::Rect{202, 32, 96, 96}));  // 16 apart, centred
    ui::Rect name = w.frame("about.name");
    // The icon's top, its height and one more gap put the name at 144.
    EXPECT_DOUBLE_EQ(name.y, 32 + 96 + 16);
    EXPECT_NEAR(name.x + name.width / 2, 250, 0.5);
    ASSERT_TRUE(w.inspect("about.name"));
    auto title = w.inspect("about.name")->firstOfKind("text");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font.size, 24);
    EXPECT_EQ(title->font.weight, ui::Font::Weight::bold);

    ui::Rect mark = w.frame("about.MadeInBritain"), logo = w.frame("about.OstrinLogo");
    EXPECT_EQ(mark.width, 62);
    EXPECT_EQ(mark.height, 90);
    EXPECT_EQ(logo.width, 90);
    EXPECT_EQ(logo.height, 90);
    // The two pictures and their gap are centred as a group: 62 + 28 + 90 = 180, so they should
    // run from 160 to 340, with their middle at 250.
    EXPECT_DOUBLE_EQ(logo.x - mark.maxX(), 28);
    EXPECT_NEAR((mark.x + logo.maxX()) / 2, 250, 0.5);

    ui::Rect line = w.frame("about.line");
    EXPECT_EQ(line.width, 500);
    EXPECT_EQ(line.height, 1);
    ui::Rect licences = w.frame("about.licences");
    EXPECT_DOUBLE_EQ(licences.x, 20);
    // The licences have narrower sides than the header, 20 instead of 28, so their width is 500 -
    // 2 * 20 = 460.
    EXPECT_DOUBLE_EQ(licences.width, 460);
    EXPECT_DOUBLE_EQ(licences.maxY(), 640 - 20);
    EXPECT_GT(licences.y, line.maxY() + 20) << "the heading sits above the licences";
    ASSERT_TRUE(w.inspect("about.licenceText"));
    auto licenceText = w.inspect("about.licenceText")->firstOfKind("text");
    ASSERT_TRUE(licenceText);
    EXPECT_EQ(licenceText->font.size, 11);
    EXPECT_NE(licenceText->text.find("/usr/share/doc/libsqlcipher1/copyright"), std::string::npos);

    EXPECT_TRUE(shows(w, "Vevuvez For Vavoduv"));
    EXPECT_TRUE(shows(w, "Version 10.0.2"));
    EXPECT_TRUE(shows(w, "Open-source licences"));
    // The year comes from the clock when the test runs, so the expected text moves on with each
    // new year.
    const int64_t year = Calendar::civilDate(Calendar::current().day(Date::now())).year;
    EXPECT_TRUE(shows(w, "Copyright © " + std::to_string(year) + " Ostrin. All rights reserved."));
    ui::Rect website = w.frame("about.website");
    EXPECT_EQ(w.tooltipAt({website.x + website.width / 2, website.y + website.height / 2}),
              "Opens the Ostrin website in your browser.");

    // These pictures are only written out for looking at. No expectation reads them.
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        ui::testing::TestWindow shot([] { return ui::AnyView(AboutWindow()); }, windowSize, scheme);
        shot.writePNG(std::string("about-") + (scheme == ui::ColorScheme::light ? "light" : "dark"));
    }
}

TEST(AboutWindow, MissingPicturesLeaveTheirPlacesOutAndAMissingTextAnEmptyArea) {
    TempFolder folder;
    // The folder is empty, so each picture and the licence text is missing at once. The website
    // address is passed only because the folder is given too.
    ui::testing::TestWindow w([&] { return ui::AnyView(AboutWindow(folder.path, AboutWindow::website)); }, windowSize);
    EXPECT_FALSE(w.find("about.AppIcon"));
    EXPECT_FALSE(w.find("about.MadeInBritain"));
    EXPECT_FALSE(w.find("about.OstrinLogo"));
    EXPECT_EQ(w.frame("about.band"), (ui::Rect{28, 0, 444, 16}));  // inside the 28-point sides
    // With the icon the name stood at 144. Here it stands at 32, so the icon's 96 points and its
    // gap of 16 both go, and no blank place is left.
    EXPECT_DOUBLE_EQ(w.frame("about.name").y, 16 + 16) << "the band, then the name";
    EXPECT_DOUBLE_EQ(w.frame("about.licences").maxY(), 640 - 20);
    // The text view has to exist even with nothing to show. Only its content is empty.
    ASSERT_TRUE(w.inspect("about.licenceText"));
    auto empty = w.inspect("about.licenceText")->firstOfKind("text");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
}

TEST(AboutWindow, TheLicenceTextKeepsItsLinesAndScrollsInsideTheWindow) {
    TempFolder folder;
    std::string text;
    // Each round adds two lines, the second one indented, so the file holds 600 lines, far more
    // than the window can show.
    for (int i = 1; i <= 300; ++i) text += "Library " + std::to_string(i) + "\n    Licence " + std::to_string(i) + "\n";
    writeFile(folder.path / "Licenses.txt", text);
    ui::testing::TestWindow w([&] { return ui::AnyView(AboutWindow(folder.path, AboutWindow::website)); }, windowSize);
    ui::Rect area = w.frame("about.licences");
    EXPECT_DOUBLE_EQ(area.maxY(), 640 - 20);
    EXPECT_EQ(w.window().size(), windowSize) << "the window does not grow with the text";
    ui::Rect before = w.frame("about.licenceText");
    // 600 lines at a font size of 11 need more than 6600 points. Lines joined together or cut off
    // at the visible area would come out shorter.
    EXPECT_GT(before.height, 300 * 2 * 11) << "every line of the text is laid out";
    w.scroll({area.x + area.width / 2, area.y + area.height / 2}, 400);
    // The text is over 6000 points longer than its area, so a scroll of 400 cannot reach the end
    // and must move it by the full distance.
    EXPECT_DOUBLE_EQ(w.frame("about.licenceText").y, before.y - 400);
    EXPECT_EQ(w.frame("about.licences"), area);
}

TEST(AboutWindow, TheWebsiteButtonHandsItsAddressToXdgOpenAsOneArgument) {
    TempFolder bin;
    const std::string record = bin.file("opened.txt");
    writeFile(bin.path / "xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" + record + "'; done\n");
    // The search along PATH only runs files with execute permission, and a newly written file does
    // not normally have it.
    std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", (bin.path.string() + ":" + std::getenv("PATH")).c_str());

    // The "&", ";" and "$(...)" mean something to a shell. If the address went through one, it
    // would be cut at the "&", and the command in it would create a file named "pwned".
    const std::string address = "https://maker.example/about?a=1&b=2;c=$(touch pwned)";
    ui::testing::TestWindow w([&] { return ui::AnyView(AboutWindow(aboutResources(), address)); }, windowSize);
    EXPECT_TRUE(w.click("about.website"));
    // The click does not wait for the started program, so this polls for up to 200 * 50 ms = 10
    // seconds and stops as soon as the record exists.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The shell creates the record before printf has written to it, so its existence alone does
    // not mean the text is complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readFile(record), address + "\n--\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

// Every shared library the real program needs comes from a Debian package the licence list names,
// with the file that holds that package's licence texts.
TEST(AboutWindow, TheLicenceListNamesEveryLibraryTheProgramLinks) {
    const std::string licences = readFile(aboutResources() / "Licenses.txt");
    // This lists what the program itself asks for, not the further libraries that those libraries
    // load.
    ProgramResult needed = runProgram({"readelf", "-d", VV_DESKTOP_PROGRAM});
    ASSERT_EQ(needed.status, 0) << needed.err;
    std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    int libraries = 0;
    for (auto it = std::sregex_iterator(needed.out.begin(), needed.out.end(), entry); it != std::sregex_iterator();
         ++it) {
        const std::string library = (*it)[1];
        // A sanitizer build's own runtime is never part of the program that is shipped.
        if (library.starts_with("libasan.") || library.starts_with("libubsan.") || library.starts_with("libtsan."))
            continue;
        // dpkg knows a file by the path its package lists, which may start with /lib or /usr/lib
        // whichever one the loader uses. The last try gives the bare name, which dpkg matches
        // anywhere in a path.
        ProgramResult owner = runProgram({"dpkg", "-S", "/lib/x86_64-linux-gnu/" + library});
        if (owner.status != 0) owner = runProgram({"dpkg", "-S", "/usr/lib/x86_64-linux-gnu/" + library});
        if (owner.status != 0) owner = runProgram({"dpkg", "-S", library});
        ASSERT_EQ(owner.status, 0) << library << ": " << owner.err;
        // dpkg answers in the form "libc6:amd64: /lib/...", so cutting at the first colon leaves
        // "libc6".
        const std::string package = owner.out.substr(0, owner.out.find_first_of(":\n"));
        EXPECT_TRUE(licences.find("/usr/share/doc/" + package + "/copyright") != std::string::npos ||
                    licences.find(", " + package) != std::string::npos)
            << library << " comes from " << package << ", which Licenses.txt does not name";
        EXPECT_TRUE(std::filesystem::exists("/usr/share/doc/" + package + "/copyright")) << package;
        ++libraries;
    }
    // If the pattern matched nothing, the loop would check nothing and still pass. This minimum
    // makes that case fail.
    EXPECT_GE(libraries, 10);
}
