// The desk's offline copy against a real VevuvezWeb over an encrypted library: the server stops,
// the desk lends and returns from the copy, and the queue reaches the server when it is back.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Desk/OfflineBanner.hpp"
#include "Vevuvez/Screens/Desk/DeskScreen.hpp"
#include "Vevuvez/Screens/Desk/DeskStudentCard.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/tests/Support/AnswerLosingProxy.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ScreenTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/Files/AtomicFile.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::scanBook;
using vvdesktop::scanStudent;

namespace {

const std::string offlineLine =
    "The server can't be reached, so the Desk is using the copy of the library on this computer.";

// Runs posted work until `done` holds, at most 20 s.
void settle(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ui::Application::shared().processEvents();
}

// Ada, Ben and Cy; five books, Matilda out to Ben; one book at a time.
void fill(LibraryStore& library) {
    library.updateSettings([](LibrarySettings& s) { s.maxLoansPerStudent = 1; });
    vvtest::addStudent(library, "S1", "Ada", "Lovelace", "5B", "Year 5");
    const int64_t ben = vvtest::addStudent(library, "S2", "Ben", "Ng");
    vvtest::addStudent(library, "S3", "Cy", "Twombly");
    vvtest::addBook(library, "B1", "Holes");
    vvtest::addBook(library, "B2", "Wonder");
    const int64_t matilda = vvtest::addBook(library, "B3", "Matilda");
    vvtest::addBook(library, "B4", "Skellig");
    vvtest::addBook(library, "B5", "Coraline");
    library.checkOut(matilda, ben, {}, vevuvez::Date::now());
}

struct OfflineDeskTest : ::testing::Test, vvdesktop::ModelFixture {
    // A server keeps the computer's time and takes no lend dated far from it.
    OfflineDeskTest() { clock = vevuvez::Date::now(); }
    vvdesktop::ServedLibrary served{fill};
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(environment());
    std::vector<ui::Beep> beeps;

    void SetUp() override {
        ui::setBeepObserver([this](ui::Beep b) { beeps.push_back(b); });
        connect();
        model->setOfflineKeepCopy(true);
        settle([&] { return !model->isTakingOfflineCopy; });
        ASSERT_TRUE(model->offlineDesk->hasCopy());
    }
    void TearDown() override {
        settle([&] { return !model->isWatchingServer && !model->isSendingOffline && !model->isTakingOfflineCopy; });
        ui::setBeepObserver(nullptr);
    }
    // Where the desk finds the server.
    virtual std::string serverURL() { return served.url(); }
    void connect() {
        model->connectAddress = serverURL();
        model->connectUser = "head";
        model->connectPassword = "correct horse";
        model->connectToServer();
        ASSERT_TRUE(vvdesktop::settleDesk(*model));
        ASSERT_TRUE(model->store && model->store->isRemote()) << model->connectMessage.peek();
    }
    // One check of the watch and the sending it starts, each to its end.
    void tick() {
        model->watchTick();
        settle([&] { return !model->isWatchingServer; });
        settle([&] { return !model->isSendingOffline && !model->isTakingOfflineCopy; });
    }
    void signInAgain() {
        model->loginUsername = "head";
        model->loginPassword = "correct horse";
        model->signIn();
        ASSERT_TRUE(vvdesktop::settleDesk(*model));
        ASSERT_TRUE(model->currentStaff.peek()) << model->loginMessage.peek();
    }
    std::optional<std::string> borrowerAtServer(LibraryStore& direct, const std::string& barcode) {
        auto book = direct.bookScanned(barcode, LibraryStore::ScanPreference::any);
        if (!book) return std::nullopt;
        auto loan = direct.activeLoan(book->id);
        if (!loan) return std::nullopt;
        return loan->admissionNumber;
    }
};

std::vector<std::string> bannerTexts(AppModel& model) {
    TestWindow w([&] { return ui::AnyView(OfflineBanner(model)); }, {720, 200});
    return w.texts();
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(OfflineDeskTest, TheDeskLendsAndReturnsWhileTheServerIsStoppedAndSendsItAllWhenItIsBack) {
    // The server stops; the next tick on the clock moves the desk to the copy.
    scanStudent(*model, "S2");
    ASSERT_TRUE(model->deskStudent.peek());
    ASSERT_EQ(served.web->stop(SIGTERM), 0);
    model->watchTick();
    settle([&] { return !model->isWatchingServer; });
    EXPECT_TRUE(model->isOffline.peek());
    ASSERT_TRUE(model->deskStudent.peek()) << "the pupil chosen stays chosen";
    EXPECT_EQ(model->deskStudent.peek()->admissionNumber, "S2");
    EXPECT_TRUE(holds(bannerTexts(*model), offlineLine));

    // A student by number (letter case aside) and by part of the name.
    scanStudent(*model, "twom");
    EXPECT_EQ(model->deskMessage.peek(), "Cy Twombly selected. Scan a book.");
    scanStudent(*model, "s1");
    EXPECT_EQ(model->deskMessage.peek(), "Ada Lovelace selected. Scan a book.");
    EXPECT_FALSE(model->deskMessageIsError.peek());
    EXPECT_EQ(model->deskStudentCode.peek(), "S1");
    EXPECT_EQ(model->deskStudent.peek()->firstName, "Ada Lovelace");
    EXPECT_EQ(model->deskStudent.peek()->form, "5B");

    beeps.clear();
    scanBook(*model, "B1");
    EXPECT_EQ(model->deskMessage.peek(), "Holes out to Ada Lovelace. It will be sent when the server is back.");
    EXPECT_EQ(model->deskBookCode.peek(), "");
    model->deskMode = DeskMode::checkIn;
    scanBook(*model, "B3");
    EXPECT_EQ(model->deskMessage.peek(), "Matilda returned. It will be sent when the server is back.");
    EXPECT_EQ(beeps, (std::vector<ui::Beep>{ui::Beep::information, ui::Beep::information}));
    EXPECT_EQ(model->offlineWaiting.peek(), 2);
    auto texts = bannerTexts(*model);
    EXPECT_TRUE(holds(texts, "2 waiting to send"));
    EXPECT_FALSE(holds(texts, "Send Now")) << "nothing can be sent while offline";

    // Back: the restarted server no longer knows this computer's sign-in. The desk is online
    // again, asks for the sign-in, and the queue waits for it.
    served.web->startAgain();
    tick();
    EXPECT_FALSE(model->isOffline.peek());
    EXPECT_EQ(model->offlineNotice.peek(), "The server is back.");
    // A language chosen for the library now, as the desk hears it from the server, rewrites the
    // note at once (the program's tables, whatever an earlier test of the process did).
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
    for (const std::string code : {"de", "en"}) {
        model->settings.modify([&](LibrarySettings& s) { s.language = code; });
        model->applyLanguageSetting();
        EXPECT_EQ(model->offlineNotice.peek(), tr("The server is back.")) << code;
        if (code == "de") {
            EXPECT_NE(model->offlineNotice.peek(), "The server is back.");
        }
    }
    EXPECT_EQ(model->currentStaff.peek(), std::nullopt);
    EXPECT_EQ(model->offlineWaiting.peek(), 2);
    signInAgain();
    tick();
    EXPECT_EQ(model->offlineNotice.peek(), "2 loans and returns sent to the server.");
    EXPECT_EQ(model->offlineWaiting.peek(), 0);
    EXPECT_TRUE(model->offlineRefused.peek().empty());
    // Sent after the desk was back on the server: what it said about the return is over all the same.
    EXPECT_EQ(model->deskMessage.peek().find("It will be sent when the server is back."), std::string::npos)
        << model->deskMessage.peek();

    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), "S1");
    EXPECT_EQ(borrowerAtServer(direct, "B3"), std::nullopt);
    std::vector<std::string> logged;
    for (const ActivityEntry& entry : direct.recentActivity(10))
        if (entry.action.find("(offline)") != std::string::npos) logged.push_back(entry.action + ": " + entry.detail);
    EXPECT_EQ(logged, (std::vector<std::string>{"Returned a book (offline): Matilda · from Ben Ng",
                                                "Lent a book (offline): Holes · to Ada Lovelace"}));
    // The copy was taken again once the loans were in.
    EXPECT_EQ(model->offlineDesk->findBook("B1")->heldBy, "S1");
    EXPECT_TRUE(model->offlineDesk->queue().empty());
}

TEST_F(OfflineDeskTest, AtTheLimitOfflineAsksAndARestartedDeskKeepsTheQueueAndTheRefusalIsListed) {
    // The desk's own call finds the server gone and goes on from the copy.
    ASSERT_EQ(served.web->stop(SIGTERM), 0);
    scanStudent(*model, "S2");
    ASSERT_TRUE(model->isOffline.peek());
    EXPECT_EQ(model->deskMessage.peek(), "Ben Ng selected. Scan a book.");
    EXPECT_EQ(model->alertMessage.peek(), std::nullopt);
    // Meanwhile, at the server, Skellig goes out to Ben.
    {
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookScanned("B4", LibraryStore::ScanPreference::any)->id,
                        direct.studentScanned("S2")->id, {.overrideLimit = true}, vvdesktop::fixedNow);
    }
    scanBook(*model, "B5");  // Ben has Matilda: at the limit of one
    ASSERT_TRUE(model->pendingOverride.peek());
    const PendingOverride& asked = *model->pendingOverride.peek();
    EXPECT_EQ(asked.book.barcode, "B5");
    EXPECT_EQ(asked.book.title, "Coraline");
    EXPECT_EQ(asked.student.firstName, "Ben Ng");
    ASSERT_TRUE(std::holds_alternative<PendingOverride::LoanLimit>(asked.reason));
    EXPECT_EQ(std::get<PendingOverride::LoanLimit>(asked.reason).limit, 1);
    EXPECT_TRUE(model->deskMessageIsError.peek());
    EXPECT_EQ(model->offlineDesk->waitingCount(), 0) << "nothing queued before the answer";
    model->lendAnyway();
    EXPECT_EQ(model->deskMessage.peek(), "Coraline out to Ben Ng. It will be sent when the server is back.");
    scanStudent(*model, "S3");
    scanBook(*model, "B4");  // on the shelf as far as the copy knows
    ASSERT_EQ(model->offlineDesk->waitingCount(), 2);
    EXPECT_TRUE(model->offlineDesk->queue()[0].force);
    EXPECT_FALSE(model->offlineDesk->queue()[1].force);

    // The program is restarted: the copy, the queue and the switch are read back.
    model.reset();
    model = std::make_unique<AppModel>(environment());
    EXPECT_TRUE(model->offlineKeepCopy.peek());
    EXPECT_EQ(model->offlineDesk->waitingCount(), 2);
    EXPECT_EQ(model->offlineDesk->findBook("B5")->heldBy, "S2");
    EXPECT_EQ(model->offlineDesk->findStudents("S2")->out, 2);

    served.web->startAgain();
    connect();
    tick();
    EXPECT_EQ(model->offlineNotice.peek(), "1 loan or return sent to the server.");
    EXPECT_EQ(model->offlineWaiting.peek(), 0);
    ASSERT_EQ(model->offlineRefused.peek().size(), 1u);
    const OfflineDesk::Op refused = model->offlineRefused.peek()[0];
    const std::string why = LibraryError::bookOnLoan("Skellig", "Ben Ng").description();
    EXPECT_EQ(refused.error, why);
    EXPECT_TRUE(holds(bannerTexts(*model), "Lent · B4 · " + why));
    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B5"), "S2") << "lent anyway, past the limit";
    EXPECT_EQ(borrowerAtServer(direct, "B4"), "S2") << "Ben keeps it";

    // Listed until dismissed, through every later sending.
    tick();
    EXPECT_EQ(model->offlineRefused.peek().size(), 1u);
    {
        TestWindow w([&] { return ui::AnyView(OfflineBanner(*model)); }, {720, 200});
        ASSERT_TRUE(w.click("offline.dismiss." + refused.id));
        w.update();
        EXPECT_FALSE(vvdesktop::shows(w, "Lent · B4 · " + why));
    }
    EXPECT_TRUE(model->offlineRefused.peek().empty());
    EXPECT_TRUE(model->offlineDesk->queue().empty());
}

// A lend the copy didn't know of (made at the server just before it went): the desk lends from the
// copy without the limit's question, the pupil's card lists the queued book beside those read from
// the server, and once the server refuses it the refusal is listed with Lend Anyway, which lends it.
TEST_F(OfflineDeskTest, AQueuedLendTheServerRefusesIsListedWithLendAnywayWhichLendsIt) {
    {
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookScanned("B4", LibraryStore::ScanPreference::any)->id,
                        direct.studentScanned("S1")->id, {}, vvdesktop::fixedNow);
    }
    scanStudent(*model, "S1");
    ASSERT_EQ(model->deskStudentLoans.peek().size(), 1u) << "Skellig, read from the server";
    served.web->stop(SIGKILL);
    scanBook(*model, "B1");
    ASSERT_TRUE(model->isOffline.peek());
    EXPECT_EQ(model->deskMessage.peek(), "Holes out to Ada Lovelace. It will be sent when the server is back.");
    {
        TestWindow card([&] { return ui::AnyView(DeskStudentPanel(*model)); }, {720, 400});
        EXPECT_TRUE(vvdesktop::shows(card, "2 books out:"));
        EXPECT_TRUE(vvdesktop::shows(card, "Skellig"));
        EXPECT_TRUE(vvdesktop::shows(card, "Holes")) << "the queued lend is on the pupil's card";
    }

    served.web->startAgain();
    tick();
    EXPECT_EQ(model->offlineNotice.peek(), "The server is back.");
    signInAgain();
    tick();
    ASSERT_EQ(model->offlineRefused.peek().size(), 1u);
    const OfflineDesk::Op refused = model->offlineRefused.peek()[0];
    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), std::nullopt) << "refused at the limit of one";
    TestWindow w([&] { return ui::AnyView(OfflineBanner(*model)); }, {720, 200});
    EXPECT_TRUE(w.find("offline.dismiss." + refused.id));
    ASSERT_TRUE(w.click("offline.lendAnyway." + refused.id));
    ASSERT_TRUE(vvdesktop::settleDesk(*model));
    w.update();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), "S1") << model->deskMessage.peek();
    EXPECT_EQ(borrowerAtServer(direct, "B4"), "S1");
    EXPECT_TRUE(model->offlineRefused.peek().empty());
    EXPECT_TRUE(model->offlineDesk->queue().empty());
    EXPECT_EQ(model->deskMessage.peek().find("Holes out to Ada Lovelace, due "), 0u) << model->deskMessage.peek();
    EXPECT_FALSE(w.find("offline.lendAnyway." + refused.id));
    // The notice was news for a while, not for the rest of the day.
    settle([&] { return model->offlineNotice.peek().empty(); });
    EXPECT_EQ(model->offlineNotice.peek(), "");
    EXPECT_FALSE(OfflineBanner::isShown(*model));
}

// The server stays up here; the desk is sent offline as an unreachable server would.
struct OfflineAtHandTest : OfflineDeskTest {
    void goOffline() {
        ASSERT_TRUE(model->goOfflineIfUnreachable(RemoteFailure::unreachable(served.url(), "Connection refused")));
    }
};

// The desk's road to the server runs through a proxy that can lose an answer on its way back.
struct LostAnswerTest : OfflineAtHandTest {
    vvdesktop::AnswerLosingProxy proxy{served.web->host(), served.web->port()};
    std::string serverURL() override { return proxy.url(); }
    // The loans of this copy the server has made, open or back.
    int64_t loansOf(const std::string& barcode) {
        LibraryStore direct = served.direct();
        auto book = direct.bookScanned(barcode, LibraryStore::ScanPreference::any);
        return book ? int64_t(direct.loanHistory(std::nullopt, book->id, 100).size()) : -1;
    }
};

// Lend Anyway on a queued lend the server refused: the server lends it, and its answer is lost on
// the way back. The desk waits for the server and sends it again, which is known there as the
// lend already made: the book is lent once, and the desk says it is lent.
TEST_F(LostAnswerTest, LendAnywayWhoseAnswerIsLostIsSentAgainAndLendsTheBookOnce) {
    {
        // Skellig lent to Ada past the copy: at the limit of one, the lend the copy takes is refused.
        LibraryStore direct = served.direct();
        direct.checkOut(direct.bookScanned("B4", LibraryStore::ScanPreference::any)->id,
                        direct.studentScanned("S1")->id, {}, vvdesktop::fixedNow);
    }
    goOffline();
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    ASSERT_EQ(model->offlineDesk->waitingCount(), 1) << model->deskMessage.peek();
    tick();
    ASSERT_EQ(model->offlineRefused.peek().size(), 1u) << model->deskMessage.peek();
    const OfflineDesk::Op refused = model->offlineRefused.peek()[0];
    ASSERT_EQ(loansOf("B1"), 0);
    // Without a copy to turn to, a desk whose answer is lost waits for the server.
    model->turnOffOfflineCopy();
    ASSERT_EQ(model->offlineRefused.peek().size(), 1u) << "kept until it is answered";

    // Whichever call carries the lend, its answer is lost once.
    proxy.loseTheNextAnswerTo({"/replayOffline", "/checkOut"});
    model->lendRefusedAnyway(refused);
    settle([&] { return proxy.answersLost() == 1 && model->connectionProblem.peek(); });
    ASSERT_EQ(proxy.answersLost(), 1);
    ASSERT_TRUE(model->connectionProblem.peek()) << model->deskMessage.peek();
    EXPECT_TRUE(model->deskIsWorking()) << "the lend waits for the server";
    ASSERT_EQ(loansOf("B1"), 1) << "the server lent it";

    // The watch finds the server answering, and the desk sends the lend again.
    tick();
    settle([&] { return !model->connectionProblem.peek() && !model->deskIsWorking(); });
    ASSERT_FALSE(model->deskIsWorking());
    EXPECT_EQ(loansOf("B1"), 1) << model->deskMessage.peek();
    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), "S1");
    EXPECT_EQ(borrowerAtServer(direct, "B4"), "S1");
    EXPECT_EQ(model->deskMessage.peek().find("Holes out to Ada Lovelace, due "), 0u) << model->deskMessage.peek();
    EXPECT_FALSE(model->deskMessageIsError.peek());
    EXPECT_TRUE(model->offlineRefused.peek().empty());
    EXPECT_TRUE(model->offlineDesk->queue().empty());
    EXPECT_EQ(proxy.requestsTo("/replayOffline"), 3) << "the queue, the lend whose answer was lost, and the lend again";
}

TEST_F(OfflineAtHandTest, TicksAndSendNowDuringASendingSendEveryOperationOnce) {
    goOffline();
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    model->deskMode = DeskMode::checkIn;
    scanBook(*model, "B3");
    ASSERT_EQ(model->offlineDesk->waitingCount(), 2);

    // One sending under way; the watch's ticks and Send Now meanwhile start none of their own.
    model->sendOfflineQueue(model->store);
    ASSERT_TRUE(model->isSendingOffline);
    model->watchTick();
    settle([&] { return !model->isWatchingServer; });
    model->sendOfflineQueue(model->store);
    model->watchTick();
    settle([&] { return !model->isWatchingServer && !model->isSendingOffline && !model->isTakingOfflineCopy; });
    EXPECT_EQ(model->offlineNotice.peek(), "2 loans and returns sent to the server.");

    LibraryStore direct = served.direct();
    int offline = 0;
    for (const ActivityEntry& entry : direct.recentActivity(20))
        if (entry.action.find("(offline)") != std::string::npos) ++offline;
    EXPECT_EQ(offline, 2);
    int64_t holesLoans = 0;
    for (const LoanDetail& loan : direct.currentLoans(std::nullopt)) holesLoans += loan.bookBarcode == "B1";
    EXPECT_EQ(holesLoans, 1);
    EXPECT_EQ(borrowerAtServer(direct, "B3"), std::nullopt);
}

// Offline, a pupil's books are those the copy holds for them: out before, and lent since.
TEST_F(OfflineAtHandTest, APupilChosenFromTheCopyShowsTheirBooksOutAndThoseWaiting) {
    goOffline();
    {
        scanStudent(*model, "S2");
        TestWindow w([&] { return ui::AnyView(DeskStudentPanel(*model)); }, {600, 400});
        EXPECT_TRUE(vvdesktop::shows(w, "1 book out:"));
        EXPECT_TRUE(vvdesktop::shows(w, "Matilda")) << "out before the server went";
    }
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    scanBook(*model, "B2");
    ASSERT_TRUE(model->pendingOverride.peek()) << "one book at a time";
    model->pendingOverride = std::nullopt;
    model->offlineLend("S1", "B2", true, std::nullopt);
    ASSERT_EQ(model->offlineDesk->waitingCount(), 2);
    TestWindow w([&] { return ui::AnyView(DeskStudentPanel(*model)); }, {600, 400});
    EXPECT_TRUE(vvdesktop::shows(w, "2 books out:"));
    EXPECT_FALSE(vvdesktop::shows(w, "No books out."));
    EXPECT_TRUE(vvdesktop::shows(w, "Holes"));
    EXPECT_TRUE(vvdesktop::shows(w, "Wonder"));
    EXPECT_FALSE(vvdesktop::shows(w, "Matilda")) << "Ben's";
}

// The desk of this computer's library lent a book; once on the server, neither that pupil, nor
// their books, nor the lend is shown.
TEST_F(OfflineAtHandTest, SwitchingLibrariesLeavesNothingOfTheLastOnTheDesk) {
    vvtest::LibraryFile local;
    local.store->setOnboardingDone();
    vvtest::addStudent(*local.store, "L1", "Lena", "Local");
    vvtest::addBook(*local.store, "L9", "The Local Book");
    model->adopt(local.store);
    scanStudent(*model, "L1");
    scanBook(*model, "L9");
    ASSERT_EQ(model->deskStudentLoans.peek().size(), 1u) << model->deskMessage.peek();
    connect();
    EXPECT_FALSE(model->deskStudent.peek());
    EXPECT_FALSE(model->deskBook.peek());
    EXPECT_TRUE(model->deskStudentLoans.peek().empty());
    TestWindow w([&] { return ui::AnyView(RootView(*model, [](const std::string&) {})); }, {1000, 700});
    for (const std::string& text : w.texts())
        for (const std::string gone : {"Lena", "The Local Book"}) EXPECT_EQ(text.find(gone), std::string::npos) << text;
}

TEST_F(OfflineAtHandTest, TurningTheCopyOffKeepsWaitingOperationsUntilTheyAreSent) {
    goOffline();
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    model->setOfflineKeepCopy(false);
    EXPECT_FALSE(model->offlineKeepCopy.peek());
    EXPECT_FALSE(model->isOffline.peek());
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-enabled"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "offline-queue.json"));
    EXPECT_EQ(model->offlineWaiting.peek(), 1);
    // The desk talks to the server again.
    scanStudent(*model, "S3");
    EXPECT_EQ(model->deskMessage.peek(), "Cy Twombly selected. Scan a book.");
    EXPECT_TRUE(model->deskStudent.peek()->id > 0) << "the server's record";

    // Send Now is there while online; once the queue is empty the files go.
    TestWindow w([&] { return ui::AnyView(OfflineBanner(*model)); }, {720, 200});
    EXPECT_TRUE(vvdesktop::shows(w, "1 waiting to send"));
    ASSERT_TRUE(w.click("offline.send"));
    settle([&] { return !model->isSendingOffline; });
    EXPECT_EQ(model->offlineNotice.peek(), "1 loan or return sent to the server.");
    EXPECT_EQ(model->offlineWaiting.peek(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-queue.json"));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-copy.json"));
    EXPECT_FALSE(model->offlineDesk->hasCopy());
    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), "S1");

    // Turning it off with nothing waiting removes everything at once.
    model->setOfflineKeepCopy(true);
    settle([&] { return !model->isTakingOfflineCopy; });
    ASSERT_TRUE(model->offlineDesk->hasCopy());
    model->useThisComputersLibrary();
    EXPECT_FALSE(model->offlineKeepCopy.peek());
    EXPECT_FALSE(model->offlineDesk->hasCopy());
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-copy.json"));
}

TEST_F(OfflineAtHandTest, ACopyLentOfflineIsNotLentTwiceAndCanBeReturnedOffline) {
    goOffline();
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    ASSERT_EQ(model->offlineDesk->findStudents("S1")->out, 1);
    scanStudent(*model, "S3");
    scanBook(*model, "B1");
    EXPECT_EQ(model->deskMessage.peek(), LibraryError::bookOnLoan("Holes", "Ada Lovelace").description());
    EXPECT_TRUE(model->deskMessageIsError.peek());
    EXPECT_EQ(model->offlineDesk->waitingCount(), 1);

    model->deskMode = DeskMode::checkIn;
    scanBook(*model, "b1");
    EXPECT_EQ(model->deskMessage.peek(), "Holes returned. It will be sent when the server is back.");
    EXPECT_EQ(model->offlineDesk->findStudents("S1")->out, 0);
    model->deskMode = DeskMode::checkOut;
    scanStudent(*model, "S3");
    scanBook(*model, "B1");
    EXPECT_EQ(model->deskMessage.peek(), "Holes out to Cy Twombly. It will be sent when the server is back.");

    tick();
    EXPECT_EQ(model->offlineNotice.peek(), "3 loans and returns sent to the server.");
    LibraryStore direct = served.direct();
    EXPECT_EQ(borrowerAtServer(direct, "B1"), "S3");
}

TEST_F(OfflineAtHandTest, OnlyAnUnreachableServerMovesTheDeskToTheCopy) {
    struct Case {
        const char* name;
        RemoteFailure failure;
        bool offline;
    };
    const Case cases[] = {
        {"signed out", RemoteFailure::signedOutOfServer(), false},
        {"server error", RemoteFailure(RemoteFailure::Kind::server, "The library couldn't be read."), false},
        {"incompatible", RemoteFailure::otherSchemaVersion(), false},
        {"unreachable", RemoteFailure::unreachable(served.url(), "Connection refused"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->goOfflineIfUnreachable(c.failure), c.offline);
        EXPECT_EQ(model->isOffline.peek(), c.offline);
    }
    EXPECT_FALSE(model->goOfflineIfUnreachable(LibraryError::bookNotFound()));
}

// Scans the desk keeps for a held server and operations the copy's queue keeps are one count on
// the desk's waiting line, never two lines side by side.
TEST_F(OfflineAtHandTest, TheDesksWaitingLineCountsTheQueueToNeverBesideItsOwnLine) {
    goOffline();
    scanStudent(*model, "S1");
    scanBook(*model, "B1");
    ASSERT_EQ(model->offlineWaiting.peek(), 1);
    ASSERT_TRUE(holds(bannerTexts(*model), "1 waiting to send"));
    // Back on the server, which is held with two scans kept at the desk.
    model->isOffline = false;
    model->deskScansWaiting = 2;
    model->deskWaitsForServer = true;
    TestWindow w([&] { return ui::AnyView(DeskScreen(*model)); }, {900, 700});
    EXPECT_TRUE(vvdesktop::shows(w, "Waiting for the server… 3 scans are kept and go in their turn."));
    EXPECT_FALSE(vvdesktop::shows(w, "1 waiting to send"));
    model->deskWaitsForServer = false;
    w.update();
    EXPECT_TRUE(vvdesktop::shows(w, "1 waiting to send")) << "the desk's line gone, the queue's count is back";
    model->deskScansWaiting = 0;
}

TEST(OfflineDeskWithoutACopy, TheDeskStaysOnlineAndShowsTheStoresError) {
    vvdesktop::ModelFixture fixture;
    vvdesktop::ServedLibrary served{fill};
    AppModel model(fixture.environment());
    model.connectAddress = served.url();
    model.connectUser = "head";
    model.connectPassword = "correct horse";
    model.connectToServer();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_TRUE(model.store && model.store->isRemote());
    // Switched on, but no copy was taken yet.
    ASSERT_FALSE(platform::writeFileAtomically(fixture.folder.path / "offline-enabled", {}));
    model.offlineKeepCopy = true;
    ASSERT_EQ(served.web->stop(SIGTERM), 0);
    model.watchTick();
    settle([&] { return !model.isWatchingServer; });
    EXPECT_FALSE(model.isOffline.peek());
    scanStudent(model, "S1");
    EXPECT_FALSE(model.isOffline.peek());
    // Without a copy the server-problem page says it, once, and names the server.
    EXPECT_FALSE(model.alertMessage.peek());
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_NE(model.connectionProblem.peek()->find(served.web->host()), std::string::npos)
        << *model.connectionProblem.peek();
    // Asked to queue all the same, the offline desk says why it can't.
    model.deskStudent = Student{};
    model.offlineScanBook("B1");
    EXPECT_EQ(model.deskMessage.peek(), "This device doesn't have a copy of the library yet.");
    EXPECT_TRUE(model.deskMessageIsError.peek());
}

}  // namespace
