/*
 * Tests the settings for sharing this computer's library and for connecting to another one, with
 * servers that really listen on ports. The fixture opens an encrypted library with one key, which
 * the model and the embedded server both get from a vault set for the whole process. One test
 * switches sharing on and off and asks each listed address for an answer; the other signs in to a
 * served library and comes back. Sharing and signing in finish some time after the click, so the
 * tests let them settle before reading the result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "Vevuvez/tests/Support/SharingTestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using State = web::EmbeddedServerStatus::State::Case;

namespace {

const std::string sharingLine = "Sharing. On another device, enter one of these addresses:";

// The General pane over this computer's library, which the model's vault (and the embedded
// server's, the process's own) opens with its key.
struct ServerPanesTest : ::testing::Test, vvdesktop::ModelFixture {
    LibraryKey key = LibraryKey::random();
    std::shared_ptr<vvdesktop::OneKey> vault = std::make_shared<vvdesktop::OneKey>();
    // Taken while the fixture is being built, before SetUp replaces the shared vault, so that
    // TearDown can put the earlier one back.
    std::shared_ptr<KeyVault> before = KeyVaults::shared();
    std::shared_ptr<LibraryStore> store;
    StaffMember head;
    std::unique_ptr<AppModel> model;

    // The vault gets its key and becomes the shared one before the store and model are made. An
    // administrator must exist and be signed in: the pane needs one, and without logins the
    // library cannot be shared.
    void SetUp() override {
        AppModel::Environment e = environment();
        vault->key = key;
        e.vault = vault;
        KeyVaults::setShared(vault);
        store = std::make_shared<LibraryStore>(e.libraryPath, key.bytes);
        store->setOnboardingDone();
        head = vvtest::addAdministrator(*store);
        model = std::make_unique<AppModel>(e);
        model->adopt(store, head);
    }
    // The order matters. The server stops first because it uses the shared vault, then the model
    // goes and queued events are run, and the old vault comes back last. A test that never shared
    // has no server to stop.
    void TearDown() override {
        if (model->shareServer) model->shareServer->stop();
        model.reset();
        ui::Application::shared().processEvents();
        KeyVaults::setShared(before);
    }
    std::unique_ptr<TestWindow> window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return std::make_unique<TestWindow>([this] { return ui::AnyView(SettingsWindow(*model)); }, ui::Size{880, 1600},
                                            scheme);
    }
    // The disabled mark may sit on a view inside the row, so the whole row is searched. A row that
    // is not found gives false.
    bool toggleDisabled(TestWindow& w) {
        w.update();
        std::optional<ui::testing::ViewNode> row = w.inspect("shareToggle");
        return row && row->first([](const ui::testing::ViewNode& v) { return v.disabled; }).has_value();
    }
};

// What curl gets back from a listed address: the HTTP status of the server's information.
std::string answerAt(const std::string& link) {
    // The body is thrown away and -w prints the status code, so the output is just "200" on
    // success. curl prints "000" when it gets no HTTP answer, and the time limit keeps a dead
    // address from hanging the test.
    auto run = vvtest::runProgram(
        {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10", link + "/api/v1/info"});
    return run.output;
}

TEST_F(ServerPanesTest, SwitchedOnTheServerAnswersAtEveryAddressThePaneLists) {
    auto w = window();
    EXPECT_FALSE(toggleDisabled(*w)) << "logins on: the library can be shared";

    // A port another program holds: the pane names it and lists nothing.
    vvdesktop::HeldPort held;
    // The held port stays taken until the end of the test, so the failure cannot turn into a
    // success while the pane is being checked.
    ASSERT_TRUE(w->replaceText("sharePort", std::to_string(held.port)));
    ASSERT_TRUE(w->click("Let other devices use this library"));
    vvdesktop::settleSharing(*model);
    w->update();
    EXPECT_EQ(model->shareStatus.peek().state.kind(), State::failed);
    EXPECT_TRUE(w->findText("Port " + std::to_string(held.port) + " is already in use. Choose another port."));
    EXPECT_FALSE(w->findText(sharingLine));

    const int port = vvdesktop::freePort();
    // The switch is not clicked again: a new port in the field is enough to start the server after
    // the failure.
    ASSERT_TRUE(w->replaceText("sharePort", std::to_string(port)));
    vvdesktop::settleSharing(*model);
    w->update();
    ASSERT_EQ(model->shareStatus.peek().state.kind(), State::running) << model->shareMessage.peek();
    EXPECT_TRUE(w->findText(sharingLine));
    const std::vector<std::string> links = model->shareAddresses();
    // An empty list would let the loop below pass without asking a single address.
    ASSERT_FALSE(links.empty()) << "this computer has a name or an address to give";
    ASSERT_TRUE(w->find("shareAddresses"));
    std::string listed;
    for (const std::string& link : links) {
        listed += " " + link;
        EXPECT_TRUE(link.starts_with("http://") && link.ends_with(":" + std::to_string(port))) << link;
        EXPECT_EQ(answerAt(link), "200") << link;
    }
    EXPECT_EQ(w->find("shareAddresses")->text, sharingLine + listed);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        auto shot = window(scheme);
        shot->writePNG(std::string("settings-sharing-running-") +
                       (scheme == ui::ColorScheme::light ? "light" : "dark"));
    }

    // The last administrator disabled elsewhere (the store itself refuses it) turns logins off; the
    // running server can still be switched off.
    SQLiteDatabase(environment().libraryPath, key.bytes).execute("UPDATE staff SET disabled = 1");
    // The row was changed through a separate connection, so the model has to read the staff again
    // before it knows that logins are off.
    model->reloadStaff();
    ASSERT_FALSE(model->loginsEnabled.peek());
    EXPECT_FALSE(toggleDisabled(*w));
    ASSERT_TRUE(w->click("Let other devices use this library"));
    // The addresses must go at once, before the server has finished stopping.
    EXPECT_FALSE(w->findText(sharingLine));
    vvdesktop::settleSharing(*model);
    EXPECT_EQ(model->shareServer->status().state.kind(), State::stopped);
    // With logins off, the switch works as long as there is something to switch off. Once sharing
    // has stopped it is disabled, since it could not be switched on again.
    EXPECT_TRUE(toggleDisabled(*w)) << "logins off and sharing off";
}

TEST_F(ServerPanesTest, TheConnectFormSignsInToARealServerAndNeverKeepsThePassword) {
    // A second library with its own server, apart from the fixture's store, so the test can tell
    // which of the two is in use.
    vvdesktop::ServedLibrary served;
    const std::string address = served.web->address();
    auto w = window();
    ASSERT_TRUE(w->click("Connect to a Server…"));
    // The last field tells the two kinds of refusal apart. A form stopped for a missing entry
    // keeps the password for another try; one refused by the server empties it.
    struct Case {
        std::string name, address, user, password, message;
        bool passwordKept;
    };
    // Spaces mean different things by field: three of them count as no address, but as a password
    // they are sent as they are, because a password may contain spaces.
    const Case refused[] = {
        {"only spaces for the address", "   ", "head", "correct horse", "Enter the server's address.", true},
        {"no password", address, "head", "", "Enter your user name and password.", true},
        {"a password of spaces is sent", address, "head", "   ", "That user name or password isn't right.", false},
        {"wrong password", address, "head", "wrong horse", "That user name or password isn't right.", false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // All three fields are filled each time, as the form still holds what the previous case
        // left in it.
        ASSERT_TRUE(w->replaceText("connectAddress", c.address));
        ASSERT_TRUE(w->replaceText("connectUser", c.user));
        ASSERT_TRUE(w->replaceText("connectPassword", c.password));
        ASSERT_TRUE(w->click("Connect"));
        ASSERT_TRUE(vvdesktop::settleDesk(*model));
        w->update();
        EXPECT_TRUE(w->findText(c.message));
        EXPECT_EQ(w->fieldText("connectPassword"), c.passwordKept ? c.password : "");
        // Compares the pointers, so even an equal copy of the library in its place would fail. The
        // next check makes sure that a refused server is not remembered either.
        EXPECT_EQ(model->store, store) << "this computer's library stays in use";
        EXPECT_FALSE(SavedServer::read(folder.path));
    }

    // Cancel empties the password and the message; the address stays for next time.
    ASSERT_TRUE(w->replaceText("connectPassword", "correct horse"));
    ASSERT_TRUE(w->click("Cancel"));
    EXPECT_EQ(model->connectPassword.peek(), "");
    EXPECT_EQ(model->connectMessage.peek(), "");
    ASSERT_TRUE(w->click("Connect to a Server…"));
    EXPECT_EQ(w->fieldText("connectAddress"), address);

    // The spaces around the name are there to be trimmed; the signed-in user must come out as
    // plain "head".
    ASSERT_TRUE(w->replaceText("connectUser", "  head  "));
    // Tab from the user name to the password, typed key by key; Return there connects, as the
    // Connect button does.
    ASSERT_TRUE(w->focus("connectUser"));
    w->press(ui::Key::tab);
    ASSERT_EQ(w->focusedFieldId(), "connectPassword");
    w->type("correct horse");
    w->press(ui::Key::enter);
    ASSERT_TRUE(vvdesktop::settleDesk(*model));
    w->update();
    ASSERT_TRUE(model->store && model->store->isRemote()) << model->connectMessage.peek();
    ASSERT_TRUE(model->currentStaff.peek());
    EXPECT_EQ(model->currentStaff.peek()->username, "head") << "the user name is trimmed";
    EXPECT_EQ(model->connectPassword.peek(), "");
    EXPECT_TRUE(w->findText("Using the library on " + address + "."));
    // Compares the whole object, so any further key in the file would fail the test.
    EXPECT_EQ(readJSONObject(folder.path / "server.json"), (Json{{"address", address}, {"userName", "head"}}));
    // Also searches the raw text, which would catch the password wherever it stood in the file.
    std::ifstream file(folder.path / "server.json");
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("correct horse"), std::string::npos);

    // Going back deletes the saved server, and the sign-in does not carry over: the local library
    // opens with nobody signed in, so the pane asks for an administrator.
    ASSERT_TRUE(w->click("Use This Computer's Library"));
    w->update();
    EXPECT_FALSE(std::filesystem::exists(folder.path / "server.json"));
    ASSERT_TRUE(model->store);
    EXPECT_FALSE(model->store->isRemote());
    EXPECT_TRUE(w->findText("Settings need an administrator.")) << "back here, nobody is signed in yet";
}

}  // namespace
