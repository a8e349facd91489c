#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Model/KioskModel.hpp"
#include "Vevuvez/Printing/ReceiptPrinter.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/ResourceFolder.hpp"
#include "Vevuvez/Shell/RootView.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/ServedLibrary.hpp"
#include "Vevuvez/tests/Support/SharingTestSupport.hpp"
#include "Vevuvez/tests/Support/SlowServer.hpp"
#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/TestKit.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using ui::testing::TestWindow;
using vvdesktop::framesUntil;
using vvdesktop::HeldServer;
using vvdesktop::lentAtServer;
using vvdesktop::lentInOrder;
using vvdesktop::reservedAtServer;
using vvdesktop::ServerTest;
using vvdesktop::SlowServerTest;

namespace {

const std::string notAnAddress = "That isn't a server address. Try something like http://192.168.1.20:8080.";

TEST(SavedServerAddress, IsTrimmedGivenASchemeAndStrippedOfTrailingSlashes) {
    struct Case {
        const char* typed;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"  127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
        {"\tlibrary.school\n", "http://library.school"},
        {"https://library.school/", "https://library.school"},
        {"http://", std::nullopt},
        {"   ", std::nullopt},
        {"://nowhere", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SavedServer::url(c.typed), c.url) << c.typed;
}

TEST(SavedServerAddress, TheLabelIsTheHostWithItsPortIfAny) {
    EXPECT_EQ(serverLabel("http://127.0.0.1:47310"), "127.0.0.1:47310");
    EXPECT_EQ(serverLabel("https://library.school"), "library.school");
    EXPECT_EQ(serverLabel("https://library.school/staff"), "library.school");
    EXPECT_EQ(serverLabel("http://[::1]:8080"), "[::1]:8080");
    EXPECT_EQ(serverLabel("file:///tmp"), "file:///tmp") << "no host: the whole URL";
}

TEST_F(ServerTest, TheConnectFormRefusesWhatCannotWorkAndKeepsThisLibrary) {
    vvdesktop::ServedLibrary served;
    const std::string stopped = vvtest::nobodyListensAddress();
    std::string unreachable;
    try {
        AppModel::makeRemoteStore(stopped);
    } catch (const RemoteFailure& failure) {
        unreachable = failure.description();
    }
    ASSERT_FALSE(unreachable.empty());
    ServerInfo other;
    other.apiVersion = 2;
    vvtest::LoopbackServer stub(
        [&](const vvtest::ReceivedRequest&) { return vvtest::Reply::status(200, other.toJson().dump()); });
    struct Case {
        std::string name, address, user, password, message;
        bool passwordKept;
    };
    const Case cases[] = {
        {"no address", "  ", "head", "correct horse", "Enter the server's address.", true},
        {"no user name", served.web->address(), " \t", "correct horse", "Enter your user name and password.", true},
        {"no password", served.web->address(), "head", "", "Enter your user name and password.", true},
        {"only a scheme", "http://", "head", "correct horse", notAnAddress, false},
        {"wrong password", served.web->address(), "head", "wrong horse", "That user name or password isn't right.",
         false},
        {"server stopped", stopped, "head", "correct horse", unreachable, false},
        {"another API version", stub.url(""), "head", "correct horse", RemoteFailure::otherAPIVersion(2).description(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.address, c.user, c.password);
        EXPECT_EQ(model.connectMessage.peek(), c.message);
        EXPECT_EQ(model.connectPassword.peek(), c.passwordKept ? c.password : "");
        EXPECT_EQ(model.store, local.store) << "the library in use stays";
        EXPECT_FALSE(saved());
        EXPECT_EQ(model.serverLabel(), "");
    }
}

TEST_F(ServerTest, AConnectSavesTheTypedAddressAndSignsIn) {
    vvdesktop::ServedLibrary served;
    const std::string typed = "  " + served.web->address() + "//  ";
    model.showConnectForm = true;
    model.connectionProblem = std::string("stale");
    connect(typed, " head ", "correct horse");
    EXPECT_EQ(model.connectMessage.peek(), "") << served.web->output();
    ASSERT_TRUE(model.store);
    EXPECT_TRUE(model.store->isRemote());
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.currentStaff.peek()->username, "head");
    EXPECT_EQ(model.connectPassword.peek(), "");
    EXPECT_FALSE(model.showConnectForm.peek());
    EXPECT_FALSE(model.connectionProblem.peek());
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->address, served.web->address() + "//") << "trimmed, not normalised";
    EXPECT_EQ(saved()->userName, "head");
    EXPECT_EQ(model.serverLabel(), served.web->address());
    EXPECT_EQ(rootScreen(model), RootScreen::main);
}

TEST_F(ServerTest, RetryShowsTheNewProblemThenSignInWithTheSavedName) {
    vvdesktop::ServedLibrary served;
    const std::string stopped = vvtest::nobodyListensAddress();
    SavedServer{stopped, "head"}.save(folder.path);
    model.connectionProblem = std::string("The first problem.");
    TestWindow w([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {900, 600});
    EXPECT_TRUE(w.findText("The library server isn't available"));
    ASSERT_TRUE(w.click("Try Again"));
    ASSERT_TRUE(framesUntil(&w, [&] { return !model.isCheckingServer; }));
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_NE(*model.connectionProblem.peek(), "The first problem.");
    ASSERT_TRUE(w.find("serverProblem.text"));
    EXPECT_EQ(w.find("serverProblem.text")->text, *model.connectionProblem.peek()) << "the page shows the new text";

    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        TestWindow shot([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {900, 600}, scheme);
        shot.writePNG(std::string("server-problem-") + (scheme == ui::ColorScheme::light ? "light" : "dark"));
    }

    SavedServer{served.web->address(), "head"}.save(folder.path);
    ASSERT_TRUE(w.click("Try Again"));
    ASSERT_TRUE(framesUntil(&w, [&] { return !model.isCheckingServer; }));
    EXPECT_FALSE(model.connectionProblem.peek());
    ASSERT_TRUE(model.store && model.store->isRemote());
    EXPECT_EQ(rootScreen(model), RootScreen::signIn) << "the server's logins are on and nobody signed in";
    EXPECT_EQ(model.loginUsername.peek(), "head");
    EXPECT_EQ(model.loginMessage.peek(), "") << "nobody was signed in, so nobody was signed out";
}

TEST_F(ServerTest, UseThisComputersLibraryForgetsTheServerAndOpensTheLocalFile) {
    // The local file opens through the environment's vault, which knows its key.
    auto vault = std::make_shared<vvdesktop::OneKey>();
    AppModel::Environment e = environment();
    e.vault = vault;
    {
        // A library file at the environment's path, its key in the vault.
        LibraryKey key = LibraryKey::random();
        LibraryStore made(e.libraryPath, key.bytes);
        made.setOnboardingDone();
        vault->key = key;
    }
    AppModel here(e);
    vvdesktop::ServedLibrary served;
    here.connectAddress = served.web->address();
    here.connectUser = "head";
    here.connectPassword = "correct horse";
    here.connectToServer();
    ASSERT_TRUE(vvdesktop::settleDesk(here));
    ASSERT_TRUE(here.store && here.store->isRemote());
    here.connectionProblem = std::string("gone");
    here.setOfflineKeepCopy(true);
    ASSERT_TRUE(here.offlineKeepCopy.peek());

    here.useThisComputersLibrary();
    EXPECT_FALSE(SavedServer::read(folder.path));
    EXPECT_FALSE(here.offlineKeepCopy.peek()) << "the offline copy is turned off";
    EXPECT_FALSE(std::filesystem::exists(folder.path / "offline-enabled"));
    ASSERT_TRUE(here.store);
    EXPECT_FALSE(here.store->isRemote());
    EXPECT_FALSE(here.connectionProblem.peek());
    EXPECT_EQ(here.serverLabel(), "");
    EXPECT_FALSE(here.currentStaff.peek());

    // With the key gone, the library-key page and no alert.
    vault->key.reset();
    here.useThisComputersLibrary();
    EXPECT_FALSE(here.store);
    EXPECT_TRUE(here.libraryKeyProblem.peek());
    EXPECT_FALSE(here.alertMessage.peek());
    EXPECT_EQ(rootScreen(here), RootScreen::libraryKey);
}

// Runs posted work until the watch's check has come back and the reload it queued at the desk
// is applied, at most 20 s each.
void settleWatch(AppModel& model) {
    for (int i = 0; i < 400 && model.isWatchingServer; ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(model.isWatchingServer) << "the check didn't come back";
    // Jobs that wait for the server or a sign-in wait on.
    for (int i = 0; i < 400 && model.deskIsWorking() && !model.connectionProblem.peek() && !model.needsSignIn(); ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ui::Application::shared().processEvents();
}

bool hasBook(const AppModel& model, const std::string& title) {
    for (const Book& b : model.books.peek())
        if (b.title == title) return true;
    return false;
}

TEST_F(ServerTest, TheWatchReloadsAfterAnotherClientsWriteOnlyForTheStoreItAsked) {
    vvdesktop::ServedLibrary served;
    connect(served.web->address(), "head", "correct horse");
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    // The first check of a newly adopted server reloads once and records its revision.
    model.watchTick();
    EXPECT_TRUE(model.isWatchingServer);
    model.watchTick();  // one check at a time: this one does nothing
    settleWatch(model);
    const int64_t first = model.lastServerRevision;
    EXPECT_GT(first, 0);

    // A second computer adds a book.
    auto [other, backend] = AppModel::connectRemote(served.web->address());
    other->signIn("head", "correct horse", vvdesktop::fixedNow);
    Book book;
    book.barcode = "B1";
    book.title = "Holes";
    other->saveBook(book);
    EXPECT_FALSE(hasBook(model, "Holes"));
    model.watchTick();
    settleWatch(model);
    EXPECT_GT(model.lastServerRevision, first);
    EXPECT_TRUE(hasBook(model, "Holes")) << "reloaded";

    // Signed out: the revision is recorded, nothing reloads.
    book.barcode = "B2";
    book.title = "Wonder";
    other->saveBook(book);
    const int64_t before = model.lastServerRevision;
    model.currentStaff = std::nullopt;
    model.watchTick();
    settleWatch(model);
    EXPECT_GT(model.lastServerRevision, before);
    EXPECT_FALSE(hasBook(model, "Wonder"));

    // An answer that comes back after the library was switched is dropped.
    model.currentStaff = StaffMember{.id = 1, .username = "head"};
    book.barcode = "B3";
    book.title = "Matilda";
    other->saveBook(book);
    const int64_t beforeSwitch = model.lastServerRevision;
    model.watchTick();
    model.adopt(local.store);
    settleWatch(model);
    EXPECT_EQ(model.lastServerRevision, beforeSwitch);
    EXPECT_FALSE(hasBook(model, "Matilda"));
}

TEST_F(ServerTest, ASignInTheServerForgetsSaysSo) {
    vvdesktop::ServedLibrary served;
    connect(served.web->address(), "head", "correct horse");
    ASSERT_TRUE(model.currentStaff.peek()) << model.connectMessage.peek();
    model.serverBackend->setToken("a token the server never gave");
    model.reloadBooks();
    // The list's search is refused on its worker; the desk's work then waits for the next sign-in.
    EXPECT_TRUE(framesUntil(nullptr, [&] { return !model.currentStaff.peek(); }));
    EXPECT_EQ(model.loginMessage.peek(), "You've been signed out of the server. Sign in again.");
    EXPECT_FALSE(model.alertMessage.peek());
}

const std::string busySigningIn = "The server is busy signing others in. Try again in a moment.";
const std::string waitingToSignIn = "The server is busy signing others in. Waiting to try again…";

// In front of the real server: the next `busy` sign-ins are answered as the server answers one
// its password checks are too busy to take, 503 with a Retry-After; everything else goes on.
struct BusySignIns {
    std::string upstream;
    int retryAfter;
    std::atomic<int> busy{0};
    std::atomic<int> signIns{0};
    vvtest::LoopbackServer standIn{[this](const vvtest::ReceivedRequest& request) { return answer(request); }};

    BusySignIns(std::string upstream, int retryAfter) : upstream(std::move(upstream)), retryAfter(retryAfter) {}
    std::string url() const { return "http://127.0.0.1:" + std::to_string(standIn.port()); }

    vvtest::Reply answer(const vvtest::ReceivedRequest& request) {
        if (request.target == "/api/v1/login") {
            ++signIns;
            if (busy > 0) {
                --busy;
                return vvtest::Reply::status(503, Json{{"error", {{"message", busySigningIn}}}}.dump(),
                                             "application/json", "Retry-After: " + std::to_string(retryAfter) + "\r\n");
            }
        }
        HTTPRequest forwarded;
        forwarded.method = request.method;
        forwarded.url = upstream + request.target;
        forwarded.body = request.body;
        for (const char* name : {"Accept", "Content-Type", "Authorization"})
            if (std::string value = request.header(name); !value.empty()) forwarded.headers.emplace_back(name, value);
        try {
            HTTPResponse response = HTTPClient::send(forwarded);
            return vvtest::Reply::status(int(response.status), response.body,
                                         response.header("Content-Type").value_or("application/json"));
        } catch (const std::exception& e) {
            return vvtest::Reply::status(502, e.what(), "text/plain");
        }
    }
};

// Answered busy, the lock screen says it waits and comes back at once: the wait is on a worker,
// the window takes keys meanwhile, and the sign-in as it was pressed goes again after each
// Retry-After until the server takes it.
TEST_F(ServerTest, ASignInTheServerIsTooBusyForWaitsOffTheWindowAndGoesAgain) {
    vvdesktop::ServedLibrary served;
    BusySignIns server(served.url(), 2);
    connect(server.url(), "head", "correct horse");
    ASSERT_TRUE(model.currentStaff.peek()) << model.connectMessage.peek();
    model.signOut();
    TestWindow w([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {900, 600});
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);

    server.busy = 2;
    server.signIns = 0;
    model.loginUsername = std::string("head");
    model.loginPassword = std::string("correct horse");
    w.update();
    ASSERT_TRUE(w.click("Sign In"));
    ASSERT_TRUE(framesUntil(&w, [&] { return model.loginMessage.peek() == waitingToSignIn; }));
    // Two waits of two seconds are ahead before a third try could sign in.
    EXPECT_FALSE(model.currentStaff.peek());
    ASSERT_TRUE(w.find("login.message"));
    EXPECT_EQ(w.find("login.message")->text, waitingToSignIn);
    ASSERT_TRUE(w.focus("login.user"));
    w.type("x");
    w.update();
    EXPECT_NE(w.fieldText("login.user").value_or("").find('x'), std::string::npos)
        << "the window took the key while the sign-in waited";

    ASSERT_TRUE(framesUntil(&w, [&] { return model.currentStaff.peek().has_value(); })) << model.loginMessage.peek();
    EXPECT_EQ(model.currentStaff.peek()->username, "head") << "the name as it was when Sign In was pressed";
    EXPECT_EQ(server.signIns, 3);
    EXPECT_EQ(model.loginMessage.peek(), "");
    EXPECT_EQ(rootScreen(model), RootScreen::main);
}

// The connect form waits too, a few times: a server still busy after them is said in its words,
// and the library in use stays.
TEST_F(ServerTest, AConnectTheServerStaysTooBusyForGivesUpAfterAFewTries) {
    vvdesktop::ServedLibrary served;
    BusySignIns server(served.url(), 1);
    server.busy = 100;
    connect(server.url(), "head", "correct horse");
    EXPECT_EQ(model.connectMessage.peek(), waitingToSignIn);
    EXPECT_EQ(model.connectPassword.peek(), "correct horse") << "kept while it waits";
    ASSERT_TRUE(framesUntil(nullptr, [&] { return model.connectMessage.peek() != waitingToSignIn; }));
    EXPECT_EQ(model.connectMessage.peek(), busySigningIn);
    EXPECT_EQ(server.signIns, 4) << "the first try and three more";
    EXPECT_EQ(model.connectPassword.peek(), "");
    EXPECT_EQ(model.store, local.store);
    EXPECT_FALSE(saved());
}

// The server is killed between two scans: the second scan's keystrokes all reach the Book field,
// the main window says once that the server is gone (in its own words, no alert), the lists'
// failures say nothing more, and once the server is back the watch brings the desk back with
// the scan still in the field.
TEST_F(ServerTest, AServerThatGoesBetweenTwoScansLosesNoKeystrokeAndIsSaidOnce) {
    vvdesktop::ServedLibrary served([](LibraryStore& library) {
        vvtest::addStudent(library, "S1", "Ada", "Lovelace");
        vvtest::addBook(library, "B000001", "Holes");
        vvtest::addBook(library, "B000002", "The Lighthouse Cat");
    });
    connect(served.web->address(), "head", "correct horse");
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    TestWindow w([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {1100, 760});
    auto scan = [&](const std::string& field, const std::string& code) {
        ASSERT_TRUE(w.focus(field));
        w.type(code);
        w.press(ui::Key::enter);
        ASSERT_TRUE(vvdesktop::settleDesk(model));
        w.update();
    };
    scan("desk.student", "S1");
    ASSERT_TRUE(model.deskStudent.peek());
    scan("desk.book", "B000001");
    ASSERT_EQ(model.deskStudentLoans.peek().size(), 1u) << model.deskMessage.peek();

    served.web->stop(SIGKILL);
    ASSERT_TRUE(w.focus("desk.book"));
    for (char c : std::string("B000002")) {
        w.type(std::string(1, c));
        w.update();
        // Even a pause long enough for the type-ahead's search takes nothing away.
        std::this_thread::sleep_for(std::chrono::milliseconds(c == '0' ? 300 : 0));
        w.update();
    }
    EXPECT_EQ(w.fieldText("desk.book"), "B000002");
    EXPECT_FALSE(model.alertMessage.peek());
    w.press(ui::Key::enter);
    for (int i = 0; i < 400 && !model.connectionProblem.peek(); ++i) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    w.update();
    EXPECT_EQ(model.deskScansWaiting.peek(), 1) << "the scan waits its turn";
    EXPECT_TRUE(w.findText("1 scan is waiting and will be sent once the server answers and someone signs in."));
    ASSERT_TRUE(model.connectionProblem.peek());
    const std::string said = *model.connectionProblem.peek();
    EXPECT_NE(said.find(model.serverLabel()), std::string::npos) << said;
    EXPECT_EQ(said.find("Connection"), std::string::npos) << "not the transport's text: " << said;
    EXPECT_EQ(rootScreen(model), RootScreen::serverProblem);
    EXPECT_TRUE(w.findText("The library server isn't available"));
    model.reloadEveryList();
    model.go(Section::loans);
    EXPECT_FALSE(model.alertMessage.peek()) << "one server-problem state, no alerts";
    EXPECT_EQ(model.connectionProblem.peek(), said);

    // Still gone: the watch leaves the page up.
    model.watchTick();
    settleWatch(model);
    EXPECT_TRUE(model.connectionProblem.peek());

    served.web->startAgain();
    model.watchTick();
    settleWatch(model);
    w.update();
    EXPECT_FALSE(model.connectionProblem.peek());
    // A restarted server has forgotten its sign-ins: the sign-in screen, then the desk as it was.
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    EXPECT_FALSE(model.alertMessage.peek());
    model.loginUsername = "head";
    model.loginPassword = "correct horse";
    model.signIn();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w.update();
    ASSERT_EQ(rootScreen(model), RootScreen::main) << model.loginMessage.peek();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w.update();
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 2u) << "lent once someone signed in: " << model.deskMessage.peek();
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000002"}));
    EXPECT_EQ(model.deskScansWaiting.peek(), 0);
    ASSERT_TRUE(model.deskStudent.peek()) << "the pupil is still chosen";
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
    EXPECT_EQ(w.focusedFieldId(), "desk.book") << "after the sign-in the keyboard is where the pupil's next book goes";
}

// The type-ahead asks the server on a worker: the field takes every key while a search is out,
// and only the answer for what the field holds at the end is shown.
TEST_F(SlowServerTest, TypeAheadSearchesWhileTheFieldTakesKeysAndShowsOnlyTheLastAnswer) {
    HeldServer held(served.web->pid());
    ASSERT_TRUE(w->focus("desk.book"));
    typeSlowly("B00");
    pause();
    ASSERT_TRUE(model.deskIsWorking()) << "the search for \"B00\" is out";
    typeSlowly("0003");
    pause();
    EXPECT_EQ(w->fieldText("desk.book"), "B000003");
    EXPECT_TRUE(model.suggestions.peek().empty());
    EXPECT_EQ(w->focusedFieldId(), "desk.book");

    held.letGo();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ASSERT_EQ(model.suggestions.peek().size(), 1u) << "the answer for \"B00\" (three books) was dropped";
    EXPECT_EQ(model.suggestions.peek()[0].title, "Wonder");
    EXPECT_EQ(w->fieldText("desk.book"), "B000003");

    // A search out when the list is put away (another section, a scan, a pick) answers nothing.
    model.deskBookCode = std::string();
    w->update();
    {
        HeldServer again(served.web->pid());
        typeSlowly("B000");
        pause();
        ASSERT_TRUE(model.deskIsWorking());
        model.clearSuggestions();
    }
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    EXPECT_EQ(w->fieldText("desk.book"), "B000");
    EXPECT_TRUE(model.suggestions.peek().empty()) << "the three books found for \"B000\" are not shown";
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_FALSE(model.connectionProblem.peek());
}

// Moving between sections reads the lists on the desk's worker, behind the scans: the desk takes
// a scan while they are out, and they are read after it.
TEST_F(SlowServerTest, ListReloadsWaitBehindNoKeyAndComeAfterTheScanBeforeThem) {
    HeldServer held(served.web->pid());
    enter("B000001");
    model.showSection(Section::loans);
    model.showSection(Section::desk);
    w->update();
    ASSERT_TRUE(model.deskIsWorking());
    ASSERT_TRUE(w->focus("desk.book"));
    typeSlowly("B0000");
    EXPECT_EQ(w->fieldText("desk.book"), "B0000");

    held.letGo();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001"}));
    ASSERT_EQ(model.activeLoans.peek().size(), 1u) << "the lists were read after the lend";
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 1u);
    EXPECT_EQ(w->fieldText("desk.book"), "B0000");
    EXPECT_FALSE(model.alertMessage.peek());
}

// The answer to "on loan to…" and the receipt printed after a lend wait for the server off the
// interface thread; each is done once, in its turn.
TEST_F(SlowServerTest, ReserveAndTheAutomaticReceiptWaitTheirTurnAndAreDoneOnce) {
    {
        auto [other, backend] = AppModel::connectRemote(served.web->address());
        other->signIn("head", "correct horse", vvdesktop::fixedNow);
        const int64_t reader = vvtest::addStudent(*other, "S2", "Ben", "Okri");
        other->checkOut(other->bookScanned("B000003", LibraryStore::ScanPreference::any)->id, reader, {}, clock);
    }
    std::vector<std::string> printed;
    ReceiptPrinter::setOpener([&](const std::string& html) { printed.push_back(html); });
    model.settings.modify([](LibrarySettings& s) { s.receiptsAuto = true; });
    enter("B000003");
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_TRUE(model.pendingReserve.peek()) << model.deskMessage.peek();

    HeldServer held(served.web->pid());
    model.reserve();
    ASSERT_TRUE(model.deskIsWorking()) << "the reservation waits for the server";
    w->update();
    ASSERT_TRUE(w->focus("desk.book"));
    enter("B000001");
    typeSlowly("B000");
    EXPECT_EQ(w->fieldText("desk.book"), "B000");
    EXPECT_TRUE(printed.empty());

    held.letGo();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    ReceiptPrinter::setOpener({});
    EXPECT_EQ(reservedAtServer(served), (std::vector<std::string>{"Wonder for Ada Lovelace"}));
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000003"}));
    ASSERT_EQ(printed.size(), 1u) << "one receipt, for the one lend";
    EXPECT_NE(printed[0].find("Holes"), std::string::npos);
    EXPECT_EQ(model.deskMessage.peek().find("Holes out to Ada Lovelace"), 0u) << model.deskMessage.peek();
    EXPECT_EQ(w->fieldText("desk.book"), "B000") << "the answers leave what was typed since";
    EXPECT_FALSE(model.alertMessage.peek());
}

// Fast scan over a server: the student card and the books after it are read in their order on the
// worker while the field takes the next scans; a server killed meanwhile keeps the scan for later.
TEST_F(SlowServerTest, FastScansKeepTheirOrderWhileTheFieldTakesKeysAndNoneIsLost) {
    model.setFastScan(true);
    model.clearDeskStudent();
    w->update();
    {
        HeldServer held(served.web->pid());
        ASSERT_TRUE(w->focus("desk.fastfield"));
        enter("S1");
        enter("B000001");
        enter("B000002");
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.fastfield"), "B0000");
        EXPECT_TRUE(lentAtServer(served).empty());
        held.letGo();
        ASSERT_TRUE(vvdesktop::settleDesk(model));
    }
    w->update();
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000002"}));
    ASSERT_TRUE(model.deskStudent.peek()) << "the card read first served the books after it";
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 2u);
    EXPECT_EQ(w->fieldText("desk.fastfield"), "B0000");

    w->type("03");
    {
        HeldServer held(served.web->pid());
        w->press(ui::Key::enter);
        w->update();
        ASSERT_TRUE(model.deskIsWorking());
        model.reloadCirculation();  // a list's reload waiting behind it, as a busy desk has
        killWhileHeld(held);
    }
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_EQ(rootScreen(model), RootScreen::serverProblem);
    EXPECT_EQ(model.fastCode.peek(), "B000003") << "the scan the server never answered goes back";
    EXPECT_FALSE(model.alertMessage.peek());
}

TEST_F(SlowServerTest, KeystrokesDuringALendLandInTheFieldAndTheNextScanWaitsItsTurn) {
    HeldServer held(served.web->pid());
    typeSlowly("B000001");
    w->press(ui::Key::enter);
    w->update();
    ASSERT_TRUE(model.deskIsWorking()) << "the lend waits for the server";
    EXPECT_EQ(w->fieldText("desk.book"), "") << "the field gave its scan up";

    // The next scan is typed and entered while the first lend is still out.
    typeSlowly("B000002");
    EXPECT_EQ(w->fieldText("desk.book"), "B000002");
    w->press(ui::Key::enter);
    w->update();
    typeSlowly("B0000");
    EXPECT_EQ(w->fieldText("desk.book"), "B0000") << "and the one after that";
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 0u) << "nothing applied before the server answers";
    EXPECT_EQ(w->focusedFieldId(), "desk.book");

    held.letGo();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 2u) << model.deskMessage.peek();
    EXPECT_EQ(model.deskMessage.peek().find("The Lighthouse Cat out to Ada Lovelace"), 0u)
        << "the second lend's answer was applied last: " << model.deskMessage.peek();
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000002"})) << "each lent once";
    EXPECT_EQ(w->fieldText("desk.book"), "B0000") << "the answers leave what was typed since";
    EXPECT_FALSE(model.alertMessage.peek());
}

TEST_F(SlowServerTest, AServerKilledMidLendKeepsTheScansInOrderAndLendsEachOnceWhenBack) {
    {
        HeldServer held(served.web->pid());
        typeSlowly("B000001");
        w->press(ui::Key::enter);
        w->update();
        typeSlowly("B000002");
        w->press(ui::Key::enter);
        w->update();
        typeSlowly("B000003");
        ASSERT_TRUE(model.deskIsWorking());
        // The lend out when it died fails; the one behind it waits for the server.
        killWhileHeld(held);
    }
    w->update();
    EXPECT_EQ(model.deskBookCode.peek(), "B000003") << "what was typed meanwhile stays";
    ASSERT_TRUE(model.connectionProblem.peek());
    EXPECT_EQ(rootScreen(model), RootScreen::serverProblem);
    EXPECT_FALSE(model.alertMessage.peek()) << "one server-problem state, no alerts";
    EXPECT_TRUE(lentAtServer(served).empty());

    served.web->startAgain();
    model.watchTick();
    settleWatch(model);
    ASSERT_FALSE(model.connectionProblem.peek());
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    model.loginUsername = "head";
    model.loginPassword = "correct horse";
    model.signIn();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    w->update();
    EXPECT_EQ(lentAtServer(served), (std::vector<std::string>{"B000001", "B000002"}))
        << "the two entered scans, once each: " << model.deskMessage.peek();
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 2u);
    EXPECT_EQ(w->fieldText("desk.book"), "B000003") << "the scan not yet entered waits in the field";
    EXPECT_FALSE(model.alertMessage.peek());
}

// A server held still past the client's limit: the window answers throughout and says what it
// waits for; once the server answers, the scan the desk gave up on is asked of the library before
// it is lent, so it is lent once, and the scan behind it follows in its turn.
TEST_F(SlowServerTest, AScanAServerHeldPastTheLimitNeverAnsweredIsLentOnceInItsTurn) {
    {
        HeldServer held(served.web->pid());
        model.serverBackend->setTimeout(8);
        enter("B000001");
        enter("B000002");
        typeSlowly("B0000");
        // The housekeeping pass comes round whatever the desk is doing.
        timed([&] { model.housekeepingPass(); });
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); }));
        EXPECT_TRUE(w->findText("Waiting for the server… 2 scans are kept and go in their turn."));
        EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        ASSERT_TRUE(keepAnswering([&] { return model.connectionProblem.peek().has_value(); }));
        EXPECT_EQ(rootScreen(model), RootScreen::serverProblem);
        EXPECT_TRUE(w->findText("2 scans are waiting and will be sent once the server answers and someone signs in."));
        EXPECT_TRUE(lentAtServer(served).empty());
        model.serverBackend->setTimeout(HTTPRemoteBackend::defaultTimeout);
    }
    // Let go, the server reads what it was sent while held (the scan's first step, or its lend)
    // before the watch finds it answering and the desk tries the scan again.
    model.watchTick();
    ASSERT_TRUE(keepAnsweringWhileItMoves([&] {
        return !model.isWatchingServer && !model.connectionProblem.peek() && settled() && !model.isSigningIn();
    })) << deskState();
    w->update();
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001", "B000002"})) << model.deskMessage.peek();
    EXPECT_FALSE(model.pendingReserve.peek()) << "the pupil's own loan is not offered as out to someone";
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 2u);
    EXPECT_EQ(model.deskMessage.peek().find("The Lighthouse Cat out to Ada Lovelace"), 0u) << model.deskMessage.peek();
    EXPECT_EQ(w->fieldText("desk.book"), "B0000");
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// With an offline copy, the scans behind a held server go to the copy's queue in their order, for
// the pupil still chosen; the one the server had after all is known when the queue is sent.
TEST_F(SlowServerTest, WithACopyTheScansBehindAHeldServerAreQueuedForThePupilAndEachLentOnce) {
    model.setOfflineKeepCopy(true);
    ASSERT_TRUE(keepAnswering([&] { return !model.isTakingOfflineCopy; }));
    ASSERT_TRUE(model.offlineDesk->hasCopy());
    {
        HeldServer held(served.web->pid());
        model.serverBackend->setTimeout(8);
        enter("B000001");
        enter("B000002");
        ASSERT_TRUE(keepAnswering([&] { return model.isOffline.peek() && !model.deskIsWorking(); }));
        ASSERT_TRUE(model.deskStudent.peek()) << "the pupil stays chosen";
        EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
        enter("B000003");
        EXPECT_EQ(model.offlineWaiting.peek(), 3) << model.deskMessage.peek();
        EXPECT_EQ(model.deskMessage.peek(), "Wonder out to Ada Lovelace. It will be sent when the server is back.");
        EXPECT_EQ(w->fieldText("desk.book"), "");
        model.serverBackend->setTimeout(HTTPRemoteBackend::defaultTimeout);
    }
    model.watchTick();
    ASSERT_TRUE(keepAnsweringWhileItMoves([&] {
        return !model.isWatchingServer && !model.isSendingOffline && !model.isTakingOfflineCopy &&
               !model.isOffline.peek() && !model.deskIsWorking();
    })) << deskState();
    w->update();
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001", "B000002", "B000003"}));
    EXPECT_EQ(model.offlineWaiting.peek(), 0);
    EXPECT_TRUE(model.offlineRefused.peek().empty());
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(model.deskStudent.peek()->admissionNumber, "S1");
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// The keyboard goes where the next scan goes: keys typed into the Student field before its answer
// are the book's, and move with the keyboard to the Book field once the pupil is found.
TEST_F(SlowServerTest, KeysTypedBeforeThePupilIsFoundGoToTheBookField) {
    model.clearDeskStudent();
    // The keyboard to the Student field as the desk gives it (the offscreen window reports no
    // focus changes of its own).
    model.deskBookFocused = false;
    model.deskStudentFocused = true;
    w->update();
    ASSERT_EQ(w->focusedFieldId(), "desk.student");
    {
        HeldServer held(served.web->pid());
        enter("S1");
        typeSlowly("B0000");
        EXPECT_EQ(w->focusedFieldId(), "desk.student");
        held.letGo();
        ASSERT_TRUE(vvdesktop::settleDesk(model));
    }
    w->update();
    ASSERT_TRUE(model.deskStudent.peek());
    EXPECT_EQ(w->fieldText("desk.student"), "S1");
    EXPECT_EQ(w->fieldText("desk.book"), "B0000");
    w->update();
    EXPECT_EQ(w->focusedFieldId(), "desk.book") << model.deskBookFocused.peek() << model.deskStudentFocused.peek();
    enter("01");
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"})) << model.deskMessage.peek();
}

const std::string waitingForTheServer = "Waiting for the server…";

// A change another computer made is noticed, and the server is held before it is read: the reload
// waits on the desk's worker, the window answers and says it waits, and the change is shown once
// the server answers.
TEST_F(SlowServerTest, AChangeNoticedAsTheServerStallsIsReadOffTheWindowAndShownAfter) {
    {
        auto [other, backend] = AppModel::connectRemote(served.web->address());
        other->signIn("head", "correct horse", vvdesktop::fixedNow);
        vvtest::addBook(*other, "B000004", "Matilda");
    }
    model.watchTick();
    // The check has its answer (it waits to be applied here) before the server is held.
    ASSERT_TRUE(ui::waitForBackgroundWork(20));
    {
        HeldServer held(served.web->pid());
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); }))
            << "the reload waits for the server off the window";
        EXPECT_TRUE(w->findText(waitingForTheServer));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("desk.book"));
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        EXPECT_FALSE(hasBook(model, "Matilda"));
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.isWatchingServer && !model.deskIsWorking(); }));
    w->update();
    EXPECT_TRUE(hasBook(model, "Matilda")) << "the change is shown";
    EXPECT_GT(model.lastServerRevision, 0);
    EXPECT_FALSE(w->findText(waitingForTheServer));
    EXPECT_EQ(w->fieldText("desk.book"), "B0000");
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Sign In to a held server: the lock screen takes keys and says it waits; the sign-in as it was
// pressed goes through once the server answers, and the desk's lists are read after it.
TEST_F(SlowServerTest, ASignInToAStalledServerWaitsOffTheWindowAndSignsInOnceItAnswers) {
    model.signOut();
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::signIn);
    model.loginUsername = std::string("head");
    model.loginPassword = std::string("correct horse");
    w->update();
    {
        HeldServer held(served.web->pid());
        timed([&] { ASSERT_TRUE(w->click("Sign In")); });
        ASSERT_TRUE(keepAnswering([&] { return bool(w->findText(waitingForTheServer)); })) << model.loginMessage.peek();
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("login.user"));
        typeSlowly("x");
        EXPECT_NE(w->fieldText("login.user").value_or("").find('x'), std::string::npos)
            << "the window took the key while the sign-in waited";
        EXPECT_FALSE(model.currentStaff.peek());
    }
    ASSERT_TRUE(keepAnswering([&] { return model.currentStaff.peek().has_value() && !model.deskIsWorking(); }))
        << model.loginMessage.peek();
    w->update();
    EXPECT_EQ(model.currentStaff.peek()->username, "head") << "the name as it was when Sign In was pressed";
    EXPECT_EQ(rootScreen(model), RootScreen::main);
    EXPECT_EQ(model.loginMessage.peek(), "");
    EXPECT_EQ(model.books.peek().size(), 3u) << "the lists were read after the sign-in";
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Try Again on the server-problem page while the server is still held: the page answers and says
// it waits; once the server answers, the desk comes back and the scan that waited is lent once.
TEST_F(SlowServerTest, TryAgainAsksAStalledServerOffTheWindowAndTheDeskGoesOnOnceItAnswers) {
    {
        HeldServer held(served.web->pid());
        model.serverBackend->setTimeout(4);
        enter("B000001");
        ASSERT_TRUE(keepAnswering([&] { return model.connectionProblem.peek().has_value(); }));
        model.serverBackend->setTimeout(HTTPRemoteBackend::defaultTimeout);
        w->update();
        ASSERT_EQ(rootScreen(model), RootScreen::serverProblem);
        timed([&] { ASSERT_TRUE(w->click("Try Again")); });
        ASSERT_TRUE(keepAnswering([&] { return bool(w->findText(waitingForTheServer)); }));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        EXPECT_TRUE(model.connectionProblem.peek()) << "the page stays while the check is out";
        timed([&] { ASSERT_TRUE(w->click("Try Again")); });
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.connectionProblem.peek() && !model.deskIsWorking(); }));
    w->update();
    EXPECT_EQ(rootScreen(model), RootScreen::main);
    EXPECT_FALSE(w->findText(waitingForTheServer));
    EXPECT_EQ(lentInOrder(served), (std::vector<std::string>{"B000001"})) << model.deskMessage.peek();
    EXPECT_EQ(model.deskStudentLoans.peek().size(), 1u);
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Connect to a held server: the window answers and the form says it waits; once the server
// answers, its library is in use, signed in, with its lists read.
TEST_F(SlowServerTest, TheConnectFormAsksAStalledServerOffTheWindowAndConnectsOnceItAnswers) {
    model.adopt(local.store);
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::main);
    {
        HeldServer held(served.web->pid());
        startConnecting();
        ASSERT_TRUE(keepAnswering([&] { return model.connectMessage.peek() == waitingForTheServer; }))
            << model.connectMessage.peek();
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("desk.book"));
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        EXPECT_EQ(model.store, local.store) << "this computer's library while the server is away";
        EXPECT_EQ(model.connectPassword.peek(), "correct horse");
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.isConnecting() && !model.deskIsWorking(); }));
    w->update();
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    ASSERT_TRUE(model.currentStaff.peek());
    EXPECT_EQ(model.currentStaff.peek()->username, "head");
    EXPECT_EQ(model.connectMessage.peek(), "");
    EXPECT_EQ(model.connectPassword.peek(), "");
    ASSERT_TRUE(saved());
    EXPECT_EQ(model.books.peek().size(), 3u) << "the lists were read after the connect";
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// A connect answered just before the server stalls: what the screens show of the new library
// is read on the desk's worker, and shown once the server answers again.
TEST_F(SlowServerTest, TheListsOfANewlyConnectedServerAreReadOffTheWindowWhenItStalls) {
    model.adopt(local.store);
    startConnecting();
    ASSERT_TRUE(ui::waitForBackgroundWork(20));
    {
        HeldServer held(served.web->pid());
        ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); }));
        EXPECT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
        EXPECT_TRUE(w->findText(waitingForTheServer));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("desk.student"));
        typeSlowly("S1");
        EXPECT_EQ(w->fieldText("desk.student"), "S1");
        EXPECT_TRUE(model.books.peek().empty());
    }
    ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); }));
    w->update();
    EXPECT_EQ(model.books.peek().size(), 3u);
    EXPECT_EQ(model.students.peek().size(), 1u);
    EXPECT_FALSE(model.connectionProblem.peek());
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Try Again with no library in use (the server was away when the program started): the server
// answers the check, then stalls; the sign-in screen shows at once, and the lists follow the
// sign-in once the server answers.
TEST_F(SlowServerTest, TryAgainWithNoLibraryShowsTheSignInWhileTheServerStallsAfterTheCheck) {
    model.adopt(nullptr);
    model.connectionProblem = std::string("The server at the address saved couldn't be reached.");
    SavedServer{served.web->address(), "head"}.save(folder.path);
    w->update();
    ASSERT_EQ(rootScreen(model), RootScreen::serverProblem);
    timed([&] { ASSERT_TRUE(w->click("Try Again")); });
    ASSERT_TRUE(ui::waitForBackgroundWork(20));
    {
        HeldServer held(served.web->pid());
        ASSERT_TRUE(keepAnswering([&] { return model.store != nullptr; }));
        ASSERT_TRUE(keepAnswering([&] { return rootScreen(model) == RootScreen::signIn; }));
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("login.user"));
        typeSlowly("x");
        EXPECT_NE(w->fieldText("login.user").value_or("").find('x'), std::string::npos);
        for (int i = 0; i < 50; ++i) timed([&] { w->update(); });
    }
    model.loginUsername = std::string("head");
    model.loginPassword = std::string("correct horse");
    model.signIn();
    ASSERT_TRUE(keepAnswering([&] { return model.currentStaff.peek().has_value() && !model.deskIsWorking(); }))
        << model.loginMessage.peek();
    EXPECT_EQ(model.books.peek().size(), 3u) << "read after the sign-in";
    EXPECT_FALSE(model.connectionProblem.peek());
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// Sign Out while the server is held: the sign-in screen at once, and the line in the activity
// log once the server answers.
TEST_F(SlowServerTest, SignOutWritesItsActivityLineOffTheWindow) {
    auto signedOutLines = [&] {
        LibraryStore direct = served.direct();
        int64_t lines = 0;
        for (const ActivityEntry& entry : direct.recentActivity(20)) lines += entry.action == "Signed out" ? 1 : 0;
        return lines;
    };
    {
        HeldServer held(served.web->pid());
        timed([&] { model.signOut(); });
        timed([&] { w->update(); });
        EXPECT_EQ(rootScreen(model), RootScreen::signIn);
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("login.user"));
        typeSlowly("x");
        EXPECT_NE(w->fieldText("login.user").value_or("").find('x'), std::string::npos);
        held.letGo();
        ASSERT_TRUE(ui::waitForBackgroundWork(20));
    }
    EXPECT_EQ(signedOutLines(), 1);
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// A change another computer made, noticed while a section other than the desk is shown: what
// that section reads beyond the lists waits for a server held meanwhile off the window, and is
// shown once it answers.
TEST_F(SlowServerTest, WhatASectionReadsBeyondTheListsAfterAReloadWaitsOffTheWindow) {
    auto [other, backend] = AppModel::connectRemote(served.web->address());
    other->signIn("head", "correct horse", vvdesktop::fixedNow);
    struct Case {
        const char* name;
        Section section;
        std::function<void()> change;
        std::function<size_t()> shown;
    };
    const Case cases[] = {
        {"a stocktake started", Section::stocktake, [&] { other->startStocktake("Spring count", "", clock); },
         [&] { return model.stocktakes.peek().size(); }},
        {"a reading list made", Section::books,
         [&] {
             ReadingList list;
             list.name = "Summer reads";
             other->saveReadingList(list, clock);
         },
         [&] { return model.readingLists.peek().size(); }},
        {"a custom report saved", Section::reports,
         [&] {
             CustomReportDefinition report = CustomReportDefinition::make();
             report.name = "Late books";
             other->saveCustomReport(report);
         },
         [&] { return model.customReports.peek().size(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.showSection(c.section);
        ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking(); }));
        ASSERT_EQ(c.shown(), 0u);
        c.change();
        {
            std::optional<HeldServer> held;
            watchAndHoldAsTheReloadIsApplied(held);
            ASSERT_TRUE(keepAnswering([&] { return model.deskWaitsForServer.peek(); }))
                << "the section's own read waits for the server off the window; " << deskState();
            EXPECT_TRUE(timerFiresWithinTwoFrames());
            EXPECT_EQ(c.shown(), 0u);
        }
        ASSERT_TRUE(keepAnswering([&] { return !model.deskIsWorking() && !model.isWatchingServer; }));
        EXPECT_EQ(c.shown(), 1u) << "shown once the server answered";
    }
    EXPECT_FALSE(model.alertMessage.peek());
    EXPECT_FALSE(model.connectionProblem.peek());
    expectNoStepWaitedForTheServer();
}

// The student window open over a server: a change another computer made is read for it on a
// worker, the main window answering while the server is held; the book shows once it answers.
TEST_F(SlowServerTest, TheStudentWindowsReloadWaitsForAStalledServerOffTheWindow) {
    model.kiosk->windowAppeared();
    ASSERT_TRUE(ui::waitForBackgroundWork(20));
    ui::Application::shared().processEvents();
    auto listsMatilda = [&] {
        for (const BookListing& listing : model.kiosk->listings.peek())
            if (listing.book.title == "Matilda") return true;
        return false;
    };
    ASSERT_FALSE(listsMatilda());
    {
        auto [other, backend] = AppModel::connectRemote(served.web->address());
        other->signIn("head", "correct horse", vvdesktop::fixedNow);
        vvtest::addBook(*other, "B000004", "Matilda");
    }
    {
        std::optional<HeldServer> held;
        watchAndHoldAsTheReloadIsApplied(held);
        framesForAWhile();
        EXPECT_TRUE(hasBook(model, "Matilda")) << "the desk's lists are in";
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("desk.book"));
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.book"), "B0000");
        EXPECT_FALSE(listsMatilda());
    }
    ASSERT_TRUE(keepAnswering(listsMatilda)) << "the student window shows the new book";
    EXPECT_FALSE(model.alertMessage.peek());
    model.kiosk->windowClosed();

    // Opened again while the server is held: it reads on a worker and shows what it missed after.
    auto listsCoraline = [&] {
        for (const BookListing& listing : model.kiosk->listings.peek())
            if (listing.book.title == "Coraline") return true;
        return false;
    };
    {
        auto [other, backend] = AppModel::connectRemote(served.web->address());
        other->signIn("head", "correct horse", vvdesktop::fixedNow);
        vvtest::addBook(*other, "B000005", "Coraline");
    }
    watchUpToTheReloadsAnswer();
    ASSERT_TRUE(keepAnswering([&] { return hasBook(model, "Coraline"); }));
    model.deskBookCode = std::string();
    w->update();
    {
        HeldServer held(served.web->pid());
        timed([&] { model.kiosk->windowAppeared(); });
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        ASSERT_TRUE(w->focus("desk.book"));
        typeSlowly("B0000");
        EXPECT_EQ(w->fieldText("desk.book"), "B0000");
    }
    ASSERT_TRUE(keepAnswering(listsCoraline)) << "the opened student window shows what it missed";
    model.kiosk->windowClosed();
    expectNoStepWaitedForTheServer();
}

// The pupil's Print Receipt, Renew and Return at the desk while the server is held: the window answers and
// takes the next scan's keys; each is done once when the server answers.
TEST_F(SlowServerTest, TheDesksReceiptRenewAndReturnWaitForAStalledServerOffTheWindow) {
    enter("B000001");
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    ASSERT_EQ(model.deskStudentLoans.peek().size(), 1u) << model.deskMessage.peek();
    std::vector<std::string> printed;
    ReceiptPrinter::setOpener([&](const std::string& html) { printed.push_back(html); });
    struct Case {
        const char* name;
        std::function<void(const LoanDetail&)> act;
        const char* logged;
        std::vector<std::string> lentAfter;
        size_t theirsAfter;
    };
    const Case cases[] = {
        {"Print Receipt",
         [&](const LoanDetail& loan) { model.printReceipt(loan.loan.studentID, {}, false); },
         "",
         {"B000001"},
         1},
        {"Renew", [&](const LoanDetail& loan) { model.renew(loan); }, "Renewed a loan", {"B000001"}, 1},
        {"Return", [&](const LoanDetail& loan) { model.returnFromList(loan); }, "Returned a book", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoanDetail loan = model.deskStudentLoans.peek().at(0);
        ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { c.act(loan); }));
        EXPECT_EQ(activityLines(c.logged), *c.logged ? 1 : 0);
        EXPECT_EQ(lentAtServer(served), c.lentAfter);
        EXPECT_EQ(model.deskStudentLoans.peek().size(), c.theirsAfter);
        model.deskBookCode = std::string();
        w->update();
    }
    ReceiptPrinter::setOpener({});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("Holes"), std::string::npos);
    EXPECT_EQ(model.loansMessage.peek(), "Holes returned.");
    EXPECT_FALSE(model.alertMessage.peek());
    expectNoStepWaitedForTheServer();
}

// The desk's Paid, Waive and rating faces while the server is held: the window answers, and each is
// written once the server answers again.
TEST_F(SlowServerTest, TheDesksFinesAndRatingFacesWaitForAStalledServerOffTheWindow) {
    const int64_t studentID = model.deskStudent.peek()->id;
    const int64_t bookID = served.direct().bookByBarcode("B000003")->id;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> written;
    };
    const Case cases[] = {
        {"Paid", [&] { model.settleStudentFines(studentID, FineState::paid); },
         [&] { return activityLines("Took payment of a student's fines") == 1; }},
        {"Waive", [&] { model.settleStudentFines(studentID, FineState::waived); },
         [&] { return activityLines("Waived a student's fines") == 1; }},
        {"a rating face",
         [&] {
             model.ratePrompt =
                 RatePrompt{.bookID = bookID, .studentID = studentID, .firstName = "Ada", .title = "Wonder"};
             model.saveRating(BookRating::loved);
         },
         [&] { return served.direct().studentRatings(studentID).size() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(actWhileHeld([&] { c.act(); }));
        EXPECT_TRUE(c.written());
        EXPECT_FALSE(model.alertMessage.peek());
        model.deskBookCode = std::string();
        w->update();
    }
    EXPECT_EQ(model.deskMessage.peek(), "Thank you! Your answer is saved.");
    expectNoStepWaitedForTheServer();
}

// Use This Computer's Library while the server is held: this computer's library at once, and the
// server's sign-in ended once it answers.
TEST_F(SlowServerTest, LeavingAStalledServerSignsOutOffTheWindow) {
    const std::optional<std::string> token = model.serverBackend->token();
    ASSERT_TRUE(token);
    {
        HeldServer held(served.web->pid());
        timed([&] { model.useThisComputersLibrary(); });
        timed([&] { w->update(); });
        EXPECT_FALSE(model.store && model.store->isRemote());
        EXPECT_FALSE(saved());
        EXPECT_TRUE(timerFiresWithinTwoFrames());
        held.letGo();
        ASSERT_TRUE(ui::waitForBackgroundWork(20));
    }
    LibraryStore leftBehind(std::make_shared<HTTPRemoteBackend>(served.web->address(), token), {});
    EXPECT_THROW(leftBehind.staffMembers(), RemoteFailure) << "the server forgot the sign-in";
    expectNoStepWaitedForTheServer();
}

}  // namespace

namespace {

// A language picked in Settings while the server is gone: the library keeps its language, and the
// settings window says beside the menu why, in that language and the desk's own words, not the
// transport's.
TEST_F(ServerTest, ALanguagePickedWhileTheServerIsDownSaysWhyBesideTheMenu) {
    ostrin::Translator::reset();
    ostrin::Translator::addSource(VevuvezLocalisation::source());
    ostrin::Translator::addSource({resourceFolder(), VevuvezLocalisation::subdirectory});
    vvdesktop::ServedLibrary served([](LibraryStore& library) {
        LibrarySettings settings = library.settings();
        settings.language = "de";
        library.saveSettings(settings);
    });
    connect(served.web->address(), "head", "correct horse");
    ASSERT_TRUE(model.store && model.store->isRemote()) << model.connectMessage.peek();
    ASSERT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), "de");
    TestWindow main([this] { return ui::AnyView(RootView(model, [](const std::string&) {})); }, {1100, 760});
    TestWindow settings([this] { return ui::AnyView(SettingsWindow(model)); }, {880, 700});

    served.web->stop(SIGKILL);
    ASSERT_TRUE(settings.click("languageMenu"));
    const auto& all = ostrin::AppLanguages::allCases();
    const size_t russian = std::find(all.begin(), all.end(), ostrin::AppLanguage::russian) - all.begin();
    ASSERT_TRUE(settings.chooseMenuItem({settings.openMenu().at(russian).title}));
    ASSERT_TRUE(framesUntil(&settings, [&] { return !model.deskIsWorking() && model.connectionProblem.peek(); }));
    main.update();
    settings.update();

    EXPECT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), "de") << "the library's language kept";
    EXPECT_EQ(model.settings.peek().language, "de");
    const std::string why =
        tr("The language wasn't changed because the server at %@ isn't answering. Choose it "
           "again once it answers.",
           {model.serverLabel()});
    EXPECT_NE(why.find("Sprache"), std::string::npos) << why;
    const std::vector<std::string> shown = settings.texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), why), shown.end()) << "said beside the menu";
    for (const std::string& text : shown) EXPECT_EQ(text.find("Couldn't"), std::string::npos) << text;
    EXPECT_TRUE(settings.findText(ostrin::AppLanguages::displayName(ostrin::AppLanguage::german)))
        << "the menu shows the language kept";
    EXPECT_FALSE(model.alertMessage.peek()) << "no alert waits behind the server-problem page";

    // Once it answers, the same choice is made, and the line goes.
    served.web->startAgain();
    model.watchTick();
    settleWatch(model);
    model.loginUsername = "head";
    model.loginPassword = "correct horse";
    model.signIn();
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    model.setLanguage(ostrin::AppLanguage::russian);
    ASSERT_TRUE(vvdesktop::settleDesk(model));
    settings.update();
    EXPECT_EQ(ostrin::AppLanguages::rawValue(ostrin::Translator::language()), "ru");
    EXPECT_EQ(served.direct().settings().language, "ru");
    const std::vector<std::string> after = settings.texts();
    EXPECT_EQ(std::find(after.begin(), after.end(), why), after.end());
    ostrin::Translator::reset();
}

}  // namespace
