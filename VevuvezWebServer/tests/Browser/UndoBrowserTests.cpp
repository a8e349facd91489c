// The undo page and the feedback forms in a real browser: run by tools/browser-tests.sh with
// VV_BROWSER_TESTS set.

#include <gtest/gtest.h>

#include <cstdlib>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

// Serves a small library to a Node script while a stub server stands in for the feedback address.
// The script's exit status covers the pages, the stub's recorded requests show what feedback was
// sent, and the store shows what became of the loans.
TEST(BrowserUndo, UndoALoanAndSendFeedbackInChromium) {
    if (!std::getenv("VV_BROWSER_TESTS")) GTEST_SKIP() << "run by tools/browser-tests.sh";
    LoopbackServer stub([](const ReceivedRequest&) { return Reply::status(204, ""); });
    // Set before the app is built and held until the test ends, so feedback from the run goes to
    // the stub.
    vevuvez::testing::ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", stub.url("/contact/feedback.php").c_str());
    CurrentConfig config{WebConfig()};
    LibraryFile library;
    auto& store = *library.store;
    auto admin = addAdministrator(store);
    Student s;
    s.admissionNumber = "A1";
    s.firstName = "Ada";
    s.lastName = "Lovelace";
    store.saveStudent(s);
    Book b;
    b.barcode = "FREE";
    b.title = "Spare Book";
    store.saveBook(b);

    AppState app(library.store);
    RunningServer server(app.makeRouter());
    auto lookup = app.session(std::nullopt);
    app.sessions.setStaff(lookup.token, admin);
    auto result =
        runProgram({"node", std::string(VV_TEST_DATA_DIR) + "/Browser/undo.mjs", server.url(""), lookup.token});
    EXPECT_EQ(result.status, 0) << result.output;
    std::cout << result.output;
    auto requests = stub.requests();
    // Stops on a wrong count, because the next lines index both requests. Their order matters: the
    // question comes first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Json::parse(requests[0].body).at("type"), "Question");
    EXPECT_EQ(Json::parse(requests[1].body).at("type"), "Feature request");
    // The seed lends nothing, so a loan made during the run must have been taken back by now.
    EXPECT_TRUE(store.currentLoans().empty());
}
