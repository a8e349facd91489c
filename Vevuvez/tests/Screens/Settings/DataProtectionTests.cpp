/*
 * Works the data-protection settings pane and the page that asks for a missing library key through
 * test windows, then compares the screen with the model, the key vault and the files on disk. The
 * first fixture starts with an encrypted library that is open, and answers the save dialog itself
 * so that no real one appears. The second closes that library, empties the vault and shows the
 * root view of a fresh model, so a test begins where a typed key is needed. Clicks and typing
 * change the model, and a window's update() brings its tree up to date before the next text or
 * field is looked up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "Vevuvez/Screens/Settings/DataProtectionSettings.hpp"
#include "Vevuvez/Shell/LibraryKeyView.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/SettingsPaneSupport.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::isDisabled;
using vvdesktop::shows;

namespace {

// Compared as a whole with the model's problem text, so a change to the wording in the program has
// to be made here as well.
const std::string notAKey =
    "That doesn't look like a recovery key. It has 64 letters and numbers (0 to 9 and A to F), in groups of eight.";

// Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file that
// can't be opened gives an empty string rather than an error.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Pairs the settings-pane fixture with a scripted save dialog. A test passes saveTo the answer the
// user would give, then looks at the file and the model's alert.
struct DataProtectionTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    // The responders are set through a free function and would outlast the test, so they are
    // emptied here before the next one runs.
    void TearDown() override { ui::setDialogResponders({}, {}); }
    // Opens a new pane, presses Save… and answers the dialog with `file`; nullopt stands for a
    // cancelled dialog. The options the pane asked with are checked on the way. A failed ASSERT
    // leaves this helper but not the test that called it.
    void saveTo(const std::optional<std::filesystem::path>& file) {
        std::optional<ui::FileDialogOptions> asked;
        // The lambda writes through a reference to the local `asked`, so it serves this call
        // alone; the next saveTo puts a new one in its place.
        ui::setDialogResponders(
            [file, &asked](const ui::FileDialogOptions& o) {
                asked = o;
                return file;
            },
            {});
        auto w = window(SettingsTab::dataProtection);
        ASSERT_TRUE(w->click("Save…"));
        // Events are run between the click and the check, so a dialog that is asked for from the
        // event loop has been answered by the time `asked` is read.
        ui::Application::shared().processEvents();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->kind, ui::FileDialogOptions::Kind::saveFile);
        EXPECT_EQ(asked->title, "Save the recovery key");
        EXPECT_EQ(asked->suggestedName, "Vevuvez Recovery Key.txt");
    }
};

TEST_F(DataProtectionTest, TheKeyIsShownAndSavedAsEightGroupsOfEightForTheOwnerOnly) {
    auto w = window(SettingsTab::dataProtection);
    EXPECT_TRUE(shows(*w, "The library file and every backup of it are encrypted."));
    // The key must not be in the view tree at all until it is asked for.
    EXPECT_FALSE(w->find("recoveryKey"));
    ASSERT_TRUE(w->click("Show Recovery Key"));
    w->update();
    std::optional<ui::testing::ViewNode> keyText =
        w->inspect("recoveryKey")->first([](const ui::testing::ViewNode& v) { return v.kind == "text"; });
    ASSERT_TRUE(keyText);
    const std::string shown = keyText->text;
    // Eight groups of eight digits with seven hyphens between them: 64 + 7 = 71 characters,
    // capitals only.
    EXPECT_TRUE(std::regex_match(shown, std::regex("[0-9A-F]{8}(-[0-9A-F]{8}){7}"))) << shown;
    // The format alone would also fit a wrong key, so the text is read back and compared with the
    // library's own.
    EXPECT_EQ(LibraryKey::fromText(shown), key);
    EXPECT_TRUE(shows(*w, "Hide Recovery Key"));
    w->writePNG("settings-data-protection-key-light");
    window(SettingsTab::dataProtection, ui::ColorScheme::dark, 700)->writePNG("settings-data-protection-key-dark");

    struct Case {
        std::string school, third;
    };
    // An empty school name puts "Vevuvez" on the third line of the file. The second name has angle
    // brackets, which must reach the file as typed, since it is plain text.
    for (const Case& c : {Case{"", "Vevuvez"}, Case{"Hill <School>", "Hill <School>"}}) {
        SCOPED_TRACE(c.third);
        model->setSchoolName(c.school);
        const std::filesystem::path file = folder.path / "Recovery Key.txt";
        // Something already stands at the path, so the save has to replace the contents rather
        // than add to them. The file gets the process's default permissions, which under a usual
        // umask are wider than the 0600 checked below.
        std::ofstream(file) << "an older file";
        saveTo(file);
        EXPECT_EQ(fileText(file), "Vevuvez library recovery key\n\n" + c.third + "\n\n" + shown +
                                      "\n\nKeep this somewhere safe, away from the computer. Anyone with this key "
                                      "and a copy of the library can read it.\n");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask drops the file-type bits and leaves the permissions: 0600 is read and write for
        // the owner and nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(model->alertMessage.peek());
}

// Cancelling is a choice and must stay silent, while a path that can't be written has to be
// reported. The missing parent folder causes the failure, and it must not be created along the
// way.
TEST_F(DataProtectionTest, ACancelledSaveWritesNothingAndAFailedOneIsTheAlert) {
    saveTo(std::nullopt);
    EXPECT_FALSE(model->alertMessage.peek());
    saveTo(folder.path / "no such folder" / "Key.txt");
    ASSERT_TRUE(model->alertMessage.peek());
    EXPECT_FALSE(std::filesystem::exists(folder.path / "no such folder"));
}

TEST_F(DataProtectionTest, AServersLibraryAndAnUnencryptedOneHaveNoRecoveryKeyGroup) {
    // The same library, now reached through a backend, is what the pane treats as a library on a
    // server. The fixture's own `store` stays open underneath.
    model->store = std::make_shared<LibraryStore>(std::make_shared<InProcessBackend>(store));
    auto w = window(SettingsTab::dataProtection);
    EXPECT_TRUE(shows(*w, "This computer is using the library on " + model->serverLabel() +
                              ", which keeps its own encryption and backups."));
    EXPECT_FALSE(w->findText("Recovery key"));

    model->store = LibraryStore::inMemory();
    w = window(SettingsTab::dataProtection);
    EXPECT_TRUE(shows(*w, "The library file isn't encrypted."));
    EXPECT_FALSE(w->findText("Recovery key"));
    EXPECT_TRUE(shows(*w, "Safeguarding"));
    // With nothing to save, nothing is written.
    writeRecoveryKeyFile(*model, folder.path / "Key.txt");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "Key.txt"));
}

// The library on this computer, with a vault that doesn't know its key.
struct LibraryKeyPageTest : ::testing::Test, vvdesktop::SettingsPaneFixture {
    // Its view builder points into the model. As a member of the derived fixture it is destroyed
    // before the base that holds the model, and that order has to stay.
    std::unique_ptr<TestWindow> page;
    void SetUp() override {
        // A copy of a library brought from another computer: its file, not its key.
        model = std::make_unique<AppModel>(paneEnvironment());
        // The open store is let go and the vault emptied before the file is opened again. With the
        // key still in the vault the opening would succeed and the test would stop at FAIL().
        store.reset();
        vault->keys.clear();
        try {
            LibraryStore::open(path, std::nullopt, *vault);
            FAIL() << "the library opened without its key";
        } catch (const LibraryError& missing) {
            // This text is what brings up the key page in the root view, and the page goes once it
            // is cleared. It is set before the window is built.
            model->libraryKeyProblem = missing.description();
        }
        // The builder keeps a plain pointer, so the model must not be replaced while `page`
        // exists.
        AppModel* m = model.get();
        page = std::make_unique<TestWindow>([m] { return ui::AnyView(RootView(*m)); }, ui::Size{900, 640});
    }
    // Replaces the whole field and updates the page, so the button's state and the field reflect
    // the new text.
    void typeKey(const std::string& text) {
        ASSERT_TRUE(page->replaceText("libraryKey.field", text));
        page->update();
    }
};

TEST_F(LibraryKeyPageTest, TheKeyIsAcceptedInAnyCaseWithOrWithoutHyphensSpacesAndLineBreaks) {
    const std::string text = key.recoveryText();
    std::string bare, spaced;
    // Builds two spellings in one pass. A hyphen comes after 8, 16, 24 … 56 digits; where the
    // count divides by 16 it becomes a line break, otherwise two spaces. So `spaced` has two
    // groups to a line, and `bare` has 64 lower-case digits with nothing between them.
    for (char c : text) {
        if (c == '-') {
            spaced += bare.size() % 16 == 0 ? "\n" : "  ";
            continue;
        }
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        bare += char(std::tolower(static_cast<unsigned char>(c)));
        spaced += c;
    }
    // The third spelling keeps its hyphens and has white space at both ends, as a careless copy
    // would. Here it is enough that each is read as a key; the value is put to the test when
    // `bare` opens the library.
    for (const std::string& typed : {bare, spaced, " " + text + "\n"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(LibraryKey::fromText(typed));
    }
    EXPECT_TRUE(shows(*page,
                      "This library is encrypted and the key for it isn't on this computer. Enter the "
                      "recovery key to open it."));
    page->writePNG("library-key-page-light");
    TestWindow dark([this] { return ui::AnyView(RootView(*model)); }, ui::Size{900, 640}, ui::ColorScheme::dark);
    dark.writePNG("library-key-page-dark");

    typeKey(bare);
    ASSERT_TRUE(page->click("Open Library"));
    ASSERT_FALSE(model->libraryKeyProblem.peek()) << *model->libraryKeyProblem.peek();
    ASSERT_TRUE(model->store);
    EXPECT_TRUE(model->store->isEncrypted());
    // The typed key must not linger in the model once it has done its work.
    EXPECT_EQ(model->recoveryKeyDraft.peek(), "");
    EXPECT_EQ(vault->keys.at(path), key) << "kept on this computer";
    page->update();
    EXPECT_FALSE(page->find("libraryKey.field")) << "the page is gone";

    // The next opening needs no key.
    EXPECT_NO_THROW(LibraryStore::open(path, std::nullopt, *vault));
}

TEST_F(LibraryKeyPageTest, TextThatIsNoKeyOrAnotherLibrarysKeyKeepsThePageAndTheTypedText) {
    const std::string digits63 = std::string(63, 'A'), digits65 = std::string(65, 'A');
    struct Case {
        std::string typed, problem;
    };
    const std::string wrong = LibraryError::libraryKeyWrong().description();
    // The rows fail for different reasons: one digit short, one too many, the right length with a
    // letter past F, and 64 good digits followed by a stray full stop. The last is well formed but
    // belongs to another library, so it gets the other message.
    for (const Case& c :
         {Case{digits63, notAKey}, Case{digits65, notAKey}, Case{std::string(63, 'A') + "G", notAKey},
          Case{std::string(64, 'A') + ".", notAKey}, Case{LibraryKey::random().recoveryText(), wrong}}) {
        SCOPED_TRACE(c.typed);
        typeKey(c.typed);
        ASSERT_TRUE(page->click("Open Library"));
        EXPECT_EQ(model->libraryKeyProblem.peek(), c.problem);
        EXPECT_EQ(model->recoveryKeyDraft.peek(), c.typed);
        EXPECT_FALSE(model->store);
        page->update();
        EXPECT_TRUE(shows(*page, c.problem));
        EXPECT_EQ(page->fieldText("libraryKey.field"), c.typed);
    }
    // A refused key must not be stored, not even the well-formed one, or the next opening would
    // try it.
    EXPECT_TRUE(vault->keys.empty());
}

TEST_F(LibraryKeyPageTest, OpenLibraryWaitsForSomethingBesidesWhiteSpace) {
    EXPECT_TRUE(isDisabled(*page, "libraryKey.open"));
    typeKey(" \n\t ");
    EXPECT_TRUE(isDisabled(*page, "libraryKey.open"));
    // One character is enough to enable the button. Whether the text is a key is judged when it is
    // pressed, which is how the malformed rows of the test above get their message.
    typeKey("0");
    EXPECT_FALSE(isDisabled(*page, "libraryKey.open"));
}

}  // namespace
