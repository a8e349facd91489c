// The feedback form and its send through the server's real router, with a loopback stand-in for
// the maker's endpoint.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/tests/Support/PageSite.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;
using vevuvez::testing::ScopedEnv;

namespace {

// Returns the markup inside the page's first flash element, or an empty string without one. The
// search text stops before the closing quote, so further class names still match, and the next `>`
// skips the rest of the tag: `<div class="flash ok">Saved</div>` gives Saved. Escapes are left as
// they are.
std::string flashOf(const std::string& page) {
    auto at = page.find("<div class=\"flash");
    if (at == std::string::npos) return "";
    at = page.find('>', at) + 1;
    return page.substr(at, page.find("</div>", at) - at);
}

// Form-encoded, so %40 stands for @ and + for a space: the details read "It is wrong". Neither
// kind nor feature is included; tests add what they need.
const std::string readyFields = "email=ann%40school.org&subject=Menu&details=It+is+wrong";

}  // namespace

TEST(FeedbackPage, TheFormAsATableOfQueries) {
    ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", nullptr);
    PageSite site;
    struct Case {
        std::string query;
        std::vector<std::string> shown, notShown;
    };
    // A kind preselects its option only on an exact match, so `question` falls back to Problem.
    // With feature=1 the kind is fixed in a hidden input and the select disappears. Values from
    // the query must come back escaped: a%22b decodes to a"b and is shown as a&quot;b, and the
    // script and img tags must not appear as markup.
    const std::vector<Case> cases = {
        {"",
         {"<h1>Report an Issue</h1>", "name=\"feature\" value=\"0\"", "<option value=\"Problem\" selected>",
          "<option value=\"Feature request\">", "placeholder=\"A few words\"",
          "The report includes your school&#39;s name"},
         {"name=\"kind\" value=", "</h2>"}},
        {"?kind=Question", {"<option value=\"Question\" selected>"}, {"<option value=\"Problem\" selected>"}},
        {"?kind=question", {"<option value=\"Problem\" selected>"}, {"<option value=\"Question\" selected>"}},
        {"?feature=1",
         {"<h1>Feature Request</h1>", "name=\"feature\" value=\"1\"",
          "<input type=\"hidden\" name=\"kind\" value=\"Feature request\">", "e.g. Print a class reading list",
          "Tell us what would make Vevuvez better."},
         {"<select", "Tell us what went wrong"}},
        {"?kind=Translation%20issue",
         {"<option value=\"Translation issue\" selected>", "e.g. Untranslated text in Settings",
          "Say which language, where the text appears and what it should say."},
         {"The report includes"}},
        {"?email=a%22b&order=7&subject=%3Cscript%3Ealert(1)%3C%2Fscript%3E&details=%22%3E%3Cimg%20src%3Dx%20"
         "onerror%3Dalert(1)%3E",
         {"name=\"email\" value=\"a&quot;b\"", "name=\"order\" value=\"7\"",
          "value=\"&lt;script&gt;alert(1)&lt;/script&gt;\"", "rows=\"8\" required>&quot;&gt;&lt;img src=x"},
         {"<script>alert(1)", "<img src=x"}},
        {"",
         {"<p class=\"muted\">Reporting is not set up in this build.</p>", "<button disabled>Send</button>"},
         {"<button>Send</button>"}},
    };
    for (const auto& c : cases) {
        std::string page = site.page("/feedback" + c.query);
        for (const auto& piece : c.shown) EXPECT_TRUE(has(page, piece)) << c.query << " lacks " << piece;
        for (const auto& piece : c.notShown) EXPECT_FALSE(has(page, piece)) << c.query << " has " << piece;
    }

    // Posted anyway, the send says why it can't.
    auto sent = site.post("/feedback/send", readyFields);
    EXPECT_EQ(sent.status, 303);
    // The 303 has the browser fetch the form with GET, so reloading that page doesn't post again.
    // The reason travels separately and is read from the next page.
    EXPECT_EQ(headerValue(sent, "Location"), "/feedback");
    EXPECT_EQ(flashOf(site.page("/feedback")), "Reporting is not set up in this build.");
}

TEST(FeedbackPage, AReportThatIsNotReadyGoesBackToItsForm) {
    // Atomic because the stub's handler may run on another thread than the test. Declared before
    // the stub, it also outlives the handler that refers to it.
    std::atomic<int> received{0};
    LoopbackServer stub([&](const ReceivedRequest&) {
        ++received;
        return Reply::status(204, "");
    });
    ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", stub.url("/contact/feedback.php").c_str());
    PageSite site;
    EXPECT_TRUE(has(site.page("/feedback"), "<button>Send</button>"));
    struct Case {
        std::string fields;
        bool sent;
    };
    // The refused rows each break one rule: a space inside the address (the + decodes to one), two
    // @ signs, nothing before the @, a domain without a dot, a subject of only blanks and a line
    // break, and empty details.
    const Case cases[] = {
        {"email=ann%40school.org&subject=s&details=d", true},
        {"email=+ann%40school.org+&subject=s&details=d", true},  // the form's trimmed value
        {"email=ann+b%40school.org&subject=s&details=d", false},
        {"email=ann%40%40school.org&subject=s&details=d", false},
        {"email=%40school.org&subject=s&details=d", false},
        {"email=ann%40school&subject=s&details=d", false},
        {"email=ann%40school.org&subject=+%0A+&details=d", false},
        {"email=ann%40school.org&subject=s&details=", false},
    };
    for (const auto& c : cases) {
        // Each row is posted from both forms, since a refusal must lead back to the form it came
        // from.
        for (std::string feature : {"0", "1"}) {
            int before = received;
            auto answer = site.post("/feedback/send", c.fields + "&feature=" + feature);
            EXPECT_EQ(answer.status, 303);
            std::string back = feature == "1" ? "/feedback?feature=1" : "/feedback";
            EXPECT_EQ(headerValue(answer, "Location"), c.sent ? "/" : back) << c.fields;
            // The counter is never reset, so the difference tells what this post did: exactly one
            // request for a good report, none for a refused one.
            EXPECT_EQ(received - before, c.sent ? 1 : 0) << c.fields;
            std::string flash = flashOf(site.page(c.sent ? "/" : back));
            if (!c.sent) {
                EXPECT_EQ(flash, "Fill in your email, a summary and the details.") << c.fields;
            }
        }
    }
}

TEST(FeedbackPage, SentToTheEndpointWithEachOutcome) {
    // Read by the handler for every reply, so the test can change the outcome between posts
    // without a new stub.
    std::atomic<int> status{204};
    LoopbackServer stub([&](const ReceivedRequest&) { return Reply::status(status, ""); });
    ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", stub.url("/contact/feedback.php").c_str());
    ScopedEnv key("VEVUVEZ_FEEDBACK_KEY", "0123456789abcdefABCDEF0123456789");
    ScopedEnv support("VEVUVEZ_SUPPORT_EMAIL", "help@maker.test");
    PageSite site;
    site.store().updateSettings([](LibrarySettings& s) { s.schoolName = "Hill School"; });

    auto sent = site.post("/feedback/send",
                          "kind=Translation+issue&email=ann%40school.org&order=+42+&subject=+Menu+&details=%0AIt+is+"
                          "%3Cb%3Ewrong%3C%2Fb%3E%0A");
    EXPECT_EQ(headerValue(sent, "Location"), "/");
    EXPECT_EQ(flashOf(site.page("/")),
              "Thank you. Your report has been sent to Ostrin and we will reply to ann@school.org if we need to "
              "know more.");
    auto requests = stub.requests();
    // Checked with ASSERT because indexing an empty list below would be undefined.
    ASSERT_EQ(requests.size(), 1u);
    Json body = Json::parse(requests[0].body);
    // The whole object is compared, so an extra or missing member fails too. The fields were
    // posted with padding: +42+ decodes to " 42 " and must arrive as 42, and the line breaks
    // around the details are dropped. The <b> tags arrive unescaped, since this is JSON and not a
    // page.
    Json expected = {{"key", "0123456789abcdefABCDEF0123456789"},
                     {"type", "Translation issue"},
                     {"email", "ann@school.org"},
                     {"order", "42"},
                     {"subject", "Menu"},
                     {"details", "It is <b>wrong</b>"},
                     {"school", "Hill School"},
                     {"version", "Web"},
                     {"system", "Vevuvez web server"},
                     {"language", pageLanguageCode()}};
    EXPECT_EQ(body, expected);

    // From here the endpoint refuses. The text shown must carry this status and the support
    // address set above.
    status = 500;
    sent = site.post("/feedback/send", readyFields + "&feature=1");
    EXPECT_EQ(headerValue(sent, "Location"), "/feedback?feature=1");
    EXPECT_EQ(flashOf(site.page("/feedback?feature=1")),
              "The server did not accept the report (error 500). Please try again later, or email help@maker.test.");
    // Index 1 is the second post, as the stub keeps the earlier request. That post named no kind,
    // so the type comes from feature=1 alone.
    EXPECT_EQ(Json::parse(stub.requests().at(1).body).at("type"), "Feature request");
}

TEST(FeedbackPage, AStoppedEndpointGivesTheConnectionText) {
    // Kept outside the block, since the URL must outlive the stub. Once the block ends, the
    // address is well formed but its server is gone.
    std::string gone;
    {
        LoopbackServer stopped([](const ReceivedRequest&) { return Reply::status(204, ""); });
        gone = stopped.url("/contact/feedback.php");
    }
    ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", gone.c_str());
    PageSite site;
    site.post("/feedback/send", readyFields);
    EXPECT_EQ(flashOf(site.page("/feedback")),
              "The report could not be sent. Check your internet connection and try again.");
}

TEST(FeedbackPage, ASlowEndpointHoldsNoOtherPage) {
    // Holds the endpoint's reply back until the test has looked at another page.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> arrived{false};
    LoopbackServer stub([&](const ReceivedRequest&) {
        // Set before the wait, so the test knows the report has reached the endpoint and is still
        // unanswered.
        arrived = true;
        // The limit lets the handler finish even if a failed assertion leaves the test before the
        // release; the destructor of `sending` would otherwise wait for it forever.
        released.wait_for(std::chrono::seconds(20));
        return Reply::status(204, "");
    });
    ScopedEnv endpoint("VEVUVEZ_FEEDBACK_URL", stub.url("/contact/feedback.php").c_str());
    PageSite site;
    // The post blocks until the endpoint replies, so it needs a thread of its own. Without the
    // async policy it might be deferred and not run until get is called.
    auto sending = std::async(std::launch::async, [&] { return site.post("/feedback/send", readyFields); });
    // Waits at most about 4 seconds, 400 rounds of 10 ms, and stops as soon as the request
    // arrives.
    for (int i = 0; i < 400 && !arrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(arrived);
    // The store is free while the report is in flight.
    EXPECT_EQ(site.send("GET", "/undo").status, 200);
    // A zero wait only asks for the state. A timeout shows that the post was still pending after
    // the other page had been served, so the two really overlapped.
    EXPECT_EQ(sending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    // get waits for the post to end; the redirect to / is that of a report sent successfully,
    // despite the delay.
    EXPECT_EQ(headerValue(sending.get(), "Location"), "/");
}
