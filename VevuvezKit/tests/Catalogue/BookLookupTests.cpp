#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "../Support/LoopbackServer.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Records/Book.hpp"

using namespace vevuvez;
using vevuvez::testing::ScopedEnv;
using vvtest::Reply;

namespace {

const std::string png = "\x89PNG\r\n\x1a\n-a-small-picture";

// A book service on 127.0.0.1 that wants the key "k-123" in "X-Lookup-Key" and answers by the ISBN
// asked; its pictures are served without a key.
struct Service {
    vvtest::LoopbackServer server{[this](const vvtest::ReceivedRequest& r) { return answer(r); }};

    Reply answer(const vvtest::ReceivedRequest& r) {
        if (r.target == "/covers/hobbit.png") return Reply::status(200, png, "image/png");
        if (r.target == "/covers/anim.gif") return Reply::status(200, "GIF89a....", "image/gif");
        if (r.target.starts_with("/covers/")) return Reply::status(404, "");
        if (r.header("X-Lookup-Key") != "k-123") return Reply::status(401, R"({"message": "Unknown key."})");
        std::string isbn = r.target.substr(r.target.rfind('/') + 1);
        auto book = [&](const std::string& members) { return Reply::status(200, R"({"book": {)" + members + "}}"); };
        auto cover = [&](const std::string& name) {
            return R"("coverLink": ")" + server.url("/covers/" + name) + "\"";
        };
        if (isbn == "9780261103344")
            return book(R"("isbn": "978-0-261-10334-4", "title": " The Hobbit ",
                "authors": ["J. R. R. Tolkien", "", "Christopher Tolkien"], "publisher": "HarperCollins",
                "publishDate": "1991", "pageCount": 310, "dewey": "823.912", "subjects": ["Fantasy", "Dragons"],
                "price": "£8.99", "synopsis": "<p>In a hole in the ground…</p>", "shelfMark": "ignored", )" +
                        cover("hobbit.png"));
        if (isbn == "0306406152") return book(R"("title": "A GIF", )" + cover("anim.gif"));
        if (isbn == "080442957X") return book(R"("title": "Lost picture", )" + cover("gone.png"));
        if (isbn == "9780306406157") return Reply::status(200, "<html>Oops</html>", "text/html");
        if (isbn == "9791234567896") return book(R"("title": "T", "pageCount": "310")");
        if (isbn == "9780141036144") return Reply::status(200, R"({"item": {}})");
        if (isbn == "9780000000002") return Reply::status(500, R"({"message": "Down for maintenance."})");
        if (isbn == "9780000000019") return Reply::status(503, "Service Unavailable", "text/plain");
        if (isbn == "9780000000026") return Reply::never();
        return Reply::status(404, R"({"message": "No such book."})");
    }

    BookLookup lookup(std::string key = "k-123", double timeout = 5) {
        return BookLookup({.baseURL = server.url("/isbn"),
                           .keyHeader = "X-Lookup-Key",
                           .key = std::move(key),
                           .timeoutSeconds = timeout});
    }
};

template <class F>
std::string failure(F&& run) {
    try {
        run();
        return "none";
    } catch (const BookLookupError& e) {
        return e.caseName() + ": " + e.description();
    } catch (const HTTPError& e) {
        return "http " + e.caseName();
    }
}

}  // namespace

TEST(BookLookup, FoundRecordWithItsCoverPicture) {
    Service service;
    auto result = service.lookup().lookup("978-0-261-10334-4");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->isbn, "9780261103344");
    EXPECT_EQ(result->title, "The Hobbit");
    EXPECT_EQ(result->authors, "J. R. R. Tolkien, Christopher Tolkien");
    EXPECT_EQ(result->publisher, "HarperCollins");
    EXPECT_EQ(result->publishDate, "1991");
    EXPECT_EQ(result->pageCount, 310);
    EXPECT_EQ(result->dewey, "823.912");
    EXPECT_EQ(result->subjects, "Fantasy, Dragons");
    EXPECT_EQ(result->price, "£8.99");
    EXPECT_EQ(result->synopsis, "<p>In a hole in the ground…</p>");
    EXPECT_EQ(result->coverLink, service.server.url("/covers/hobbit.png"));
    EXPECT_EQ(result->cover, Bytes(png.begin(), png.end()));

    auto requests = service.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/isbn/9780261103344");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // The key goes to the service only, never to wherever its pictures live.
    EXPECT_EQ(requests[1].target, "/covers/hobbit.png");
    EXPECT_EQ(requests[1].header("X-Lookup-Key"), "");
}

TEST(BookLookup, PicturesThatAreNoCoverLeaveTheDetails) {
    Service service;
    auto gif = service.lookup().lookup("0306406152");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->title, "A GIF");
    EXPECT_EQ(gif->isbn, "0306406152");  // the ISBN asked for, as the record has none
    EXPECT_FALSE(gif->cover);
    auto missing = service.lookup().lookup("0-8044-2957-x");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->cover);
    EXPECT_TRUE(missing->coverLink);
}

TEST(BookLookup, EachReplyGivesItsResultOrError) {
    Service service;
    BookLookup lookup = service.lookup();
    EXPECT_FALSE(lookup.lookup("9780306406158"));  // not known: none
    struct Case {
        const char* isbn;
        std::string outcome;
    } cases[] = {
        {"9780306406157", "badResponse: The book lookup service sent a response that couldn't be read."},
        {"9791234567896", "badResponse: The book lookup service sent a response that couldn't be read."},
        {"9780141036144", "badResponse: The book lookup service sent a response that couldn't be read."},
        {"9780000000002", "service: The book lookup service said: Down for maintenance."},
        {"9780000000019", "service: The book lookup service said: HTTP 503"},
        {"978-0-306-4061", "invalidISBN: That doesn't look like a valid ISBN."},
        {"", "invalidISBN: That doesn't look like a valid ISBN."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { lookup.lookup(c.isbn); }), c.outcome) << c.isbn;
    EXPECT_EQ(failure([&] { service.lookup("wrong").lookup("9780261103344"); }),
              "service: The book lookup service said: Unknown key.");
}

TEST(BookLookup, AReplyThatNeverComesEndsAtTheTimeLimit) {
    Service service;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] { service.lookup("k-123", 0.5).lookup("9780000000026"); }), "http timedOut");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // A refused connection is the transport's error too.
    auto gone = std::make_unique<vvtest::LoopbackServer>([](const vvtest::ReceivedRequest&) { return Reply::never(); });
    std::string nobody = gone->url("/isbn");
    gone.reset();
    EXPECT_EQ(failure([&] { BookLookup({.baseURL = nobody, .timeoutSeconds = 5}).lookup("9780261103344"); }),
              "http unreachable");
}

TEST(BookLookup, SetUpFromTheEnvironmentAndOnlyWhereTheKeyIsSafe) {
    Service service;
    {
        ScopedEnv url("VEVUVEZ_LOOKUP_URL", (" " + service.server.url("/isbn/") + " ").c_str());
        ScopedEnv header("VEVUVEZ_LOOKUP_HEADER", "X-Lookup-Key");
        ScopedEnv key("VEVUVEZ_LOOKUP_KEY", "k-123");
        BookLookup fromEnvironment;
        EXPECT_TRUE(fromEnvironment.isSetUp());
        ASSERT_TRUE(fromEnvironment.lookup("9780261103344"));
        EXPECT_EQ(service.server.requests()[0].target, "/isbn/9780261103344");
    }
    {
        ScopedEnv url("VEVUVEZ_LOOKUP_URL", nullptr);
        BookLookup unset;
        EXPECT_FALSE(unset.isSetUp());
        EXPECT_EQ(failure([&] { unset.lookup("9780261103344"); }),
                  "notSetUp: Online book lookup isn't set up on this computer.");
        EXPECT_EQ(failure([&] { unset.lookup("123"); }), "invalidISBN: That doesn't look like a valid ISBN.");
    }
    struct Case {
        const char* url;
        bool setUp;
    } cases[] = {
        {"https://books.example.org/v1/isbn", true},
        {"https://books.example.org/v1/lookup?isbn=", true},
        {"http://127.0.0.1:8080/isbn", true},
        {"http://localhost/isbn", true},
        {"http://[::1]:81/", true},
        {"http://books.example.org/isbn", false},  // the key would travel in the clear
        {"http://127.0.0.1.example.org/", false},
        {"http://127.0.0.1@books.example.org/", false},
        {"ftp://books.example.org/", false},
        {"books.example.org", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookLookup({.baseURL = c.url, .keyHeader = "K", .key = "k"}).isSetUp(), c.setUp) << c.url;
}

TEST(BookLookup, RequestAddressJoinsBaseAndISBN) {
    std::vector<std::string> urls;
    auto record = [&](const HTTPRequest& r) {
        urls.push_back(r.url);
        return HTTPResponse{.status = 404};
    };
    for (const char* base : {"https://b.example/isbn", "https://b.example/isbn/", "https://b.example/q?isbn="})
        BookLookup({.baseURL = base}, record).lookup("0-306-40615-2");
    EXPECT_EQ(urls, (std::vector<std::string>{"https://b.example/isbn/0306406152", "https://b.example/isbn/0306406152",
                                              "https://b.example/q?isbn=0306406152"}));
}

TEST(BookApply, CopiesTheLookedUpDetailsOverTheBook) {
    Bytes oldCover{0x89, 'P', 'N', 'G'}, newCover{0xFF, 0xD8, 1};
    Book book{.id = 4,
              .barcode = "B4",
              .isbn = "1",
              .title = "Old",
              .publisher = "Old Press",
              .pageCount = 9,
              .cover = oldCover,
              .hasCover = true,
              .notes = "Shelf 3",
              .readingLevel = "Blue",
              .synopsis = "Typed."};
    BookLookupResult found{.isbn = "9780261103344", .title = "The Hobbit", .authors = "Tolkien", .pageCount = 310};
    Book applied = book;
    applied.apply(found);
    EXPECT_EQ(applied.isbn, "9780261103344");
    EXPECT_EQ(applied.title, "The Hobbit");
    EXPECT_EQ(applied.authors, "Tolkien");
    EXPECT_EQ(applied.publisher, "");  // an empty looked-up detail empties the book's
    EXPECT_EQ(applied.pageCount, 310);
    EXPECT_EQ(applied.synopsis, "Typed.");  // kept: the result has none
    EXPECT_EQ(applied.cover, oldCover);     // kept: the result has none
    EXPECT_TRUE(applied.hasCover);
    EXPECT_EQ(applied.id, 4);
    EXPECT_EQ(applied.barcode, "B4");
    EXPECT_EQ(applied.notes, "Shelf 3");
    EXPECT_EQ(applied.readingLevel, "Blue");

    found.synopsis = "Found.";
    found.cover = newCover;
    Book bare;
    bare.apply(found);
    EXPECT_EQ(bare.synopsis, "Found.");
    EXPECT_EQ(bare.cover, newCover);
    EXPECT_TRUE(bare.hasCover);
}

TEST(BookFillEmptyFields, FillsOnlyWhatIsEmpty) {
    BookLookupResult found{.isbn = "9780261103344",
                           .title = "The Hobbit",
                           .authors = "Tolkien",
                           .publisher = "HC",
                           .pageCount = 310,
                           .dewey = "823",
                           .synopsis = "Found.",
                           .cover = Bytes{0xFF, 0xD8}};
    Book partial{.title = "Hobbit (school copy)", .pageCount = 0, .dewey = "800"};
    partial.fillEmptyFields(found);
    EXPECT_EQ(partial.isbn, "9780261103344");
    EXPECT_EQ(partial.title, "Hobbit (school copy)");
    EXPECT_EQ(partial.authors, "Tolkien");
    EXPECT_EQ(partial.pageCount, 310);
    EXPECT_EQ(partial.dewey, "800");
    EXPECT_EQ(partial.synopsis, "Found.");
    EXPECT_EQ(partial.cover, (Bytes{0xFF, 0xD8}));
    EXPECT_TRUE(partial.hasCover);

    Book covered{.pageCount = 12, .hasCover = true};
    covered.fillEmptyFields(found);
    EXPECT_EQ(covered.pageCount, 12);
    EXPECT_FALSE(covered.cover);  // it has a picture already, just not read
}
