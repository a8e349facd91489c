// The offline banner over a copy taken from a real library: what it says while the copy is in
// use, after the server answered, and for a loan the server refused, in light and dark.

#include <gtest/gtest.h>

#include "Vevuvez/Desk/OfflineBanner.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"
#include "shared-ui/Theme/Theme.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::appearanceName;
using vvdesktop::shows;

namespace {

// Each test starts offline with two students, two books and a copy of that library, and the copy
// is what the desk scans work from.
struct OfflineBannerTest : ::testing::Test, vvdesktop::LibraryModelFixture {
    int64_t ben = 0;
    void SetUp() override {
        vvtest::addStudent(*library.store, "S1", "Ada", "Lovelace", "5B", "Year 5");
        ben = vvtest::addStudent(*library.store, "S2", "Ben", "Ng");
        vvtest::addBook(*library.store, "B1", "Holes");
        vvtest::addBook(*library.store, "B2", "Wonder");
        // The students and books are saved first, because the copy is taken from the store as it
        // stands at this moment.
        model.offlineDesk->takeCopy(*library.store, clock);
        model.offlineKeepCopy = true;
        model.isOffline = true;
        // The observer is set through a free function rather than on the model, so it would
        // outlast the test if TearDown did not clear it.
        ui::setBeepObserver([](ui::Beep) {});
    }
    void TearDown() override { ui::setBeepObserver(nullptr); }
    void lendOffline(const std::string& student, const std::string& book) {
        vvdesktop::scanStudent(model, student);
        vvdesktop::scanBook(model, book);
    }
};

// EXPECT is used because googletest's fatal assertions need a void function. When the text is
// missing the test is marked failed and a default colour goes back, so the caller's comparison
// still runs.
ui::RGBA colourOf(const TestWindow& w, const std::string& text) {
    auto node = w.inspect(text);
    EXPECT_TRUE(node) << text;
    return node ? node->color : ui::RGBA{};
}

ui::Appearance look(ui::ColorScheme scheme) {
    return scheme == ui::ColorScheme::dark ? ui::Appearance::dark : ui::Appearance::light;
}

const std::string offlineLine =
    "The server can't be reached, so the Desk is using the copy of the library on this computer.";

TEST_F(OfflineBannerTest, WhileOfflineItSaysSoAndCountsWhatWaitsWithoutSendNow) {
    lendOffline("S1", "B1");
    ASSERT_EQ(model.offlineWaiting.peek(), 1);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(OfflineBanner(model)); }, {640, 90}, scheme);
        // The whole list is compared, so a Send Now button would fail the test as an extra text.
        EXPECT_EQ(w.texts(), (std::vector<std::string>{offlineLine, "1 waiting to send"}));
        EXPECT_EQ(colourOf(w, offlineLine), toolkit::Theme::orange().resolved(look(scheme)));
        w.writePNG("offline-banner-" + appearanceName(scheme));

        TestWindow desk([&] { return DeskScreen(model); }, {900, 560}, scheme);
        EXPECT_TRUE(shows(desk, "Holes out to Ada Lovelace. It will be sent when the server is back."));
        EXPECT_TRUE(shows(desk, offlineLine));
        desk.writePNG("offline-desk-lent-" + appearanceName(scheme));
    }
}

TEST_F(OfflineBannerTest, BackOnlineItGivesTheNoticeInGreenAndEachRefusalInRedUntilDismissed) {
    lendOffline("S1", "B1");
    // In check-in mode the same barcode gives the book back. The mode must return to check-out
    // before Ben's loan, or the scan of B2 would be taken as a return.
    model.deskMode = DeskMode::checkIn;
    vvdesktop::scanBook(model, "B1");
    model.deskMode = DeskMode::checkOut;
    lendOffline("S2", "B2");
    // Meanwhile Wonder went out to Ada at the library itself.
    library.store->checkOut(library.store->bookScanned("B2", LibraryStore::ScanPreference::any)->id,
                            library.store->studentScanned("S1")->id, {}, clock);
    // Three entries wait: Holes lent, Holes returned, and Wonder lent to Ben. The store already
    // has Wonder out to Ada, so two are sent and the third is refused.
    OfflineDesk::SyncResult result = model.offlineDesk->sync(*library.store, clock);
    ASSERT_EQ(result.sent, 2);
    // The sync was called on the offline desk directly, so the test sets the online flag and the
    // notice itself, then has the model count again to pick up the refusal.
    model.isOffline = false;
    model.offlineNotice = std::string("2 loans and returns sent to the server.");
    model.updateOfflineCounts();
    ASSERT_EQ(model.offlineRefused.peek().size(), 1u);
    const std::string row = "Lent · B2 · " + LibraryError::bookOnLoan("Wonder", "Ada Lovelace").description();

    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow w([&] { return ui::AnyView(OfflineBanner(model)); }, {640, 90}, scheme);
        EXPECT_EQ(w.texts(),
                  (std::vector<std::string>{"2 loans and returns sent to the server.", row, "Lend Anyway", "Dismiss"}));
        // The notice has one fixed green in both schemes, while the refusal's red is resolved for
        // each scheme.
        EXPECT_EQ(colourOf(w, "2 loans and returns sent to the server."), (ui::RGBA{0.05, 0.45, 0.22, 1}));
        EXPECT_EQ(colourOf(w, row), toolkit::Theme::red().resolved(look(scheme)));
        w.writePNG("offline-refused-" + appearanceName(scheme));
    }

    TestWindow w([&] { return DeskScreen(model); }, {900, 560});
    ASSERT_TRUE(w.click("Dismiss"));
    w.update();
    EXPECT_FALSE(shows(w, row));
    EXPECT_TRUE(model.offlineDesk->queue().empty());
    // The notice stays until the next one; with nothing else the banner is only that.
    EXPECT_TRUE(shows(w, "2 loans and returns sent to the server."));
    // The refusal is gone by now, so an empty notice leaves the banner with nothing to say and it
    // is not drawn at all.
    model.offlineNotice = std::string();
    w.update();
    EXPECT_FALSE(w.find("offline.banner"));
}

}  // namespace
