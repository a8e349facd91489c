/*
 * Checks that preferences are written to a JSON file and read back with their types. Each test
 * gets a fresh temporary folder, and a second Preferences object on the same path stands for the
 * next start of the program. Files written by hand supply the wrong types and broken contents that
 * the class itself would not produce.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Preferences/Preferences.hpp"

namespace {

struct PreferencesTest : ::testing::Test {
    std::filesystem::path folder;
    std::filesystem::path file;
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vvprefs-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        // The subfolder is not made here, so the first set has to create it.
        file = folder / "Ostrin" / "Preferences.json";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void writeRaw(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

TEST_F(PreferencesTest, ValuesSurviveAReopenInAFolderMadeForThem) {
    {
        platform::Preferences prefs(file);
        prefs.set("LVAppearance", "Dark");
        prefs.set("LVAutoSaveEdits", true);
        prefs.set("count", 3.0);
    }
    platform::Preferences again(file);
    EXPECT_EQ(again.stringValue("LVAppearance", "System"), "Dark");
    EXPECT_TRUE(again.boolValue("LVAutoSaveEdits", false));
    EXPECT_EQ(again.numberValue("count", 0), 3.0);
    again.remove("LVAutoSaveEdits");
    // A new object reads the file while the other is still alive, so remove must have written at
    // once.
    EXPECT_FALSE(platform::Preferences(file).boolValue("LVAutoSaveEdits", false));
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename(), "Preferences.json") << "no temporary file is left behind";
}

TEST_F(PreferencesTest, AMissingKeyOrAnotherTypeGivesTheDefault) {
    // Values are not converted: the string "7" read as a number gives the default 1, and true read
    // as a string gives "fallback".
    writeRaw(R"({"fast": "yes", "name": true, "n": "7", "ok": false})");
    platform::Preferences prefs(file);
    EXPECT_TRUE(prefs.boolValue("fast", true));
    EXPECT_EQ(prefs.stringValue("name", "fallback"), "fallback");
    EXPECT_EQ(prefs.numberValue("n", 1), 1);
    EXPECT_FALSE(prefs.boolValue("ok", true));
    EXPECT_TRUE(prefs.boolValue("missing", true));
}

TEST_F(PreferencesTest, AnUnreadableFileCountsAsEmptyAndIsReplacedWhole) {
    // Broken JSON, valid JSON that is no object, and an empty file.
    for (const char* text : {"{not json", "[1, 2]", ""}) {
        writeRaw(text);
        platform::Preferences prefs(file);
        EXPECT_EQ(prefs.stringValue("LVAppearance", "System"), "System") << text;
        prefs.set("Vevuvez.fastScan", true);
        std::stringstream written;
        written << std::ifstream(file).rdbuf();
        // The default is false, so true can only come from the rewritten file.
        EXPECT_EQ(platform::Preferences(file).boolValue("Vevuvez.fastScan", false), true) << written.str();
    }
}

}  // namespace
