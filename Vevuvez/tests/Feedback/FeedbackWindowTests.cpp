// The report-an-issue window against a real HTTPS peer (Python's ssl behind a test CA) that
// records every report it is sent.

#include <gtest/gtest.h>

#include <thread>

#include "OstrinLocalisation/Translator.hpp"
#include "Vevuvez/Feedback/FeedbackWindow.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/tests/Support/DesktopTestSupport.hpp"
#include "Vevuvez/tests/Support/SceneSupport.hpp"
#include "VevuvezKit/tests/Roster/RosterPeer.hpp"
#include "platform/ui/TestKit.hpp"
#include "platform/ui/tests/Support/Found.hpp"

using namespace vevuvez;
using namespace vevuvez::desktop;
using namespace vevuvez::testing;
using ui::testing::TestWindow;

namespace {

// Drives the feedback form as a user would and checks both what the window shows and the JSON that
// reaches a local server. The fixture ties an AppModel, a FeedbackModel and a peer with prepared
// replies together: serve starts the peer, makeFeedback builds a model that sends to the peer's
// port, and window shows that model. They must be called in this order, because the port is copied
// when the model is made and the window reads the model as it builds. After a click on Send,
// waitForSend runs the event loop until the reply is in. The last test opens the same window from
// the application's Help menu.
const std::string endpoint = "https://sis.example.org/contact/feedback.php";

// The model can call environment() in its initialiser because the ModelFixture base is built
// before any member. Members go in reverse order, so the feedback model is destroyed before the
// peer it sends to.
struct FeedbackWindowTest : ::testing::Test, vvdesktop::ModelFixture {
    AppModel model{environment()};
    std::unique_ptr<RosterPeer> peer;
    std::unique_ptr<FeedbackModel> feedback;

    void SetUp() override {
        model.settings.modify([](LibrarySettings& s) {
            s.schoolName = "Oakfield Primary";
            s.language = "en";
        });
    }
    // The language belongs to the whole process, so the German test would otherwise leave later
    // tests looking for English texts in German.
    void TearDown() override { ostrin::Translator::setLanguage(ostrin::AppLanguage::english); }

    // The peer answers each report with the next of these replies.
    void serve(std::vector<Json> replies) {
        // A second call replaces the peer, and with it the record of what was received. A feedback
        // model made earlier still holds the old port.
        peer = std::make_unique<RosterPeer>(
            std::vector<Json>{RosterPeer::route("POST", "/contact/feedback.php", std::move(replies))});
    }
    FeedbackModel::Environment environmentFor(std::string address = endpoint) {
        FeedbackModel::Environment e;
        e.preferences = model.environment().preferences;
        e.config = {std::move(address), "0123456789abcdefABCDEF0123456789", "help@maker.example"};
        // Tests that send nothing start no peer; port 1 merely fills the place.
        const int port = peer ? peer->port : 1;
        e.fetch = [port](const HTTPRequest& request) {
            HTTPClient::Options options;
            options.caFile = RosterCertificates::shared().folder.file("ca.pem");
            // Requests for sis.example.org on port 443 go to the peer on this computer, while the
            // URL and the name checked in the certificate stay those of the real address. The test
            // CA is what lets that check succeed.
            options.connectTo = {"sis.example.org:443:127.0.0.1:" + std::to_string(port)};
            return HTTPClient::sendWith(request, options);
        };
        // A fixed text stands in for the computer's own, so the report can be compared word for
        // word on any machine.
        e.system = [] { return std::string("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)"); };
        return e;
    }
    FeedbackModel& makeFeedback(std::string address = endpoint) {
        // Any model from before is destroyed here, so a window showing it must be gone first; the
        // tests that loop make their window inside the loop for this reason.
        feedback = std::make_unique<FeedbackModel>(environmentFor(std::move(address)));
        return *feedback;
    }
    TestWindow window(ui::ColorScheme scheme = ui::ColorScheme::light) {
        return TestWindow([this] { return ui::AnyView(FeedbackWindow(model, *feedback)); }, {520, 440}, scheme);
    }
    // Fills the form as a person types.
    static void fill(TestWindow& w, const std::string& email, const std::string& subject, const std::string& details) {
        // The e-mail may be remembered from before.
        ASSERT_TRUE(w.focus("feedback.email"));
        ASSERT_TRUE(w.replaceText("feedback.email", email));
        ASSERT_TRUE(w.focus("feedback.subject"));
        w.type(subject);
        ASSERT_TRUE(w.focus("feedback.details"));
        w.type(details);
    }
    // Runs the user-interface thread until the send in flight has ended (at most 20 s).
    void waitForSend(TestWindow& w) {
        // The limit is 400 rounds of 50 ms, which is 20 s. Each round handles events first, as the
        // end of a send is seen only once the event loop has run.
        for (int i = 0; i < 400 && feedback->isSending.peek(); ++i) {
            ui::Application::shared().processEvents();
            if (feedback->isSending.peek()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(feedback->isSending.peek());
        // The model has changed by now, but the tree still shows the sending state until it is
        // built again.
        w.update();
    }
    Json lastReport() {
        auto received = peer->received();
        // With nothing received this gives a null value, so the comparisons in the test fail with
        // a message where back() on an empty list would be undefined.
        if (received.empty()) return Json();
        // The peer records the body as text, so the JSON inside it needs parsing a second time.
        return Json::parse(received.back()["body"].get<std::string>());
    }
    static bool sendEnabled(const TestWindow& w) {
        // The disabled mark may sit on the button or on a node within it, so both are searched. A
        // button that is not in the tree counts as not enabled.
        auto send = w.inspect("feedback.send");
        return send && !send->disabled &&
               !send->first([](const ui::testing::ViewNode& n) { return n.disabled; }).has_value();
    }
    static std::string placeholder(const TestWindow& w, const std::string& id) {
        auto field = w.inspect(id);
        // The id may belong to a wrapper round the real field, so the first node with a
        // placeholder is taken; an empty string means there was none.
        auto withOne =
            field ? field->first([](const ui::testing::ViewNode& n) { return !n.placeholder.empty(); }) : std::nullopt;
        return withOne ? withOne->placeholder : "";
    }
};

TEST_F(FeedbackWindowTest, AFeatureRequestHasNoTypeAndAProblemReportComesBackToProblem) {
    serve({RosterPeer::reply(204, "")});
    makeFeedback().start(false);
    TestWindow w = window();
    ASSERT_TRUE(w.find("feedback.type"));
    ASSERT_TRUE(w.click("Problem"));
    // Picking a kind other than the first one matters for the end of the test, where the form must
    // have gone back to "Problem".
    ASSERT_TRUE(w.chooseMenuItem({"Translation issue"}));
    EXPECT_EQ(feedback->kind.peek(), FeedbackKind::translation);

    // The argument selects the mode: true for a feature request, false for a problem report. The
    // same model and window are used again, as when the user picks the other menu item with the
    // window open.
    feedback->start(true);
    w.update();
    EXPECT_FALSE(w.find("feedback.type"));
    EXPECT_TRUE(w.findText("Feature Request"));
    EXPECT_TRUE(w.findText("Tell us what would make Vevuvez better."));
    EXPECT_EQ(placeholder(w, "feedback.subject"), "e.g. Print a class reading list");
    fill(w, "librarian@oakfield.example", "Class lists", "Print a class reading list, please.");
    EXPECT_TRUE(sendEnabled(w));
    w.writePNG("report-window-feature-light");
    ASSERT_TRUE(w.click("feedback.send"));
    waitForSend(w);
    Json sent = lastReport();
    // A feature request has no picker, so this type comes from the mode and not from the
    // translation issue chosen earlier.
    EXPECT_EQ(sent["type"], "Feature request");
    EXPECT_EQ(sent["email"], "librarian@oakfield.example");
    EXPECT_EQ(sent["subject"], "Class lists");
    EXPECT_EQ(sent["details"], "Print a class reading list, please.");
    EXPECT_EQ(sent["school"], "Oakfield Primary");
    EXPECT_EQ(sent["language"], "en");
    EXPECT_EQ(sent["version"], "Desktop 10.0.2");
    EXPECT_EQ(sent["system"], "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0)");
    EXPECT_EQ(sent["key"], "0123456789abcdefABCDEF0123456789");

    feedback->start(false);
    w.update();
    ASSERT_TRUE(w.find("feedback.type"));
    ASSERT_TRUE(w.inspect("feedback.type"));
    EXPECT_TRUE(w.inspect("feedback.type")->first([](const auto& n) { return n.text == "Problem"; }))
        << "not the translation issue chosen before";
    EXPECT_TRUE(w.findText("Report an Issue"));
}

TEST_F(FeedbackWindowTest, ATranslationIssueHasItsOwnPromptsAndTravelsUntranslated) {
    // Only this table: the program's own would translate the texts expected in English.
    ostrin::Translator::reset();
    // The folder has to last as long as the window, since the translator is given its path as a
    // source.
    vvtest::TempFolder tables;
    std::filesystem::create_directories(tables.path / "Resources/Localization");
    tables.write("Resources/Localization/de.json",
                 R"({"strings": {"Translation issue": "Übersetzungsfehler", "Problem": "Problem"}})");
    ostrin::Translator::addSource({tables.path, "Resources/Localization"});
    ostrin::Translator::setLanguage(ostrin::AppLanguage::german);
    serve({RosterPeer::reply(204, "")});
    makeFeedback().start(false);
    TestWindow w = window();
    // This text is not in the small table, so it appears in English although the language is
    // German.
    EXPECT_EQ(placeholder(w, "feedback.subject"), "A few words");
    EXPECT_TRUE(
        w.findText("The report includes your school's name, the Vevuvez version and your computer's "
                   "system version."));
    ASSERT_TRUE(w.click("Problem"));
    // The menu shows the translated label, so the choice is made by the German text.
    ASSERT_TRUE(w.chooseMenuItem({"Übersetzungsfehler"}));
    w.update();
    EXPECT_EQ(placeholder(w, "feedback.subject"), "e.g. Untranslated text in Settings");
    EXPECT_TRUE(w.findText("Say which language, where the text appears and what it should say."));
    fill(w, "a@b.example", "Untranslated", "The Loans page");
    ASSERT_TRUE(w.click("feedback.send"));
    waitForSend(w);
    // The label on screen was "Übersetzungsfehler", but the report carries the English name, so
    // whoever reads it gets the same word in every language.
    EXPECT_EQ(lastReport()["type"], "Translation issue");
}

TEST_F(FeedbackWindowTest, TheOutcomeOfASend) {
    struct Case {
        int status;
        bool thanked;
        std::string shown;
    };
    // The refusal must name the status, here 500, and the support address from the configuration;
    // the thanks must name the address typed into the form.
    const Case cases[] = {
        {204, true,
         "Thank you. Your report has been sent to Ostrin and we will reply to head@oakfield.example if we need to "
         "know more."},
        {500, false,
         "The server did not accept the report (error 500). Please try again later, or email help@maker.example."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Slow enough for the sending state to be seen.
        Json reply = RosterPeer::reply(c.status, "");
        reply["delay"] = 0.5;
        serve({reply});
        makeFeedback().start(false);
        TestWindow w = window();
        fill(w, "head@oakfield.example", "Crash", "It stopped.");
        ASSERT_TRUE(w.click("feedback.send"));
        // The click itself sets the flag, before any events are handled. The half second of delay
        // keeps the reply from ending the send before the window is inspected.
        EXPECT_TRUE(feedback->isSending.peek());
        w.update();
        EXPECT_TRUE(w.findText("Sending…"));
        EXPECT_FALSE(sendEnabled(w));
        waitForSend(w);
        EXPECT_EQ(feedback->sent.peek(), c.thanked);
        EXPECT_TRUE(w.findText(c.shown));
        // Success empties the subject, while a refusal leaves "Crash" in place.
        EXPECT_EQ(feedback->subject.peek(), c.thanked ? "" : "Crash") << "a failed report stays to be sent again";
        w.writePNG(c.thanked ? "report-window-thanks-light" : "report-window-refused-light");
    }
}

TEST_F(FeedbackWindowTest, OpeningAgainWhileSendingKeepsTheReport) {
    Json slow = RosterPeer::reply(204, "");
    // One second leaves room for the second opening and the second send while the first is still
    // under way.
    slow["delay"] = 1.0;
    serve({slow});
    makeFeedback().start(false);
    TestWindow w = window();
    fill(w, "head@oakfield.example", "Slow", "Takes a while.");
    ASSERT_TRUE(w.click("feedback.send"));
    // A start normally gives a blank form; during a send it must leave the fields alone.
    feedback->start(false);
    EXPECT_EQ(feedback->subject.peek(), "Slow");
    EXPECT_EQ(feedback->details.peek(), "Takes a while.");
    w.update();
    EXPECT_FALSE(sendEnabled(w)) << "a second send cannot start";
    // This goes round the disabled button straight to the model, which must itself ignore a send
    // while one is running. The count of one received report below proves that it did.
    feedback->send("Oakfield Primary", "en");
    waitForSend(w);
    EXPECT_EQ(peer->received().size(), 1u);
    EXPECT_TRUE(feedback->sent.peek());

    // Send Another: a blank report from the same person.
    ASSERT_TRUE(w.click("Send Another"));
    w.update();
    EXPECT_EQ(w.fieldText("feedback.subject"), "");
    EXPECT_EQ(feedback->details.peek(), "");
    EXPECT_EQ(w.fieldText("feedback.email"), "head@oakfield.example");
}

TEST_F(FeedbackWindowTest, TheEmailAndOrderNumberAreRememberedForTheNextRunEvenAfterAFailure) {
    {
        // No peer is needed, as nothing is sent; the point is that a fresh preferences file gives
        // an empty address.
        makeFeedback().start(false);
        EXPECT_EQ(feedback->email.peek(), "") << "the first opening on this computer";
        feedback.reset();
    }
    // A refusal is used on purpose: the address and order number must be stored whether or not the
    // report was accepted.
    serve({RosterPeer::reply(503, "")});
    makeFeedback().start(false);
    TestWindow w = window();
    fill(w, "head@oakfield.example", "Crash", "It stopped.");
    ASSERT_TRUE(w.focus("feedback.order"));
    w.type("VV-1234");
    ASSERT_TRUE(w.click("feedback.send"));
    waitForSend(w);
    EXPECT_FALSE(feedback->message.peek().empty());

    // The next run reads the same preferences file afresh.
    FeedbackModel::Environment next = environmentFor();
    // A new Preferences object on the same file shows that the values reached the disk; sharing
    // the old object would also pass with values held only in memory.
    next.preferences = std::make_shared<platform::Preferences>(model.environment().preferences->file());
    FeedbackModel again(next);
    // There is no call to start here, so the constructor alone must have read the stored values.
    EXPECT_EQ(again.email.peek(), "head@oakfield.example");
    EXPECT_EQ(again.order.peek(), "VV-1234");
}

TEST_F(FeedbackWindowTest, WithoutAUsableEndpointSendingIsNotOffered) {
    // One address is missing and the other has a scheme that is not HTTPS; both must count as not
    // set up.
    for (std::string address : {std::string(), std::string("ftp://maker.example/contact/feedback.php")}) {
        SCOPED_TRACE(address);
        makeFeedback(address).start(false);
        TestWindow w = window();
        fill(w, "head@oakfield.example", "Crash", "It stopped.");
        // The form is complete, so the disabled button below can only be due to the endpoint.
        EXPECT_TRUE(feedback->report().isReady());
        EXPECT_FALSE(sendEnabled(w));
        EXPECT_TRUE(w.findText("Reporting is not set up in this build."));
        // Calling the model directly must not begin a send either.
        feedback->send("Oakfield Primary", "en");
        EXPECT_FALSE(feedback->isSending.peek());
    }
}

TEST_F(FeedbackWindowTest, PicturesInTheDarkAppearance) {
    // One reply is enough for both passes, since only the problem report is sent; the feature pass
    // ends at the continue.
    serve({RosterPeer::reply(204, "")});
    for (bool feature : {false, true}) {
        makeFeedback().start(feature);
        TestWindow w = window(ui::ColorScheme::dark);
        fill(w, "head@oakfield.example", "Crash", "It stopped.");
        w.writePNG(feature ? "report-window-feature-dark" : "report-window-problem-dark");
        if (feature) continue;
        // The kind is set on the model and not through the menu, as only the look of the window
        // matters here.
        feedback->kind = FeedbackKind::translation;
        w.update();
        w.writePNG("report-window-translation-dark");
        ASSERT_TRUE(w.click("feedback.send"));
        waitForSend(w);
        w.writePNG("report-window-thanks-dark");
    }
    makeFeedback().start(false);
    TestWindow light = window();
    fill(light, "head@oakfield.example", "Crash", "It stopped.");
    light.writePNG("report-window-problem-light");
    feedback->kind = FeedbackKind::translation;
    light.update();
    light.writePNG("report-window-translation-light");
}

TEST(ReportMenu, EachItemOpensTheSharedWindowInItsMode) {
    // The fixture is declared before the app and so outlives it, which the app needs as its
    // environment comes from there.
    vvdesktop::ModelFixture fixture;
    VevuvezApp app(fixture.environment());
    AppModel& m = app.model();
    auto scene = [&](const std::string& id) { return vvdesktop::appScene(app, id); };
    // An empty id gives the main window, whose menu bar holds the Help items.
    TestWindow main(scene(""));
    for (auto [item, heading] :
         {std::pair{"Feature Request…", "Feature Request"}, {"Report an Issue…", "Report an Issue"}}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(main.chooseMenuBarItem({"Help", item}));
        ASSERT_TRUE(m.windowRequest.peek());
        // The menu item only leaves a request on the model; the test then builds the window for
        // that id itself. Both items ask for the same "report" window, so the mode must already be
        // set when it is built.
        EXPECT_EQ(m.windowRequest.peek()->id, "report");
        TestWindow report(scene("report"));
        ASSERT_TRUE(report.inspect("feedback.heading"));
        EXPECT_EQ(found(report.inspect("feedback.heading")->firstOfKind("text")).text, heading);
        // The picker for the type must be there for an issue and missing for a feature request.
        EXPECT_EQ(report.find("feedback.type").has_value(), std::string(item) == "Report an Issue…");
    }
}

}  // namespace
