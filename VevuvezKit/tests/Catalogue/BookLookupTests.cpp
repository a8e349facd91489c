/*
 * Runs book lookups against local fakes of two catalogues, or against a function passed in place
 * of the HTTP client, and checks both the results and the requests sent. A fake holds books and
 * canned replies, its lookup() builds a BookLookup aimed at it, and its request log shows what was
 * asked. Found books are kept for the whole process, so a test that must see a request uses a new
 * fake or calls forgetAnswers() first. The same holds for the key file and the address variable,
 * which tests put back when done. The later tests cover copying a result into a Book, which
 * addresses a cover may come from, and the text limits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../Support/BookServices.hpp"
#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Security/SecretFile.hpp"

using namespace vevuvez;
using vevuvez::testing::ScopedEnv;
using vvtest::BookServiceFake;
using vvtest::CatalogueBook;
using vvtest::Reply;
using Kind = vvtest::BookServiceFake::Kind;

namespace {

// The third number is the thirteen-digit form of the second. The fakes hold only the ten-digit one
// and the tests expect no book for the other, so a lookup does not convert between the two forms.
const std::string hobbit = "9780261103344";
const std::string titleOnly = "0306406152";
const std::string unknown = "9780306406157";

// Covers are compared as Bytes, while the made pictures come as strings.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Several values are chosen to need work: the subtitle has to be joined to the title, the first
// author comes twice, and the Dewey class holds a "/" mark. The picture and its type are
// parameters so that the cover tests can vary them alone.
CatalogueBook fullHobbit(const std::string& picture, const std::string& type) {
    return {.isbn = hobbit,
            .title = "The Hobbit",
            .subtitle = "or There and Back Again",
            .authors = {"J. R. R. Tolkien", "Christopher Tolkien", "J. R. R. Tolkien"},
            .publisher = "HarperCollins",
            .publishDate = "1991",
            .pages = 310,
            .subjects = {"Fantasy", "Dragons"},
            .dewey = "823/.912",
            .description = "In a hole in the ground there lived a hobbit.",
            .cover = picture,
            .coverType = type};
}

// Both catalogues with the same books: a full record, one with only a title, and the troubles.
struct Catalogues {
    // This fake takes no key, while the Google one below is given the key that its requests are
    // expected to carry.
    BookServiceFake openLibrary{Kind::openLibrary};
    BookServiceFake google{Kind::googleBooks, "g-key-1"};
    Catalogues() {
        for (BookServiceFake* f : {&openLibrary, &google}) {
            f->add(fullHobbit(vvtest::madePicture("jpg", 120, 180), "image/jpeg"));
            f->add({.isbn = titleOnly, .title = "Signals"});
        }
    }
};

// Turns the outcome of a lookup into one string that a table can hold. "none" means that nothing
// was thrown, which covers a found book as well as a lookup that found nothing. Exceptions of
// other types pass through and fail the test.
template <class F>
std::string failure(F&& run) {
    // The two kinds of error stay apart in the text: an error of the lookup itself gives its case
    // and its message to the user, a transport error gives "http " and its case, as in "http
    // timedOut".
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

// Both services have to yield the same fields from their differing record formats, so one set of
// expectations serves for the two.
TEST(BookLookup, AFullRecordFromEitherCatalogue) {
    Catalogues c;
    for (BookServiceFake* service : {&c.openLibrary, &c.google}) {
        // The ISBN is given with hyphens and comes back as digits alone: "978-0-261-10334-4"
        // becomes "9780261103344".
        auto result = service->lookup().lookup("978-0-261-10334-4");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->isbn, hobbit);
        EXPECT_EQ(result->title, "The Hobbit: or There and Back Again");
        // Three authors went in and two come out: the repeated first one is dropped, and the order
        // of first appearance stays.
        EXPECT_EQ(result->authors, "J. R. R. Tolkien, Christopher Tolkien");
        EXPECT_EQ(result->publisher, "HarperCollins");
        EXPECT_EQ(result->publishDate, "1991");
        EXPECT_EQ(result->pageCount, 310);
        EXPECT_EQ(result->subjects, "Fantasy, Dragons");
        EXPECT_EQ(result->synopsis, "In a hole in the ground there lived a hobbit.");
        EXPECT_EQ(result->cover, bytesOf(vvtest::madePicture("jpg", 120, 180)));
        EXPECT_EQ(result->price, "");
    }
    // One Open Library lookup takes four requests in a fixed order: the record, its edition, its
    // work, then the large cover. The log is copied here, before the extra lookups below, so those
    // can't change the count.
    auto requests = c.openLibrary.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/api/books?bibkeys=ISBN:9780261103344&format=json&jscmd=data");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].target, "/books/OL9780261103344M.json");
    EXPECT_EQ(requests[2].target, "/works/OL9780261103344W.json");
    EXPECT_EQ(requests[3].target, "/covers/9780261103344-L.jpg");

    // Only Open Library keeps a Dewey class; its "/" marks are not part of the number.
    EXPECT_EQ(c.openLibrary.lookup().lookup(hobbit)->dewey, "823.912");
    EXPECT_EQ(c.google.lookup().lookup(hobbit)->dewey, "");

    // The key travels in its header only: not in the address, not to the pictures.
    requests = c.google.requests();
    // Google Books needs two requests, since its one record holds all the details and only the
    // picture is fetched apart.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/books/v1/volumes?q=isbn:9780261103344");
    EXPECT_EQ(requests[0].header("X-Goog-Api-Key"), "g-key-1");
    EXPECT_EQ(requests[1].target, "/covers/9780261103344.img?zoom=1");  // the largest link given
    EXPECT_EQ(requests[1].header("X-Goog-Api-Key"), "");
    for (const auto& r : requests) EXPECT_EQ(r.target.find("g-key-1"), std::string::npos);
}

// Gives the same reply to both services and compares the outcomes as text. A 404 counts as "no
// such book" and raises nothing, while other error statuses raise the service error, with the
// message from the reply's JSON if there is one and "HTTP 500" or the like if not.
TEST(BookLookup, EachAnswerGivesItsResultOrError) {
    // Shared by the replies that come with status 200 but hold no usable record: a web page, JSON
    // of the wrong shape, and an oversized body.
    const std::string unreadable = "badResponse: The book lookup service sent a response that couldn't be read.";
    // Makes a reply of 1.1 million characters that is still well-formed JSON, so a parse error
    // can't be the reason it is refused.
    const std::string big(1'100'000, ' ');
    // JSON that parses is not enough. An object with neither service's fields, a top-level array,
    // and "items" holding an object where a list belongs must all end as unreadable, not as a
    // missing book. An empty object is different: later tests use "{}" as Open Library's plain
    // "not found".
    struct Case {
        Reply reply;
        std::string openLibrary, google;  // the outcome from each service
    } cases[] = {
        {Reply::status(429, R"({"error": {"code": 429, "message": "Quota exceeded for quota metric 'Queries'."}})"),
         "service: The book lookup service said: Quota exceeded for quota metric 'Queries'.",
         "service: The book lookup service said: Quota exceeded for quota metric 'Queries'."},
        {Reply::status(500, "<html><body>Internal Server Error</body></html>", "text/html"),
         "service: The book lookup service said: HTTP 500", "service: The book lookup service said: HTTP 500"},
        {Reply::status(200, "<!DOCTYPE html><html>Sign in</html>", "text/html"), unreadable, unreadable},
        {Reply::status(200, R"({"records": []})"), unreadable, unreadable},
        {Reply::status(200, R"(["ISBN:0"])"), unreadable, unreadable},
        {Reply::status(200, R"({"items": {"volumeInfo": {}}})"), unreadable, unreadable},
        {Reply::status(200, "{\"x\": \"" + big + "\"}"), unreadable, unreadable},
        {Reply::status(404, R"({"error": "notfound"})"), "none", "none"},
    };
    // New fakes for each case keep one canned reply from reaching the next.
    for (const auto& k : cases) {
        Catalogues c;
        c.openLibrary.answer(hobbit, k.reply);
        c.google.answer(hobbit, k.reply);
        // Only the first 80 characters of the reply go into a failure message, as one of the
        // replies is over a million long.
        EXPECT_EQ(failure([&] { c.openLibrary.lookup().lookup(hobbit); }), k.openLibrary) << k.reply.raw.substr(0, 80);
        EXPECT_EQ(failure([&] { c.google.lookup().lookup(hobbit); }), k.google) << k.reply.raw.substr(0, 80);
    }

    // From here on the fakes answer from their own books, with no canned reply in the way.
    Catalogues c;
    for (BookServiceFake* service : {&c.openLibrary, &c.google}) {
        BookLookup lookup = service->lookup();
        EXPECT_EQ(lookup.lookup(unknown), std::nullopt);
        auto bare = lookup.lookup(titleOnly);
        ASSERT_TRUE(bare);
        // Compares the whole result, so each field that the record lacks must have its default
        // value and not some filler text.
        EXPECT_EQ(*bare, (BookLookupResult{.isbn = titleOnly, .title = "Signals"}));
        // Without its hyphens this has 11 digits, which is neither of the two ISBN lengths, 10 and
        // 13. The empty string is refused with the same error.
        EXPECT_EQ(failure([&] { lookup.lookup("978-0-306-4061"); }),
                  "invalidISBN: That doesn't look like a valid ISBN.");
        EXPECT_EQ(failure([&] { lookup.lookup(""); }), "invalidISBN: That doesn't look like a valid ISBN.");
    }
    // The lookup is built by hand so that its key differs from the one the fake expects. The
    // service's own message about the key must reach the user.
    BookServiceFake wrongKey(Kind::googleBooks, "the-right-one");
    EXPECT_EQ(failure([&] {
                  BookLookup({.service = BookLookupService::googleBooks, .key = "wrong", .address = wrongKey.address()})
                      .lookup(hobbit);
              }),
              "service: The book lookup service said: API key not valid. Please pass a valid API key.");
}

// A picture that is refused must cost the result only its cover. Type, content and size each have
// a case that fails on that point.
TEST(BookLookup, OnlyARealPictureWithinTheLimitsIsACover) {
    // The 8001 by 20 picture has only 160,020 pixels, so a check on the area alone would hardly
    // stop it. The GIF has the same size as the accepted PNG and WebP, which leaves its format as
    // the reason for refusal.
    struct Case {
        std::string picture, type;
        bool kept;
    } cases[] = {
        {vvtest::madePicture("png", 128, 196), "image/png", true},
        {vvtest::madePicture("webp", 128, 196), "image/webp", true},
        {vvtest::madePicture("png", 1, 1), "image/png", false},  // the catalogue's "no cover" placeholder
        {vvtest::madePicture("gif", 128, 196), "image/gif", false},
        {"<html>Cover not found</html>", "image/jpeg", false},
        {vvtest::madePicture("png", 8001, 20), "image/png", false},  // past the pixel limits
        {"", "linked", false},                                       // linked, but 404
    };
    for (const auto& k : cases) {
        Catalogues c;
        for (BookServiceFake* service : {&c.openLibrary, &c.google}) {
            // The fakes already hold this ISBN with a good JPEG, so the record is added again with
            // the picture of this case before the first lookup.
            CatalogueBook b = fullHobbit(k.picture, k.type);
            service->add(b);
            auto result = service->lookup().lookup(hobbit);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->title, "The Hobbit: or There and Back Again") << "the details stand";
            EXPECT_EQ(result->cover.has_value(), k.kept) << k.type << " " << k.picture.size();
        }
    }
}

// Covers three ways in which the network lets a lookup down: no answer to the record, no answer
// for the pictures, and nobody listening. The first and last raise an error, the middle one still
// gives the book.
TEST(BookLookup, ASlowAnswerEndsAtTheTimeLimitCoversIncluded) {
    Catalogues c;
    c.openLibrary.answer(hobbit, Reply::never());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] { c.openLibrary.lookup(0.5).lookup(hobbit); }), "http timedOut");
    // The limit is half a second; the five seconds allowed here leave room for a busy machine and
    // still catch a lookup that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A cover that never comes leaves the details, within the same limit.
    Catalogues fresh;
    std::atomic<int> calls{0};
    // The passed function stands between the lookup and the real client: cover requests fail at
    // once as timed out, the others go on to the fake. This tests the missing picture without
    // spending real time on waiting.
    BookLookup slowPictures({.address = fresh.openLibrary.address(), .timeoutSeconds = 0.8}, [&](const HTTPRequest& r) {
        ++calls;
        // The call has been counted by now, so failed picture requests are part of the total
        // checked below.
        if (r.url.find("/covers/") != std::string::npos) throw HTTPError(HTTPError::Case::timedOut, r.url);
        // No single request may be given more time than the whole lookup has.
        EXPECT_LE(r.timeoutSeconds, 0.8);
        return HTTPClient::send(r);
    });
    auto result = slowPictures.lookup(hobbit);
    ASSERT_TRUE(result);
    // A timeout on a picture does not come out as an error, unlike the timeout on the record
    // above.
    EXPECT_FALSE(result->cover);
    EXPECT_EQ(calls, 5);  // record, edition, work, large and medium picture

    // Starting a fake and then destroying it gives an address at which nothing listens any more.
    // The address has to be copied out before the reset.
    auto gone = std::make_unique<BookServiceFake>(Kind::openLibrary);
    std::string nobody = gone->address();
    gone.reset();
    EXPECT_EQ(failure([&] { BookLookup({.address = nobody, .timeoutSeconds = 5}).lookup(hobbit); }),
              "http unreachable");
}

// Titles show who answered: titleOnly is in both catalogues under different titles, while
// "080442957X" is missing from the Google fake that the lookup asks first.
TEST(BookLookup, GoogleBooksWithoutAKeyHandsOverToOpenLibrary) {
    Catalogues c;
    BookServiceFake keyless(Kind::googleBooks);
    keyless.add({.isbn = titleOnly, .title = "Signals (Google)"});
    c.openLibrary.add({.isbn = "080442957X", .title = "Only in Open Library"});
    c.google.add({.isbn = "080442957X", .title = "Only in Open Library"});
    // No key is set, and that is what makes the hand-over apply; both addresses point to fakes, so
    // a miss at the first goes on to the second.
    BookLookup handsOver({.service = BookLookupService::googleBooks,
                          .address = keyless.address(),
                          .handOverAddress = c.openLibrary.address()});
    EXPECT_EQ(handsOver.lookup("080442957X")->title, "Only in Open Library");
    EXPECT_EQ(handsOver.lookup(titleOnly)->title, "Signals (Google)");
    EXPECT_EQ(handsOver.lookup(unknown), std::nullopt);
    // Three lookups were made and two were passed on: the book that only Open Library has, and the
    // one that neither has.
    EXPECT_EQ(c.openLibrary.recordRequests(), 2);  // not for the book Google Books knew

    // With a key the school chose Google Books alone.
    BookServiceFake keyed(Kind::googleBooks, "k");
    // This fake holds no books, so each lookup is a miss. A hand-over address is set all the same,
    // to show that the key alone turns the hand-over off.
    BookLookup alone({.service = BookLookupService::googleBooks,
                      .key = "k",
                      .address = keyed.address(),
                      .handOverAddress = c.openLibrary.address()});
    // Open Library has this book and gave it to the lookup above, yet the keyed lookup has to say
    // that there is none, and the count must stay at 2.
    EXPECT_EQ(alone.lookup("080442957X"), std::nullopt);
    EXPECT_EQ(c.openLibrary.recordRequests(), 2);
}

// The counts of record requests tell which answers were kept. They run on through the test, so a
// step added in the middle shifts the later numbers.
TEST(BookLookup, EachISBNIsAskedOnceAProcess) {
    Catalogues c;
    BookLookup lookup = c.openLibrary.lookup();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lookup.lookup(hobbit)->pageCount, 310);
        // A separate BookLookup and the hyphenated spelling must both find the kept answer, so
        // answers belong to the process, not the object, and are filed under the bare ISBN. Six
        // lookups in this loop make one request.
        EXPECT_EQ(BookLookup(c.openLibrary.lookup()).lookup("978-0-261-10334-4")->pageCount, 310);
    }
    EXPECT_EQ(c.openLibrary.recordRequests(), 1);

    // "No such book" is not kept: a book scanned again after a failed lookup is asked for again.
    EXPECT_EQ(lookup.lookup(unknown), std::nullopt);
    EXPECT_EQ(lookup.lookup(unknown), std::nullopt);
    // One request from the loop above and one for each of the two misses.
    EXPECT_EQ(c.openLibrary.recordRequests(), 3);

    // A refusal is not kept either: the next lookup asks again.
    c.openLibrary.answer(titleOnly, Reply::status(429, "Too Many Requests", "text/plain"));
    EXPECT_EQ(failure([&] { lookup.lookup(titleOnly); }), "service: The book lookup service said: HTTP 429");
    // The canned reply replaces the refusal, so this lookup succeeds only if it really goes back
    // to the service. The total becomes 3 + 1 refused + 1 answered = 5.
    c.openLibrary.answer(titleOnly, Reply::status(200, R"({"ISBN:0306406152": {"title": "Signals"}})"));
    EXPECT_EQ(lookup.lookup(titleOnly)->title, "Signals");
    EXPECT_EQ(c.openLibrary.recordRequests(), 5);
}

// Counts how many sends run at the same time. `inFlight` goes up on entry and down on exit, and
// `most` holds the highest value seen.
TEST(BookLookup, ADeskHasOneLookupInFlight) {
    std::atomic<int> inFlight{0}, most{0};
    BookLookup desk({.address = "https://catalogue.example"}, [&](const HTTPRequest&) {
        int now = ++inFlight;
        most = std::max(most.load(), now);
        // The pause keeps each request open long enough for another thread to overlap with it if
        // nothing held that thread back.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        --inFlight;
        return HTTPResponse{.status = 200, .body = "{}"};
    });
    std::vector<std::thread> scans;
    // Four different ISBNs, so that no lookup can be spared by the answer to another.
    const char* isbns[] = {"9780261103344", "0306406152", "080442957X", "9780306406157"};
    // Each thread gets its own copy of `desk`, so the limit of one lookup at a time has to be
    // shared between copies. A lock held in each copy separately would let all four run at once.
    for (const char* isbn : isbns) scans.emplace_back([desk, isbn] { desk.lookup(isbn); });
    for (auto& t : scans) t.join();
    EXPECT_EQ(most, 1);

    // Another desk's lookups don't wait for this one's.
    most = 0;
    // What makes another desk here is the address: these two share the host and differ only in the
    // path, and must still run side by side. `inFlight` is back at 0, since the threads above were
    // joined.
    BookLookup other({.address = "https://catalogue.example/other"}, [&](const HTTPRequest&) {
        int now = ++inFlight;
        most = std::max(most.load(), now);
        // Longer than the pause above, because this half needs the overlap to happen even if the
        // second thread starts late.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --inFlight;
        return HTTPResponse{.status = 200, .body = "{}"};
    });
    BookLookup otherToo({.address = "https://catalogue.example/other/too"}, [&](const HTTPRequest&) {
        int now = ++inFlight;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --inFlight;
        return HTTPResponse{.status = 200, .body = "{}"};
    });
    std::thread a([&] { other.lookup(hobbit); }), b([&] { otherToo.lookup(hobbit); });
    a.join();
    b.join();
    EXPECT_EQ(most, 2);
}

// Checks the default settings and the exact requests that they lead to, with a recording function
// in place of the client so that nothing goes out to the real services.
TEST(BookLookup, WithNoSettingItAsksOpenLibraryOverHttps) {
    // Unsets the variable while the test runs, since an address set on the machine would replace
    // the default.
    ScopedEnv url("VEVUVEZ_LOOKUP_URL", nullptr);
    // An answer kept from an earlier test would be returned without a request, and `sent` would
    // stay empty.
    BookLookup::forgetAnswers();
    std::vector<HTTPRequest> sent;
    auto record = [&](const HTTPRequest& r) {
        sent.push_back(r);
        bool google = r.url.find("googleapis") != std::string::npos;
        // Each service has its own way to say that it has no such book: Google Books sends an
        // object with a total of 0, Open Library an empty object.
        return HTTPResponse{.status = 200, .body = google ? R"({"kind": "books#volumes", "totalItems": 0})" : "{}"};
    };
    BookLookup standard;
    EXPECT_TRUE(standard.isSetUp());
    EXPECT_EQ(standard.configuration().address, "https://openlibrary.org");
    // Only the configuration of the default lookup is reused; the lookup itself would send through
    // the real client.
    BookLookup(standard.configuration(), record).lookup("978-0-261-10334-4");
    // A miss ends after the record request, with no edition, work or picture to follow.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].url, "https://openlibrary.org/api/books?bibkeys=ISBN:9780261103344&format=json&jscmd=data");
    EXPECT_LE(sent[0].timeoutSeconds, 6);

    // Google Books, with this computer's key kept under data protection.
    ASSERT_TRUE(BookLookup::saveKey(" AIza-test-key "));
    EXPECT_EQ(BookLookup::savedKey(), "AIza-test-key");
    // The file must not hold the key as readable text, even though savedKey() returns it.
    EXPECT_EQ(vevuvez::testing::readFile(BookLookup::keyFile()).find("AIza-test-key"), std::string::npos);
    auto google = BookLookup::Configuration::onThisComputer(BookLookupService::googleBooks);
    EXPECT_EQ(google.key, "AIza-test-key");
    // The saved key is for Google Books only, so the other service's configuration has to leave it
    // out.
    EXPECT_EQ(BookLookup::Configuration::onThisComputer(BookLookupService::openLibrary).key, "");
    sent.clear();
    BookLookup(google, record).lookup("0-306-40615-2");
    ASSERT_EQ(sent.size(), 1u) << "Google Books with a key knows nothing: that is the answer";
    EXPECT_EQ(sent[0].url, "https://www.googleapis.com/books/v1/volumes?q=isbn:0306406152");
    // Compares the complete header list, order included, so that any extra header sent with the
    // key fails the test.
    EXPECT_EQ(sent[0].headers, (std::vector<std::pair<std::string, std::string>>{{"X-Goog-Api-Key", "AIza-test-key"},
                                                                                 {"Accept", "application/json"}}));
    // Saving an empty key clears the stored one. The file outlives this test, and a key left in it
    // would reach the configurations that later tests load.
    ASSERT_TRUE(BookLookup::saveKey(""));
    EXPECT_EQ(BookLookup::savedKey(), "");
}

// First uses an address from the environment for a real lookup, then checks which addresses count
// as set up at all.
TEST(BookLookup, AnAddressOfItsOwnOnlyWhereTheRequestIsSafe) {
    Catalogues c;
    {
        // The address has spaces around it and a slash at the end. Both must go, or the target
        // checked below would start with a double slash.
        ScopedEnv url("VEVUVEZ_LOOKUP_URL", (" " + c.google.address() + "/ ").c_str());
        auto chosen = BookLookup::Configuration::onThisComputer(BookLookupService::googleBooks);
        EXPECT_EQ(chosen.handOverAddress, "") << "a private mirror hands over to nobody";
        // The fake expects this key, and none is stored on the computer at this point.
        chosen.key = "g-key-1";
        EXPECT_EQ(BookLookup(chosen).lookup(hobbit)->publisher, "HarperCollins");
        EXPECT_EQ(c.google.requests()[0].target, "/books/v1/volumes?q=isbn:9780261103344");
    }
    struct Case {
        const char* url;
        bool setUp;
    } cases[] = {
        {"https://books.example.org/mirror", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost/", true},
        {"http://[::1]:81/", true},
        {"http://books.example.org", false},  // the key would travel in the clear
        {"http://127.0.0.1.example.org/", false},
        {"http://127.0.0.1@books.example.org/", false},
        {"ftp://books.example.org/", false},
        {"books.example.org", false},
    };
    for (const auto& k : cases) {
        BookLookup lookup({.service = BookLookupService::googleBooks, .key = "k", .address = k.url});
        EXPECT_EQ(lookup.isSetUp(), k.setUp) << k.url;
        // Accepted addresses are not looked up, as that would contact them. A refused one must
        // raise its own error from lookup() too, not just report false from isSetUp().
        if (!k.setUp) {
            EXPECT_EQ(failure([&] { lookup.lookup(hobbit); }),
                      "notSetUp: Online book lookup isn't set up on this computer.");
        }
    }
}

// The rule differs by field: most details are overwritten even by an empty value, but a synopsis
// or cover is replaced only when the result has one. Fields that belong to the copy, such as
// barcode, notes and reading level, stay as they are.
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
    // Publisher, synopsis and cover are left out on purpose, as they show the two treatments of a
    // missing detail.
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
    // Starting from an empty Book shows that apply() also sets `hasCover` when it brings in a
    // picture.
    Book bare;
    bare.apply(found);
    EXPECT_EQ(bare.synopsis, "Found.");
    EXPECT_EQ(bare.cover, newCover);
    EXPECT_TRUE(bare.hasCover);
}

// Unlike apply(), this keeps whatever the book already has, so it can run on a half-filled form
// without losing typed text.
TEST(BookFillEmptyFields, FillsOnlyWhatIsEmpty) {
    BookLookupResult found{.isbn = "9780261103344",
                           .title = "The Hobbit",
                           .authors = "Tolkien",
                           .publisher = "HC",
                           .pageCount = 310,
                           .dewey = "823",
                           .synopsis = "Found.",
                           .cover = Bytes{0xFF, 0xD8}};
    // A page count of 0 counts as empty and is filled with 310, while the title and Dewey class
    // given here must survive.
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

    // `hasCover` is set without any picture bytes, and that flag alone has to stop the cover from
    // being filled in.
    Book covered{.pageCount = 12, .hasCover = true};
    covered.fillEmptyFields(found);
    EXPECT_EQ(covered.pageCount, 12);
    EXPECT_FALSE(covered.cover);  // it has a picture already, just not read
}

namespace {

// A catalogue of one record whose cover links are the test's to choose; its own "/moved" answers
// with a redirect to `movedTo`, its own "/cover.jpg" with a real picture.
struct LinkingCatalogue {
    // The first link is offered as the large cover and the second as the medium one; further links
    // are ignored. Tests change both fields between lookups, and the server reads them when a
    // request arrives.
    std::vector<std::string> links;
    std::string movedTo;
    // Declared last, so the fields that its handler reads exist before it starts and outlive it.
    // The handler holds `this`, so the object has to stay where it was built.
    vvtest::LoopbackServer server{[this](const vvtest::ReceivedRequest& r) {
        if (r.target == "/moved") return Reply::status(302, "", "text/plain", "Location: " + movedTo + "\r\n");
        if (r.target == "/cover.jpg") return Reply::status(200, vvtest::madePicture("jpg", 120, 180), "image/jpeg");
        if (!r.target.starts_with("/api/books")) return Reply::status(404, "{}");
        Json covers = Json::object();
        const char* sizes[] = {"large", "medium"};
        for (size_t i = 0; i < links.size() && i < 2; ++i) covers[sizes[i]] = links[i];
        return Reply::status(200, Json{{"ISBN:" + hobbit, {{"title", "The Hobbit"}, {"cover", covers}}}}.dump());
    }};
    std::optional<BookLookupResult> lookUp() {
        // The same ISBN is asked for each time with other links, and a kept answer would repeat
        // the result of the first ones.
        BookLookup::forgetAnswers();
        return BookLookup({.address = server.url(""), .handOverAddress = ""}).lookup(hobbit);
    }
};

}  // namespace

// A record may name any address as its cover. Only the catalogue's own address and the public
// internet are fetched from, each redirect checked the same way, so a record can't make the
// server fetch from this computer's other services or the school's network.
TEST(BookLookup, CoversComeOnlyFromTheCatalogueItselfOrThePublicInternet) {
    std::atomic<int> fetched{0};
    // Serves a picture that would pass as a cover, so a missing cover can only mean that it was
    // not fetched. `fetched` proves that no request even arrived.
    vvtest::LoopbackServer elsewhere([&](const vvtest::ReceivedRequest&) {
        ++fetched;
        return Reply::status(200, vvtest::madePicture("jpg", 120, 180), "image/jpeg");
    });
    const std::string port = std::to_string(elsewhere.port());
    LinkingCatalogue catalogue;
    for (const std::string& link :
         {elsewhere.url("/c.jpg"), "http://localhost:" + port + "/c.jpg", "http://0x7f000001:" + port + "/c.jpg",
          "http://2130706433:" + port + "/c.jpg", "http://0177.0.0.1:" + port + "/c.jpg",
          "http://127.1:" + port + "/c.jpg", "http://[::ffff:127.0.0.1]:" + port + "/c.jpg",
          "http://[::1]:" + port + "/c.jpg", std::string("http://0x7f000001/c.jpg")}) {
        SCOPED_TRACE(link);
        catalogue.links = {link};
        auto found = catalogue.lookUp();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, "The Hobbit") << "the details stand";
        EXPECT_FALSE(found->cover);
    }
    // The catalogue's own redirect to elsewhere on this computer is refused too.
    catalogue.movedTo = elsewhere.url("/c.jpg");
    // The link itself is on the catalogue's own address and passes, so only a check on the
    // redirect's target can stop this one.
    catalogue.links = {catalogue.server.url("/moved")};
    EXPECT_FALSE(catalogue.lookUp()->cover);
    catalogue.movedTo = "http://0x7f000001:" + port + "/c.jpg";
    EXPECT_FALSE(catalogue.lookUp()->cover);
    EXPECT_EQ(fetched, 0) << "nothing was fetched from elsewhere";

    // Its own pictures are fetched, through its own redirects too.
    catalogue.links = {catalogue.server.url("/cover.jpg")};
    EXPECT_EQ(catalogue.lookUp()->cover, bytesOf(vvtest::madePicture("jpg", 120, 180)));
    catalogue.movedTo = "/cover.jpg";
    // The refused large link must not end the search: the medium one is tried next, and its
    // relative redirect stays on the catalogue's address.
    catalogue.links = {elsewhere.url("/c.jpg"), catalogue.server.url("/moved")};
    EXPECT_EQ(catalogue.lookUp()->cover, bytesOf(vvtest::madePicture("jpg", 120, 180)));
    EXPECT_EQ(fetched, 0);
}

// Where a cover may be fetched from is decided by the address connected to, as the client reads
// the link; the request says whether it must be public.
TEST(BookLookup, ACoverAwayFromTheCatalogueMustBeOnThePublicInternet) {
    std::vector<HTTPRequest> sent;
    // Answers in place of the network with three outcomes: a record with two covers, a redirect
    // for the large one, and a 404 that makes the lookup go on to the medium one.
    auto fake = [&](const HTTPRequest& r) {
        sent.push_back(r);
        if (r.url.find("/api/books") != std::string::npos)
            return HTTPResponse{.status = 200,
                                .body = Json{{"ISBN:" + hobbit,
                                              {{"title", "The Hobbit"},
                                               {"cover",
                                                {{"large", "https://covers.example.org/b/1-L.jpg"},
                                                 {"medium", "https://catalogue.example.org/b/1-M.jpg"}}}}}}
                                            .dump()};
        if (r.url.find("1-L") != std::string::npos)
            return HTTPResponse{.status = 302, .headers = {{"Location", "//pictures.example.net/1.jpg"}}};
        return HTTPResponse{.status = 404};
    };
    BookLookup::forgetAnswers();
    BookLookup({.address = "https://catalogue.example.org", .handOverAddress = ""}, fake).lookup(hobbit);
    std::vector<std::pair<std::string, bool>> covers;
    // Keeps the picture requests only, each with its flag for public addresses.
    for (const auto& r : sent)
        if (r.url.find("/api/") == std::string::npos) covers.emplace_back(r.url, r.publicPeersOnly);
    // The redirect "//pictures.example.net/1.jpg" names no scheme and takes https from the link it
    // came from. The flag is true for both foreign hosts, the redirected one included, and false
    // for the catalogue's own.
    EXPECT_EQ(covers, (std::vector<std::pair<std::string, bool>>{{"https://covers.example.org/b/1-L.jpg", true},
                                                                 {"https://pictures.example.net/1.jpg", true},
                                                                 {"https://catalogue.example.org/b/1-M.jpg", false}}));
}

TEST(HTTPAddresses, OnlyThePublicInternetIsPublic) {
    struct Case {
        const char* address;
        bool isPublic;
    } cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"2606:4700::1111", true},
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"255.255.255.255", false},
        {"192.0.2.1", false},
        {"198.18.0.1", false},
        {"::1", false},
        {"::", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2002:7f00:1::1", false},
        {"2002:808:808::1", true},
        {"64:ff9b::7f00:1", false},
        {"0x7f000001", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPublicAddress(c.address), c.isPublic) << c.address;
    // Links are read as the client reads them, so a numeric trick names the address it reaches.
    EXPECT_EQ(httpOrigin("http://0x7f000001/c.jpg"), "http://127.0.0.1:80");
    EXPECT_EQ(httpOrigin("http://2130706433:8080/"), "http://127.0.0.1:8080");
    EXPECT_EQ(httpOrigin("HTTPS://Covers.Example.org/x"), "https://covers.example.org:443");
    EXPECT_EQ(httpOrigin("ftp://example.org/"), std::nullopt);
    // A relative link is resolved against the page it came from; a result that is not HTTP or
    // HTTPS gives no link at all.
    EXPECT_EQ(httpLinkFrom("https://a.example.org/b/c.jpg", "/d.jpg"), "https://a.example.org/d.jpg");
    EXPECT_EQ(httpLinkFrom("https://a.example.org/b/c.jpg", "file:///etc/passwd"), std::nullopt);
}

// A key is sent only as one header of its own: one kept with a line break, however it got there,
// is never sent.
TEST(BookLookup, AStoredKeyThatCantTravelIsNeverSent) {
    ScopedEnv url("VEVUVEZ_LOOKUP_URL", nullptr);
    BookServiceFake google{Kind::googleBooks};
    google.add({.isbn = hobbit, .title = "The Hobbit"});
    // Writes the file directly, so the line break is there whatever saveKey() would do with such a
    // key.
    ASSERT_TRUE(writeSecretFile(BookLookup::keyFile(), "AIza-1\r\nX-Evil: 1"));
    auto chosen = BookLookup::Configuration::onThisComputer(BookLookupService::googleBooks);
    chosen.address = google.address();
    // The lookup goes on without a key, which this fake accepts, so a broken key does not block
    // the user.
    EXPECT_EQ(BookLookup(chosen).lookup(hobbit)->title, "The Hobbit");
    ASSERT_EQ(google.requests().size(), 1u);
    EXPECT_EQ(google.requests()[0].header("X-Goog-Api-Key"), "");
    EXPECT_EQ(google.requests()[0].header("X-Evil"), "");
    // Searches the raw headers as well, in case part of the key went out under some other name.
    EXPECT_EQ(google.requests()[0].headers.find("AIza-1"), std::string::npos);
    // Removes the bad key from the file that later tests share.
    ASSERT_TRUE(BookLookup::saveKey(""));
}

// A catalogue's record can be longer than a book takes; what reaches a form can be saved.
TEST(BookLookup, TextsAreCutToWhatABookTakes) {
    // The limits seen here are 500 characters for title and authors and 10,000 for the synopsis.
    // Longer text is cut at the limit, not refused, and the short publisher passes unchanged.
    BookServiceFake catalogue{Kind::openLibrary};
    catalogue.add({.isbn = hobbit,
                   .title = std::string(5000, 'T'),
                   .authors = {std::string(600, 'a')},
                   .publisher = "Puffin",
                   .description = std::string(12000, 'd')});
    auto found = catalogue.lookup().lookup(hobbit);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, std::string(500, 'T'));
    EXPECT_EQ(found->authors, std::string(500, 'a'));
    EXPECT_EQ(found->publisher, "Puffin");
    EXPECT_EQ(found->synopsis, std::string(10000, 'd'));
}
