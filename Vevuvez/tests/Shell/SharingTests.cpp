/*
 * Exercises the sharing of this computer's library with other devices: the links offered to them,
 * and the switch, port and status held by the model. The model tests put a library file and its
 * key in place first, then drive the model through its setters and read back its message, its
 * status and the preferences saved in the folder. Starting and stopping finish after a setter
 * returns, so a final state is read only after settling.
 */
#include <gtest/gtest.h>

#include "Vevuvez/Shell/Sharing.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/SharingTestSupport.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using State = web::EmbeddedServerStatus::State::Case;

namespace {

// Compared with the model's message as a whole, so a change to the wording there has to be made
// here too.
const std::string loginsOff =
    "Turn on staff logins first (Settings › Staff). Other devices can only connect to a library that asks for a "
    "user name and password.";

using vvdesktop::freePort;
using vvdesktop::HeldPort;
using vvdesktop::OneKey;

struct SharingTest : ::testing::Test, vvdesktop::ModelFixture {
    // This computer's library, under a key the test knows.
    struct {
        LibraryKey key = LibraryKey::random();
        std::string path;
        std::shared_ptr<LibraryStore> store;
    } library;
    // Taken while the fixture is constructed, before SetUp swaps the shared vault, so that
    // TearDown can put back the one that was there.
    std::shared_ptr<KeyVault> before = KeyVaults::shared();
    void SetUp() override {
        library.path = (folder.path / "Shared.sqlite").string();
        library.store = std::make_shared<LibraryStore>(library.path, library.key.bytes);
        library.store->setOnboardingDone();
        auto vault = std::make_shared<OneKey>();
        vault->key = library.key;
        KeyVaults::setShared(vault);
    }
    void TearDown() override { KeyVaults::setShared(before); }
    // Sets the path only. A model built from this has no library in use until it adopts the store.
    AppModel::Environment shared() {
        AppModel::Environment e = environment();
        e.libraryPath = library.path;
        return e;
    }
    void settle(AppModel& model) { vvdesktop::settleSharing(model); }
};

TEST(ShareLinks, DropLoopbackAndLinkLocalAndNameEachOnce) {
    EXPECT_EQ(usableIPv4Addresses({"127.0.0.1", "192.168.1.20", "169.254.3.4", "10.0.0.5", "fe80::1", "1.2.3", "1..2.3",
                                   "192.168.1.20"}),
              (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "192.168.1.20"}));
    struct Case {
        std::string host;
        std::vector<std::string> addresses;
        std::vector<std::string> links;
    };
    // Repeats go here, when links are made: two equal addresses give one link. A usable host name
    // comes first; "localhost" and an empty name give none.
    const Case cases[] = {
        {"library-pc",
         {"192.168.1.20", "10.0.0.5"},
         {"http://library-pc:8080", "http://192.168.1.20:8080", "http://10.0.0.5:8080"}},
        {"localhost", {"192.168.1.20"}, {"http://192.168.1.20:8080"}},
        {"", {"192.168.1.20", "192.168.1.20"}, {"http://192.168.1.20:8080"}},
    };
    for (const Case& c : cases) EXPECT_EQ(shareLinks(c.host, c.addresses, 8080), c.links) << c.host;
    for (const std::string& a : localIPv4Addresses()) {
        EXPECT_FALSE(a.starts_with("127.")) << a;
        EXPECT_FALSE(a.starts_with("169.254.")) << a;
    }
}

TEST_F(SharingTest, WithoutStaffLoginsNothingIsSharedAndTheMessageSaysWhy) {
    AppModel model(shared());
    model.adopt(library.store);
    model.setSharePort(freePort());
    model.setShareEnabled(true);
    EXPECT_EQ(model.shareMessage.peek(), loginsOff);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::stopped);
    // The switch is saved as on although nothing was started.
    EXPECT_TRUE(SharingPreferences::read(folder.path).enabled);

    // The first administrator turns logins on; sharing is re-applied without touching the switch.
    vvtest::addAdministrator(*library.store);
    model.applySharing(false);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::starting);
    settle(model);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::running) << model.shareMessage.peek();
    EXPECT_EQ(model.shareMessage.peek(), "");
    model.setShareEnabled(false);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::stopped);
    settle(model);
    // The model's status reads stopped at once; the server's own is checked after settling.
    EXPECT_EQ(model.shareServer->status().state.kind(), State::stopped);
}

TEST_F(SharingTest, APortInUseIsNamedAndOnlyAChangedPortRestarts) {
    // Without an administrator the refusal over logins would come up instead of the port's
    // failure.
    vvtest::addAdministrator(*library.store);
    AppModel model(shared());
    model.adopt(library.store);
    // Lives to the end of the test, so the first port stays taken and only the change of port can
    // bring the server up.
    HeldPort held;
    model.setSharePort(held.port);
    model.setShareEnabled(true);
    settle(model);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::failed);
    EXPECT_EQ(model.shareMessage.peek(),
              "Port " + std::to_string(held.port) + " is already in use. Choose another port.");

    const int port = freePort();
    model.setSharePort(port);
    settle(model);
    ASSERT_EQ(model.shareStatus.peek().state.kind(), State::running) << model.shareMessage.peek();
    EXPECT_EQ(model.shareStatus.peek().port, port);
    // The same port again, or the same library adopted again, leaves the server as it runs.
    model.setSharePort(port);
    // Read without settling, so that a restart still under way would show as something other than
    // running.
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::running);
    model.adopt(library.store);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::running);
    model.setShareEnabled(false);
    settle(model);
}

TEST_F(SharingTest, ThePortIsClampedAndSavedWithTheSwitch) {
    AppModel model(shared());
    struct Case {
        int64_t typed, kept;
    };
    // 80 and 1023 rise to 1024, and 70000 falls to 65535. 9000 has to stay last, because the
    // checks after the loop expect it as the kept port.
    for (Case c : {Case{80, 1024}, Case{70000, 65535}, Case{1023, 1024}, Case{1024, 1024}, Case{9000, 9000}}) {
        model.setSharePort(c.typed);
        EXPECT_EQ(model.sharePort.peek(), c.kept) << c.typed;
        EXPECT_EQ(SharingPreferences::read(folder.path), (SharingPreferences{false, c.kept})) << c.typed;
    }
    // No library in use: the switch is kept, nothing is shared.
    model.setShareEnabled(true);
    EXPECT_EQ(model.shareStatus.peek().state.kind(), State::stopped);
    EXPECT_EQ(SharingPreferences::read(folder.path), (SharingPreferences{true, 9000}));
    // The links are given even while nothing is being shared.
    const std::vector<std::string> links = model.shareAddresses();
    ASSERT_FALSE(links.empty()) << "this computer has a name or an address to give";
    for (const std::string& link : links) EXPECT_TRUE(link.ends_with(":9000")) << link;
}

}  // namespace
