/*
 * Serves book records and covers over HTTP in the shape of either catalogue, from books a test has
 * added, so that BookLookup runs end to end without leaving the machine. A test builds a
 * BookServiceFake of one kind, adds books or whole answers, and takes a lookup() aimed at the
 * fake's own address. Requests reach respond() on the LoopbackServer's thread; it waits while hold
 * is set, takes lock_, then serves a cover or passes the request to openLibrary() or
 * googleBooks(). The cover links in a record lead back to the same server, so fetching them goes
 * through respond() as well.
 */
#pragma once

// Stand-ins for the two public book catalogues on 127.0.0.1, answering with records shaped as
// their documentation shows, and pictures made by ImageMagick.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

namespace vvtest {

// A picture made by ImageMagick ("png", "jpg", "webp", "gif"), kept for the test program.
inline std::string madePicture(const std::string& format, int width, int height) {
    // The lock stays held while the picture is made, so two threads asking for the same one start
    // the program once and the second finds it ready.
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::string key = format + " " + std::to_string(width) + "x" + std::to_string(height);
    std::lock_guard guard(lock);
    auto& picture = made[key];
    // An empty entry means not made yet, so a run that printed nothing is tried again on the next
    // call instead of being kept.
    if (picture.empty())
        picture =
            vevuvez::testing::runProgram(
                {"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:#2266aa", format + ":-"})
                .out;
    return picture;
}

// One book in terms neutral to both catalogues. Only the title and ISBN always reach the record;
// an empty string or list, or zero pages, leaves its field out, which lets a test check how a
// lookup copes with gaps.
struct CatalogueBook {
    std::string isbn;
    std::string title;
    std::string subtitle;
    std::vector<std::string> authors;
    std::string publisher;
    std::string publishDate;
    int pages = 0;
    std::vector<std::string> subjects;
    std::string dewey;                     // as Open Library writes it ("823/.912")
    std::string description;               // Open Library: in the work; Google Books: in the volume
    std::string cover;                     // the picture served as its cover; empty: none
    std::string coverType = "image/jpeg";  // "linked": the record links a cover that isn't there
};

// One catalogue. Books and special answers are set before use; `hold` keeps answers back.
class BookServiceFake {
public:
    enum class Kind { openLibrary, googleBooks };

    // The process's kept answers are forgotten, so none from an earlier fake on the same port
    // stands in for this one's.
    explicit BookServiceFake(Kind kind, std::string key = {}) : kind_(kind), key_(std::move(key)) {
        vevuvez::BookLookup::forgetAnswers();
    }

    void add(CatalogueBook book) {
        std::lock_guard guard(lock_);
        // Keyed by ISBN, so adding the same ISBN again replaces the book. The key is read before
        // the book's contents are moved, since std::move is only a cast until the assignment runs.
        books_[book.isbn] = std::move(book);
    }
    // The whole answer for this ISBN's record request.
    void answer(const std::string& isbn, Reply reply) {
        std::lock_guard guard(lock_);
        // Looked up before books_, so this reply wins over an added book with the same ISBN. It is
        // sent as given, so it can be an error status, malformed JSON or Reply::never().
        special_[isbn] = std::move(reply);
    }

    std::string address() const { return server_.url(""); }
    // The lookup carries the same key the fake checks, so a test of a refused key needs a
    // BookLookup built by hand with another one. The timeout default is shorter than the longest
    // wait under hold, so a held answer can outlast it.
    vevuvez::BookLookup lookup(double timeoutSeconds = 5) const {
        return vevuvez::BookLookup({.service = kind_ == Kind::googleBooks ? vevuvez::BookLookupService::googleBooks
                                                                          : vevuvez::BookLookupService::openLibrary,
                                    .key = key_,
                                    .address = server_.url(""),
                                    .handOverAddress = "",
                                    .timeoutSeconds = timeoutSeconds});
    }
    std::vector<ReceivedRequest> requests() { return server_.requests(); }
    // The record requests (covers and follow-ups left out).
    int recordRequests() {
        // Requests are recorded before respond() runs, so one still waiting on hold is already
        // counted.
        int n = 0;
        for (const auto& r : server_.requests())
            n += r.target.starts_with("/api/books") || r.target.starts_with("/books/v1/");
        return n;
    }

    // Atomic because the test sets it while the server's thread polls it in respond().
    std::atomic<bool> hold{false};

private:
    // Takes the text after the marker up to the next "&": with the marker "q=isbn:",
    // "q=isbn:123&x=1" gives "123". Without a "&" it runs to the end, and without the marker the
    // result is empty.
    static std::string isbnIn(const std::string& target, const std::string& after) {
        auto at = target.find(after);
        if (at == std::string::npos) return {};
        auto start = at + after.size();
        return target.substr(start, target.find_first_of("&", start) - start);
    }

    Reply respond(const ReceivedRequest& r) {
        // Waits in 1000 steps of 10 ms, about 10 seconds at most, so a hold left set can't block
        // the server's thread for good. lock_ isn't taken yet, so a test can still add books or
        // answers meanwhile.
        for (int i = 0; i < 1000 && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Held for the rest of the request, so openLibrary() and googleBooks() read the maps
        // without locking; taking this non-recursive mutex again there would deadlock.
        std::lock_guard guard(lock_);
        if (r.target.starts_with("/covers/")) {
            // Reads the digits, and the X an ISBN-10 may end in, right after "/covers/": both
            // "/covers/123-L.jpg" and "/covers/123.img?zoom=1" give "123".
            std::string isbn = r.target.substr(8, r.target.find_first_not_of("0123456789X", 8) - 8);
            auto found = books_.find(isbn);
            if (found == books_.end() || found->second.cover.empty())
                return Reply::status(404, "not found", "text/plain");
            return Reply::status(200, found->second.cover, found->second.coverType);
        }
        return kind_ == Kind::openLibrary ? openLibrary(r) : googleBooks(r);
    }

    Reply openLibrary(const ReceivedRequest& r) {
        using vevuvez::Json;
        if (r.target.starts_with("/api/books?")) {
            std::string isbn = isbnIn(r.target, "bibkeys=ISBN:");
            if (auto s = special_.find(isbn); s != special_.end()) return s->second;
            auto found = books_.find(isbn);
            // An unknown ISBN is a successful, empty answer here, not a 404.
            if (found == books_.end()) return Reply::status(200, "{}");
            const CatalogueBook& b = found->second;
            // The ISBN is built into the record's key, so that the follow-up requests for the
            // edition and the work can be traced back to the book without another table.
            Json record = {{"url", "https://openlibrary.org/books/OL" + isbn + "M/x"},
                           {"key", "/books/OL" + isbn + "M"},
                           {"title", b.title},
                           {"identifiers", {{"isbn_13", {isbn}}}}};
            if (!b.subtitle.empty()) record["subtitle"] = b.subtitle;
            auto named = [](const std::vector<std::string>& names) {
                Json list = Json::array();
                for (const auto& n : names) list.push_back({{"name", n}, {"url", "https://openlibrary.org/x"}});
                return list;
            };
            if (!b.authors.empty()) record["authors"] = named(b.authors);
            if (!b.publisher.empty()) record["publishers"] = named({b.publisher});
            if (!b.publishDate.empty()) record["publish_date"] = b.publishDate;
            if (b.pages) record["number_of_pages"] = b.pages;
            if (!b.subjects.empty()) record["subjects"] = named(b.subjects);
            if (!b.dewey.empty())
                record["classifications"] = {{"dewey_decimal_class", {b.dewey}}, {"lc_classifications", {"PZ7"}}};
            // With "linked" and no picture the links are still written, and respond() answers 404
            // when they are followed.
            if (!b.cover.empty() || b.coverType == "linked") {
                std::string base = server_.url("/covers/" + isbn);
                record["cover"] = {{"small", base + "-S.jpg"}, {"medium", base + "-M.jpg"}, {"large", base + "-L.jpg"}};
            }
            return Reply::status(200, Json{{"ISBN:" + isbn, record}}.dump());
        }
        // First follow-up: the edition names its work. "/books/OL123M" gives "123" from the text
        // between position 9 and the "M", and the answer points to "/works/OL123W".
        if (r.target.starts_with("/books/OL")) {
            std::string isbn = r.target.substr(9, r.target.find('M') - 9);
            return Reply::status(
                200, Json{{"key", "/books/OL" + isbn + "M"}, {"works", {{{"key", "/works/OL" + isbn + "W"}}}}}.dump());
        }
        // Second follow-up: the description is found only here, so a lookup has to go through the
        // edition to reach it. A work without one still answers 200.
        if (r.target.starts_with("/works/OL")) {
            std::string isbn = r.target.substr(9, r.target.find('W') - 9);
            auto found = books_.find(isbn);
            Json work = {{"key", "/works/OL" + isbn + "W"}};
            if (found != books_.end() && !found->second.description.empty())
                work["description"] = {{"type", "/type/text"}, {"value", found->second.description}};
            return Reply::status(200, work.dump());
        }
        return Reply::status(404, "<html>Not found</html>", "text/html");
    }

    Reply googleBooks(const ReceivedRequest& r) {
        using vevuvez::Json;
        if (!r.target.starts_with("/books/v1/volumes?q=isbn:")) return Reply::status(404, "Not Found", "text/html");
        // Checked before the special answers, so a wrong key is refused even for an ISBN that has
        // one. A fake built without a key accepts requests with or without the header.
        if (!key_.empty() && r.header("X-Goog-Api-Key") != key_)
            return Reply::status(
                400,
                R"({"error": {"code": 400, "message": "API key not valid. Please pass a valid API key.", "status": "INVALID_ARGUMENT"}})");
        std::string isbn = isbnIn(r.target, "q=isbn:");
        if (auto s = special_.find(isbn); s != special_.end()) return s->second;
        auto found = books_.find(isbn);
        if (found == books_.end()) return Reply::status(200, R"({"kind": "books#volumes", "totalItems": 0})");
        const CatalogueBook& b = found->second;
        Json info = {{"title", b.title},
                     {"industryIdentifiers", {{{"type", "ISBN_13"}, {"identifier", isbn}}}},
                     {"language", "en"}};
        if (!b.subtitle.empty()) info["subtitle"] = b.subtitle;
        if (!b.authors.empty()) info["authors"] = b.authors;
        if (!b.publisher.empty()) info["publisher"] = b.publisher;
        if (!b.publishDate.empty()) info["publishedDate"] = b.publishDate;
        if (b.pages) info["pageCount"] = b.pages;
        if (!b.subjects.empty()) info["categories"] = b.subjects;
        if (!b.description.empty()) info["description"] = b.description;
        // Only a real picture adds links here, so "linked" has no effect for this kind.
        if (!b.cover.empty()) {
            // The small thumbnail's path holds no ISBN and leads to a 404, so a lookup gets the
            // picture only by following the other link.
            std::string link = server_.url("/covers/" + isbn + ".img?zoom=1");
            info["imageLinks"] = {{"smallThumbnail", server_.url("/covers/none.img")}, {"thumbnail", link}};
        }
        // A volume that only mentions the ISBN comes first, as the search does at times.
        Json other = {
            {"kind", "books#volume"},
            {"volumeInfo",
             {{"title", "A study guide"}, {"industryIdentifiers", {{{"type", "OTHER"}, {"identifier", "X"}}}}}}};
        // The wanted book is second, so a lookup that takes the first item without comparing
        // identifiers gets the study guide.
        return Reply::status(200, Json{{"kind", "books#volumes"},
                                       {"totalItems", 2},
                                       {"items", {other, {{"kind", "books#volume"}, {"volumeInfo", info}}}}}
                                      .dump());
    }

    Kind kind_;
    std::string key_;
    std::mutex lock_;
    std::map<std::string, CatalogueBook> books_;
    std::map<std::string, Reply> special_;
    // Declared last: its thread starts once the maps and the lock exist, and it is destroyed
    // first, joining that thread before they go.
    LoopbackServer server_{[this](const ReceivedRequest& r) { return respond(r); }};
};

}  // namespace vvtest
