#pragma once

// The online book lookup: one GET by ISBN to the book service of this deployment.
//
// Set up by the environment, never built in:
//   VEVUVEZ_LOOKUP_URL     the service's base address: https, or http to this computer only
//                          (127.0.0.1, ::1, localhost), as the key travels with every request
//   VEVUVEZ_LOOKUP_HEADER  the name of the request header that carries the key
//   VEVUVEZ_LOOKUP_KEY     the key; a secret, never logged, shown or put into a message
// Without a usable address every lookup throws BookLookupError::notSetUp.
//
// The exchange, all of it read here and nowhere else:
//   GET <base>/<normalised ISBN>   ("/" left out when the base ends in "/" or "=")
//       Accept: application/json, and "<header>: <key>" when both are set
//   200 {"book": {…}}              the record below
//   404                            the service does not know the ISBN: no result
//   any other status               BookLookupError::service with the body's "message" text,
//                                  else "HTTP <status>"
//   200 with any other body        BookLookupError::badResponse
// Members of "book", each optional (a missing one is empty; one of another type makes the reply
// unreadable; unknown ones are ignored):
//   "isbn" text (the ISBN asked for when missing or empty), "title" text, "authors" list of texts
//   (joined with ", "), "publisher" text, "publishDate" text, "pageCount" whole number, "dewey"
//   text, "subjects" list of texts (joined with ", "), "price" text, "synopsis" text (may hold
//   HTML), "coverLink" text: the http(s) address of a cover picture.
// The cover is fetched from "coverLink" without the key, in what is left of the time limit; it is
// kept when it is a PNG, JPEG or WebP picture of at most 5,000,000 bytes. Any failure there only
// leaves the result without a cover.

#include <cstdint>
#include <functional>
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

class BookLookup {
public:
    struct Configuration {
        std::string baseURL;
        std::string keyHeader;
        std::string key;
        double timeoutSeconds = 15;

        // From VEVUVEZ_LOOKUP_URL, VEVUVEZ_LOOKUP_HEADER and VEVUVEZ_LOOKUP_KEY, each trimmed.
        static Configuration fromEnvironment();
    };
    using Fetch = std::function<HTTPResponse(const HTTPRequest&)>;

    static constexpr size_t largestCover = 5'000'000;

    // Set up from the environment, fetching over the HTTP client.
    BookLookup();
    explicit BookLookup(Configuration configuration, Fetch fetch = HTTPClient::send);

    // Whether the base address is one the key may be sent to.
    bool isSetUp() const;

    // Blocks until the service answers or the time limit passes; callers keep it off the user
    // interface thread and outside the store lock. Safe to call from several threads at once.
    // None when the service does not know the ISBN. Throws BookLookupError (an ISBN that is not
    // 10 or 13 characters once normalised, not set up, the service's refusal, an unreadable
    // reply) and HTTPError when the service cannot be reached in time.
    std::optional<BookLookupResult> lookup(const std::string& isbn) const;

private:
    Configuration configuration_;
    Fetch fetch_;
};

}  // namespace vevuvez
