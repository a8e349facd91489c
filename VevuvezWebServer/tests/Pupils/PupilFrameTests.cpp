/*
 * Checks the HTML and the address that the pupil pages' helpers return as plain strings, with no
 * server running. Pills and tiles are built from hand-made listings, whole pages from a store
 * whose settings are changed between renderings, and the public address from a request filled in
 * by hand. Much of the expected markup is matched as exact text, so a new attribute or a changed
 * order of attributes in a helper fails here even if a browser would show the same.
 */
#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The id is fixed, so the tile tests can expect "/library/book/7" and "/cover/7". Nothing here
// ties the two counts to the availability: a case has to pass three values that agree.
BookListing listing(Availability availability, int64_t copies, int64_t in) {
    BookListing l;
    l.book.id = 7;
    l.book.title = "Owl Hill";
    l.availability = availability;
    l.copies = copies;
    l.copiesAvailable = in;
    return l;
}

}  // namespace

TEST(PupilFrame, ListingPillCountsCopiesAndKeepsTheStateWhenNoneIsIn) {
    // Taken once and written out by the same formatter as the pill's date, so the expected text
    // follows the day on which the test runs.
    Date due = Date::now().adding(5 * 86400.0);
    const std::string until = "Out until " + AppFormat::dateText(due);
    struct Case {
        std::string what;
        BookListing listing;
        std::string expected;
    };
    // A single copy shows its state alone. From two copies on the count comes first, and while one
    // is in it stands without the state: 2 copies with 1 in give "1 of 2 in". When none is in, the
    // state follows after the dot and still chooses the pill's class, "warn" for a loan and "info"
    // for a kept book.
    const Case cases[] = {
        {"one copy, out", listing(Availability::onLoan(1, due), 1, 0),
         "<span class=\"pill warn\">" + until + "</span>"},
        {"one copy, in", listing(Availability::available(), 1, 1), "<span class=\"pill good\">On the shelf</span>"},
        {"one copy, kept", listing(Availability::heldFor(3), 1, 0),
         "<span class=\"pill info\">Kept for someone</span>"},
        {"two copies, one in", listing(Availability::available(), 2, 1), "<span class=\"pill good\">1 of 2 in</span>"},
        {"three copies, all out", listing(Availability::onLoan(1, due), 3, 0),
         "<span class=\"pill warn\">0 of 3 in \u00b7 " + until + "</span>"},
        {"two copies, the one not out kept", listing(Availability::heldFor(3), 2, 0),
         "<span class=\"pill info\">0 of 2 in \u00b7 Kept for someone</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(listingPill(c.listing), c.expected) << c.what;
}

TEST(PupilFrame, TilesCapTheirEntranceIndexAndEscapeTheBook) {
    BookListing l = listing(Availability::available(), 1, 1);
    l.book.title = "<script>alert(1)</script>";
    l.book.authors = "\"><img onerror=alert(2)>";
    // The index follows the tile's position up to 14 and stays there, so 15 and 20 both write 14.
    // Only the first pair names its type; the other braces take theirs from it.
    for (auto [index, written] : {std::pair{0, 0}, {13, 13}, {14, 14}, {15, 14}, {20, 14}}) {
        EXPECT_TRUE(
            has(bookTile(l, size_t(index)), "style=\"--i:" + std::to_string(written) + "\" href=\"/library/book/7\""))
            << index;
    }
    std::string tile = bookTile(l, 0);
    EXPECT_FALSE(has(tile, "<script>"));
    EXPECT_FALSE(has(tile, "<img onerror"));
    // The title has to be there in escaped form. Without this check a tile that dropped the title
    // altogether would pass the two checks above.
    EXPECT_TRUE(has(tile, "<strong>&lt;script&gt;alert(1)&lt;/script&gt;</strong>"));
    EXPECT_TRUE(has(tile, "class=\"ph gen\""));

    // The flag alone turns the "ph gen" element into an image, whose address is made from the
    // book's id.
    l.book.hasCover = true;
    EXPECT_TRUE(has(bookTile(l, 0), "<img alt=\"\" loading=\"lazy\" src=\"/cover/7\">"));
}

TEST(PupilFrame, ConfettiHasTwentyEightPiecesInTheSixColoursInTurn) {
    const char* colours[] = {"#ff4d8d", "#ff9f1c", "#ffd23f", "#2ec4b6", "#8e5bd8", "#3a86ff"};
    std::string first = confettiHTML();
    EXPECT_TRUE(first.starts_with("<div class=\"confetti\" aria-hidden=\"true\">"));
    // The iterator passes over a piece written in another form, such as a delay with one decimal,
    // and the count of 28 below then fails.
    std::regex piece("<i style=\"left:(-?\\d+)px;background:(#[0-9a-f]{6});animation-delay:(\\d\\.\\d\\d)s\"></i>");
    int i = 0;
    for (auto it = std::sregex_iterator(first.begin(), first.end(), piece); it != std::sregex_iterator(); ++it, ++i) {
        int left = std::stoi((*it)[1]);
        double delay = std::stod((*it)[3]);
        EXPECT_GE(left, -120);
        EXPECT_LE(left, 120);
        // Only places and delays vary; the colour goes by position. Pieces 0 and 6 share the first
        // colour, and the last, 27, has 27 % 6 = 3, the fourth.
        EXPECT_EQ((*it)[2], colours[i % 6]) << i;
        EXPECT_GE(delay, 0.0);
        EXPECT_LE(delay, 1.4);
    }
    EXPECT_EQ(i, 28);
    // Drawn anew: two bursts of 28 random places are as good as never the same.
    EXPECT_NE(first, confettiHTML());
}

TEST(PupilFrame, TitleTabsAndTheMainColumn) {
    auto store = memoryLibrary();
    for (std::string school : {"", "Hill <School>"}) {
        // With these features off the bar is down to Home and Search, so the check at the end of
        // the loop can match both links right up to the closing tag.
        store->updateSettings([&](LibrarySettings& s) {
            s.schoolName = school;
            s.readingJourney = false;
            s.studentRequests = false;
            s.leaderboard = LeaderboardMode::off;
        });
        std::string page = pupilPage("Find & seek", "<p>x</p>", "search", *store);
        if (school.empty()) {
            EXPECT_TRUE(has(page, "<title>Find &amp; seek</title>"));
            EXPECT_FALSE(has(page, "class=\"school\""));
        } else {
            EXPECT_TRUE(has(page, "<title>Find &amp; seek \u2013 Hill &lt;School&gt;</title>"));
            EXPECT_TRUE(has(page, "<nav class=\"libtabs\"><span class=\"school\">Hill &lt;School&gt;</span>"));
        }
        EXPECT_TRUE(has(page,
                        "<a href=\"/library\">Home</a><a href=\"/library/search\" class=\"current\" "
                        "aria-current=\"page\">Search</a></nav>"));
    }
    // The reading journey is still off from the loop above: pupils' requests alone are enough to
    // bring the Reading tab.
    store->updateSettings([](LibrarySettings& s) { s.studentRequests = true; });
    EXPECT_TRUE(has(pupilTabs(store->settings(), "reading"),
                    "<a href=\"/library/me\" class=\"current\" aria-current=\"page\">Reading</a>"));

    struct Case {
        std::string body;
        bool wrapped;
    };
    // The hero and home bodies stand directly in the body element, while the others are put inside
    // the centred main column. No tab is named in the call, so the tab bar has to be missing as
    // well.
    for (const auto& c : {Case{"<header class=\"hero\">h</header>", false}, Case{"<div class=\"home\">h</div>", false},
                          Case{"<div class=\"card\">h</div>", true}, Case{" <header>h</header>", true}}) {
        std::string page = pupilPage("T", c.body, std::nullopt, *store);
        EXPECT_EQ(has(page, "<main style=\"max-width:760px;margin:0 auto\">" + c.body + "</main>"), c.wrapped)
            << c.body;
        EXPECT_TRUE(has(page, "<body>" + std::string(c.wrapped ? "<main" : c.body)));
        EXPECT_FALSE(has(page, "libtabs\">")) << "no tab, no tab bar";
    }
}

TEST(PupilFrame, PublicBaseAddressFollowsTheProxyThenTheCookieSetting) {
    struct Case {
        std::string what;
        std::optional<std::string> proto, host;
        bool secure;
        std::string expected;
    };
    // A forwarded scheme decides first, even when it is http and cookies are secure. Without one,
    // secure cookies give https and anything else http. The host keeps its port, and a missing or
    // empty one becomes localhost.
    const Case cases[] = {
        {"plain", std::nullopt, "school.example:8080", false, "http://school.example:8080"},
        {"secure cookies", std::nullopt, "school.example", true, "https://school.example"},
        {"behind a proxy", "https", "school.example", false, "https://school.example"},
        {"the proxy wins over secure cookies", "http", "school.example", true, "http://school.example"},
        {"no host", std::nullopt, std::nullopt, false, "http://localhost"},
        {"a header no trusted proxy gave", std::nullopt, "school.example", false, "http://school.example"},
        {"an empty host", std::nullopt, "", false, "http://localhost"},
    };
    for (const auto& c : cases) {
        WebConfig config;
        config.secureCookies = c.secure;
        // The call below is given only the request, so the case's cookie setting reaches it
        // through this object, which has to live until the call is done.
        CurrentConfig current(config);
        http::Request request;
        // The server believes the header only from a trusted proxy (ForwardingTests).
        request.forwardedScheme = c.proto;
        // Sent in every case, also in those that expect http: the raw header must have no say,
        // only the scheme set above.
        request.headers.add("X-Forwarded-Proto", "https");
        if (c.host) request.headers.add("Host", *c.host);
        EXPECT_EQ(publicBaseURL(request), c.expected) << c.what;
    }
}
