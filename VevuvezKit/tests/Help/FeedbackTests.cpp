// Reports posted to a loopback stand-in for the maker's endpoint.

#include <gtest/gtest.h>

#include "../Support/LoopbackServer.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Help/Feedback.hpp"

using namespace vevuvez;
using namespace vvtest;
using vevuvez::testing::ScopedEnv;

namespace {

// Each typed field has white space around it, so a test can tell which ones are trimmed on the way
// out. The space before the email would fail hasValidEmail, yet send posts this report: it trims
// for itself and does not ask isReady first.
FeedbackReport readyReport() {
    return {.kind = FeedbackKind::translation,
            .email = " ann@school.org\t",
            .order = " 42 ",
            .subject = "\n Untranslated menu \n",
            .details = "  The Settings menu is in English.\n",
            .school = " Hill School ",
            .version = "Web",
            .system = "Vevuvez web server",
            .language = "de"};
}

// The stub's address is plain http, which a config accepts only because the host is the local
// machine. The endpoint is of use only while the stub lives.
FeedbackConfig configFor(const LoopbackServer& stub) {
    return {.endpoint = stub.url("/contact/feedback.php"), .key = "K3y", .supportEmail = "help@maker.test"};
}

}  // namespace

TEST(FeedbackReport, EmailAndReadiness) {
    struct Case {
        std::string email, subject, details;
        bool validEmail, ready;
    };
    // White space after the address is accepted but not before it. Ready means a valid email plus
    // a subject and details that hold more than white space, so the last two rows have a good
    // email and still are not ready.
    const Case cases[] = {
        {"ann@school.org", "s", "d", true, true},      {"ann@school.org\t", "s", "d", true, true},
        {" ann@school.org", "s", "d", false, false},  // a space as typed, though the trimmed form is fine
        {"ann b@school.org", "s", "d", false, false},  {"ann@@school.org", "s", "d", false, false},
        {"ann@school@org.uk", "s", "d", false, false}, {"@school.org", "s", "d", false, false},
        {"ann@school", "s", "d", false, false},        {"ann@school.org", " \n\t", "d", true, false},
        {"ann@school.org", "s", "\n \n", true, false},
    };
    for (const auto& c : cases) {
        FeedbackReport r{.email = c.email, .subject = c.subject, .details = c.details};
        EXPECT_EQ(r.hasValidEmail(), c.validEmail) << "[" << c.email << "]";
        EXPECT_EQ(r.isReady(), c.ready) << "[" << c.email << "] [" << c.subject << "] [" << c.details << "]";
    }
}

// These texts travel as the "type" of a posted report, so rewording one changes what the endpoint
// receives. Reading one back needs the exact text: another case or a trailing space gives no kind.
TEST(FeedbackKind, RawValuesAreExactAndInOrder) {
    std::vector<std::string> raws;
    for (auto k : allFeedbackKinds) raws.push_back(rawValue(k));
    EXPECT_EQ(raws, (std::vector<std::string>{"Problem", "Translation issue", "Question", "Feature request"}));
    for (auto k : allFeedbackKinds) EXPECT_EQ(feedbackKind(rawValue(k)), k);
    EXPECT_FALSE(feedbackKind("problem"));
    EXPECT_FALSE(feedbackKind("Problem "));
    EXPECT_EQ(problemKinds.size(), 3u);
}

TEST(FeedbackSender, PostsOneObjectOfTenTrimmedTexts) {
    LoopbackServer stub([](const ReceivedRequest&) { return Reply::status(204, ""); });
    // An empty result means the report was accepted, and any other carries the message to show.
    // Status 204 with no body counts as accepted.
    EXPECT_FALSE(FeedbackSender::send(readyReport(), configFor(stub)));
    auto requests = stub.requests();
    // Has to be an ASSERT, since the lines below read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/contact/feedback.php");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    Json body = Json::parse(requests[0].body);
    EXPECT_EQ(requests[0].body, body.dump());  // no white space between members
    // The kind goes out as its raw text. Email, order, subject and details lose their outer white
    // space, while school arrives with the spaces it was given.
    Json expected = {{"key", "K3y"},
                     {"type", "Translation issue"},
                     {"email", "ann@school.org"},
                     {"order", "42"},
                     {"subject", "Untranslated menu"},
                     {"details", "The Settings menu is in English."},
                     {"school", " Hill School "},
                     {"version", "Web"},
                     {"system", "Vevuvez web server"},
                     {"language", "de"}};
    EXPECT_EQ(body, expected);
}

TEST(FeedbackSender, EachOutcomeGivesItsMessage) {
    LoopbackServer refusing([](const ReceivedRequest&) { return Reply::status(500, "oops", "text/plain"); });
    auto refused = FeedbackSender::send(readyReport(), configFor(refusing));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text,
              "The server did not accept the report (error 500). Please try again later, or email help@maker.test.");

    FeedbackConfig noSupport = configFor(refusing);
    // With no support address the message drops the whole ", or email ..." clause and keeps its
    // full stop.
    noSupport.supportEmail.clear();
    EXPECT_EQ(FeedbackSender::send(readyReport(), noSupport)->text,
              "The server did not accept the report (error 500). Please try again later.");

    // The inner block ends the server's life before the post, so the address is well formed but
    // that server no longer answers there. This gives the connection failure, which has its own
    // message, apart from a refusal by status.
    std::string gone;
    {
        LoopbackServer stopped([](const ReceivedRequest&) { return Reply::status(204, ""); });
        gone = stopped.url("/contact/feedback.php");
    }
    auto unreachable = FeedbackSender::send(readyReport(), {.endpoint = gone, .key = "k"});
    ASSERT_TRUE(unreachable);
    EXPECT_EQ(unreachable->text, "The report could not be sent. Check your internet connection and try again.");

    // These two bytes are not UTF-8, so the report cannot be written as JSON. The server behind
    // this config answers 500, so getting the other message shows that the failure comes before
    // any answer is read.
    FeedbackReport badText = readyReport();
    badText.details = "\xff\xfe";
    EXPECT_EQ(FeedbackSender::send(badText, configFor(refusing))->text, "The report could not be prepared.");
}

TEST(FeedbackConfig, OnlyAnEndpointTheKeyMayTravelTo) {
    struct Case {
        std::string endpoint;
        bool available;
    };
    const Case cases[] = {
        {"https://maker.example/contact/feedback.php", true},
        {"http://127.0.0.1:9/contact/feedback.php", true},
        {"http://localhost/contact/feedback.php", true},
        {"http://maker.example/contact/feedback.php", false},  // the key in the clear
        {"ftp://maker.example/feedback", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        FeedbackConfig config{.endpoint = c.endpoint, .key = "k"};
        EXPECT_EQ(config.isAvailable(), c.available) << c.endpoint;
        // send checks the config itself, so a caller that skips isAvailable gets a message and no
        // request goes out. The available addresses are not posted to here.
        if (!c.available) {
            EXPECT_EQ(FeedbackSender::send(readyReport(), config)->text, "Reporting is not set up in this build.");
        }
    }

    // The spaces around the address are trimmed when it is read. The support address is given as
    // nullptr and reads as empty, the case in which messages leave out the email clause.
    ScopedEnv url("VEVUVEZ_FEEDBACK_URL", " https://maker.example/contact/feedback.php ");
    ScopedEnv key("VEVUVEZ_FEEDBACK_KEY", "abc");
    ScopedEnv support("VEVUVEZ_SUPPORT_EMAIL", nullptr);
    auto config = FeedbackConfig::fromEnvironment();
    EXPECT_EQ(config.endpoint, "https://maker.example/contact/feedback.php");
    EXPECT_EQ(config.key, "abc");
    EXPECT_EQ(config.supportEmail, "");
}
