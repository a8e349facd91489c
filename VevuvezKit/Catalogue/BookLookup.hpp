#pragma once

// The online book lookup: one ISBN asked of a public catalogue, as each documents its API.
//
// Open Library, the default (no key):
//   GET <address>/api/books?bibkeys=ISBN:<isbn>&format=json&jscmd=data
//     {"ISBN:<isbn>": {"title", "subtitle", "authors": [{"name"}], "publishers": [{"name"}],
//      "publish_date", "number_of_pages", "subjects": [{"name"}], "classifications":
//      {"dewey_decimal_class": [...]}, "key": "/books/OL…M", "cover": {"medium", "large"}}}
//     {} when it knows no such book.
//   Then, for the synopsis only, the edition (<address><key>.json) and, when it has none, its
//   first work: "description", a text or {"value": text}. Their failures only leave it empty.
// Google Books, when the school chooses it (its API key, when given, goes in the
// "X-Goog-Api-Key" header and nowhere else):
//   GET <address>/books/v1/volumes?q=isbn:<isbn>
//     {"totalItems", "items": [{"volumeInfo": {"title", "subtitle", "authors", "publisher",
//      "publishedDate", "pageCount", "categories", "description", "industryIdentifiers",
//      "imageLinks"}}]}; no items when it knows no such book; {"error": {"message"}} on a refusal.
//
// The chosen service is asked first; Google Books without a key that knows nothing hands over to
// Open Library. One time limit covers the whole lookup, pictures included, and one lookup of a
// desk runs at a time (copies of a BookLookup are one desk). A 404 is no such book; another
// status is BookLookupError::service with the service's message; a record over 1 MB, HTML or JSON
// of another shape is badResponse. A cover is fetched without the key and kept only as a PNG,
// JPEG or WebP picture within the byte and pixel limits of every picture; a 404, or a placeholder
// of a few pixels, is no cover. A cover away from the asked service's own address, and every
// redirect of one (three at most), is fetched only from the public internet. Records found are kept per service,
// address and ISBN for the life of the process; "no such book" and refusals are asked again.
//
// On this computer: VEVUVEZ_LOOKUP_URL, when set, is the chosen service's address (https, or http
// to this computer only), for tests and private mirrors; nothing is handed over from it. The key
// is kept under the user's data protection in "Lookup/google-books-key" of the data folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Net/HTTPClient.hpp"

namespace vevuvez {

struct BookLookupResult {
    std::string isbn;
    std::string title;
    std::string authors;
    std::string publisher;
    std::string publishDate;
    int64_t pageCount = 0;
    std::string dewey;
    std::string subjects;
    std::string price;
    std::string synopsis;
    std::optional<Bytes> cover;
    std::optional<std::string> coverLink;

    friend bool operator==(const BookLookupResult&, const BookLookupResult&) = default;
};

class BookLookupError : public Error {
public:
    enum class Case { invalidISBN, service, badResponse, notSetUp };

    static BookLookupError invalidISBN() { return BookLookupError(Case::invalidISBN); }
    static BookLookupError service(std::string message) { return BookLookupError(Case::service, std::move(message)); }
    static BookLookupError badResponse() { return BookLookupError(Case::badResponse); }
    static BookLookupError notSetUp() { return BookLookupError(Case::notSetUp); }

    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }  // service only
    std::string description() const override;
    std::string caseName() const override;

private:
    explicit BookLookupError(Case c, std::string message = {}) : case_(c), message_(std::move(message)) {}
    Case case_;
    std::string message_;
};

enum class BookLookupService { openLibrary, googleBooks };

// "openlibrary" and "googlebooks", as the configuration files write them.
std::string bookLookupServiceName(BookLookupService service);
std::optional<BookLookupService> bookLookupServiceNamed(const std::string& name);

class BookLookup {
public:
    static constexpr const char* openLibraryAddress = "https://openlibrary.org";
    static constexpr const char* googleBooksAddress = "https://www.googleapis.com";

    struct Configuration {
        BookLookupService service = BookLookupService::openLibrary;
        std::string key;      // Google Books' API key; empty: none
        std::string address;  // the chosen service's; empty: its public address
        // Asked when Google Books without a key knows nothing; empty: nobody.
        std::string handOverAddress = openLibraryAddress;
        double timeoutSeconds = 6;

        // The chosen service with this computer's saved key and VEVUVEZ_LOOKUP_URL.
        static Configuration onThisComputer(BookLookupService chosen = BookLookupService::openLibrary);
    };
    using Fetch = std::function<HTTPResponse(const HTTPRequest&)>;

    static constexpr size_t largestCover = 5'000'000;

    // Open Library as set up on this computer, fetching over the HTTP client.
    BookLookup();
    explicit BookLookup(Configuration configuration, Fetch fetch = HTTPClient::send);

    const Configuration& configuration() const { return configuration_; }
    // Whether the address is one a lookup may be sent to.
    bool isSetUp() const;

    // Blocks until the service answers or the time limit passes (after waiting for this desk's
    // lookup in flight); callers keep it off the user interface thread and outside the store
    // lock. None when the service does not know the ISBN. Throws BookLookupError (an ISBN that is
    // not 10 or 13 characters once normalised, not set up, the service's refusal, an unreadable
    // reply) and HTTPError when the service cannot be reached in time.
    std::optional<BookLookupResult> lookup(const std::string& isbn) const;

    // Drops the answers the process keeps (a new key or service may know more).
    static void forgetAnswers();

    // This computer's Google Books key, kept under data protection; "" when none or unreadable.
    static std::filesystem::path keyFile();
    static std::string savedKey() noexcept;
    // Whether a key can travel in a request header: 1 to 256 visible ASCII characters, so no line
    // break or space can add a header of its own.
    static bool isUsableKey(const std::string& key) noexcept;
    // An empty key removes the file; an unusable one is never written. Whether the file now holds
    // it (or is gone).
    static bool saveKey(const std::string& key) noexcept;

private:
    Configuration configuration_;
    Fetch fetch_;
    std::shared_ptr<std::mutex> desk_ = std::make_shared<std::mutex>();
};

}  // namespace vevuvez
