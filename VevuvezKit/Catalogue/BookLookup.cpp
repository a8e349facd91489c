/*
 * Turns one ISBN into a book record by asking a public catalogue over HTTP, and copies such a
 * record into a Book. A lookup normalises the ISBN, tries the answers kept for the process, then
 * waits its turn on the desk's mutex and asks the chosen service. The requests of that lookup
 * share one Exchange and so one deadline: the record comes first, then any synopsis, then the
 * cover. A missing synopsis or cover leaves its field empty, while a failure on the record itself
 * is thrown. Texts are cut to the book's field lengths before the record is kept, so a kept answer
 * equals a fresh one.
 */
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <list>
#include <unordered_map>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/DataFolder.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Security/SecretFile.hpp"

namespace vevuvez {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t largestRecord = 1'000'000;
// What the process keeps of answers, covers included; the oldest go first.
constexpr size_t cacheBudget = 64'000'000;
// A picture this small in either direction is a service's "no cover" placeholder.
constexpr int64_t smallestCoverSide = 10;
// A cover link's redirects followed (a catalogue's covers often live on a picture server).
constexpr int coverRedirects = 3;

// Unset and blank variables both come back as an empty string, so callers need just one test.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? text::trimmed(value) : std::string();
}

std::string withoutTrailingSlash(std::string address) {
    while (address.ends_with('/')) address.pop_back();
    return address;
}

// Used to leave http links to this computer as they are when other http links are raised to https.
// An address httpHost can't read counts as not loopback.
bool isLoopbackAddress(const std::string& url) {
    bool secure = false;
    auto host = httpHost(url, secure);
    return host && (*host == "127.0.0.1" || *host == "::1" || *host == "localhost");
}

// ─── Reading JSON leniently inside a record of the right shape ──────────────────────────────

const Json* member(const Json& object, const char* name) {
    // A JSON null is treated like a missing member, so callers test one pointer. The pointer leads
    // into the object passed in and holds only while that object lives unchanged. Asking a text,
    // number or list for a member gives nullptr instead of throwing, which lets callers chain
    // lookups through records of uncertain shape.
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Missing, null and non-text members all give an empty string. The text goes through validUTF8
// before trimming, so what reaches the book's fields doesn't depend on the service's encoding
// being right.
std::string textOf(const Json& object, const char* name) {
    const Json* v = member(object, name);
    return v && v->is_string() ? text::trimmed(text::validUTF8(v->get<std::string>())) : std::string();
}

// 0 stands for "not known", which Book::fillEmptyFields relies on. A negative count becomes 0, a
// fraction loses its decimals (213.9 gives 213), and a number written as a text gives 0.
int64_t wholeNumberOf(const Json& object, const char* name) {
    const Json* v = member(object, name);
    if (!v) return 0;
    if (v->is_number_integer()) return std::max<int64_t>(0, v->get<int64_t>());
    if (v->is_number()) return std::max<int64_t>(0, int64_t(v->get<double>()));
    return 0;
}

// The texts of a list (of texts, or of objects holding the text in `inner`), trimmed, without
// repeats, joined with ", ".
std::string listOf(const Json& object, const char* name, const char* inner = nullptr) {
    const Json* v = member(object, name);
    if (!v || !v->is_array()) return {};
    std::vector<std::string> seen;
    std::string out;
    for (const Json& item : *v) {
        // An item that is neither a text nor an object holding one leaves this empty and is
        // skipped below, so one odd item doesn't cost the rest of the list.
        std::string part;
        if (item.is_string())
            part = text::trimmed(text::validUTF8(item.get<std::string>()));
        else if (inner)
            part = textOf(item, inner);
        // Repeats are compared exactly, after trimming: "Fiction", "fiction", "Fiction " gives
        // "Fiction, fiction". The first appearance decides the order.
        if (part.empty() || std::find(seen.begin(), seen.end(), part) != seen.end()) continue;
        seen.push_back(part);
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// "Emma" with the subtitle "A Novel" gives "Emma: A Novel". With only one of the two present, that
// one is the title, so no stray colon appears.
std::string titleWithSubtitle(const Json& record) {
    std::string title = textOf(record, "title"), subtitle = textOf(record, "subtitle");
    if (subtitle.empty() || title.empty()) return title.empty() ? subtitle : title;
    return title + ": " + subtitle;
}

// The service's own words for a refusal, else its status.
std::string serviceMessage(const HTTPResponse& response) {
    // Both {"error": "text"} and {"error": {"message": "text"}} are brought to the second's inner
    // shape, and a bare {"message": "text"} is read as it stands. A body that isn't JSON, such as
    // an HTML error page, falls through to the status.
    try {
        Json body = Json::parse(response.body);
        if (const Json* error = member(body, "error")) {
            // error points into body, which is being replaced. Each assignment builds its new
            // value in full before the old body goes, so the pointer isn't read after that; it
            // must not be used below this block.
            if (error->is_string())
                body = Json{{"message", *error}};
            else
                body = *error;
        }
        if (std::string message = textOf(body, "message"); !message.empty()) return message;
    } catch (const Json::exception&) {
    }
    return "HTTP " + std::to_string(response.status);
}

// Valid JSON that isn't an object, such as a list, is refused just like text that doesn't parse.
// Callers can therefore treat the result as an object without checking.
Json parsedRecord(const std::string& body) {
    try {
        Json reply = Json::parse(body);
        if (reply.is_object()) return reply;
    } catch (const Json::exception&) {
    }
    throw BookLookupError::badResponse();
}

// ─── One lookup, under one deadline ─────────────────────────────────────────────────────────

struct Exchange {
    // A reference to the BookLookup's own function, not a copy: an Exchange must not outlive the
    // lookup that made it.
    const BookLookup::Fetch& fetch;
    // A point on the steady clock rather than a duration, so every request gets what the earlier
    // ones left over. With 6 seconds in all, a record that took 4 leaves 2 for the synopsis and
    // cover together. Changes to the computer's time of day don't move it.
    Clock::time_point deadline;

    // Goes negative once the deadline has passed, so callers compare with a small positive limit
    // before using it as a timeout.
    double secondsLeft() const { return std::chrono::duration<double>(deadline - Clock::now()).count(); }

    // The record's answer: none for a 404; a refusal or an oversized answer thrown.
    std::optional<HTTPResponse> get(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& headers) const {
        double left = secondsLeft();
        // With practically no time left no request is started, and the caller sees the same error
        // as for a request that ran out of time.
        if (left <= 0.01) throw HTTPError(HTTPError::Case::timedOut, url);
        HTTPRequest request{.url = url, .headers = headers, .timeoutSeconds = left, .maxResponseBytes = largestRecord};
        request.headers.emplace_back("Accept", "application/json");
        HTTPResponse response;
        try {
            response = fetch(request);
        } catch (const HTTPError& e) {
            // An oversized record is reported as an unreadable reply. Other transport errors pass
            // through unchanged, so callers can tell an unreachable service from one that answered
            // badly.
            if (e.errorCase() == HTTPError::Case::tooLarge) throw BookLookupError::badResponse();
            throw;
        }
        // Tested before the general check below, which would otherwise turn "no such book" into a
        // service error.
        if (response.status == 404) return std::nullopt;
        if (response.status != 200) throw BookLookupError::service(serviceMessage(response));
        return response;
    }

    // A picture worth keeping as a cover, or none; never throws. Covers at the asked service's
    // own address are fetched as its records are; any other address, each redirect's included,
    // only from the public internet, so a record can't send the server to this computer's or the
    // school network's own services.
    std::optional<Bytes> cover(const std::string& url, const std::string& service) const noexcept {
        try {
            // Taken from the asked service, not from the cover link, and fixed for all hops. An
            // origin that can't be read equals no cover's origin, so each fetch is then limited to
            // public addresses.
            const auto serviceOrigin = httpOrigin(service);
            std::string at = url;
            // The first fetch is hop 0, so three redirects mean up to four fetches. A fourth
            // redirect ends the loop and gives no cover.
            for (int hop = 0; hop <= coverRedirects; ++hop) {
                double left = secondsLeft();
                if (left <= 0.05) return std::nullopt;
                const auto origin = httpOrigin(at);
                if (!origin) return std::nullopt;
                // The origin is worked out again on every hop. A link that starts at the service's
                // own address and redirects elsewhere therefore loses the exemption at that hop.
                // No key or other header is passed along.
                HTTPResponse got = fetch({.url = at,
                                          .timeoutSeconds = left,
                                          .maxResponseBytes = BookLookup::largestCover,
                                          .publicPeersOnly = origin != serviceOrigin});
                // 304 means "not modified" and carries no new address to follow, so it falls to
                // the status check below and gives no cover.
                if (got.status >= 300 && got.status < 400 && got.status != 304) {
                    auto location = got.header("Location");
                    // Location may be relative, so it is resolved against the address just
                    // fetched, not against the first link.
                    auto next = location ? httpLinkFrom(at, *location) : std::nullopt;
                    if (!next) return std::nullopt;
                    at = *next;
                    continue;
                }
                if (got.status != 200) return std::nullopt;
                Bytes bytes(got.body.begin(), got.body.end());
                // The bytes decide whether this is a picture, not the content type the server
                // claims. Both sides must reach the smallest size: 9 by 400 is refused, 10 by 10
                // passes it.
                auto size = picturePixels(bytes);
                if (!size || !pictureWithinPixelLimits(bytes) || size->first < smallestCoverSide ||
                    size->second < smallestCoverSide)
                    return std::nullopt;
                return bytes;
            }
        } catch (...) {
        }
        return std::nullopt;
    }
};

// A description is a text, or {"type": "/type/text", "value": text}.
std::string descriptionOf(const Json& record) {
    // A description of any other shape ends up in textOf, which gives an empty string for it.
    const Json* v = member(record, "description");
    if (!v) return {};
    if (v->is_string()) return text::trimmed(text::validUTF8(v->get<std::string>()));
    return textOf(*v, "value");
}

// An Open Library key of the form "/books/OL…M" or "/works/OL…W", safe to put into a path.
bool isRecordKey(const std::string& key, std::string_view folder) {
    // Keys come from the service's answer and become part of the next request's path.
    // "/books/OL1M" passes; "/books/" alone, "/books/a/b" and "/books/OL1M?x" don't. Any run of
    // letters and digits is accepted, not only those beginning with OL.
    if (!key.starts_with(folder) || key.size() == folder.size()) return false;
    // The characters are taken as unsigned because isalnum is undefined for negative values, which
    // bytes beyond ASCII can be.
    return std::all_of(key.begin() + long(folder.size()), key.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Makes at most two requests, the edition and then its first work, and the second only when the
// edition says nothing.
std::string openLibrarySynopsis(const Exchange& exchange, const std::string& address, const std::string& key) {
    try {
        if (!isRecordKey(key, "/books/")) return {};
        auto edition = exchange.get(address + key + ".json", {});
        if (!edition) return {};
        Json record = parsedRecord(edition->body);
        if (std::string said = descriptionOf(record); !said.empty()) return said;
        const Json* works = member(record, "works");
        if (!works || !works->is_array() || works->empty()) return {};
        std::string work = textOf((*works)[0], "key");
        if (!isRecordKey(work, "/works/")) return {};
        auto answer = exchange.get(address + work + ".json", {});
        return answer ? descriptionOf(parsedRecord(answer->body)) : std::string();
    } catch (...) {
        // The record has already been found by now, so a timeout, refusal or odd reply here costs
        // the synopsis and not the whole lookup.
        return {};
    }
}

std::optional<BookLookupResult> askOpenLibrary(const Exchange& exchange, const std::string& address,
                                               const std::string& isbn) {
    auto answer = exchange.get(address + "/api/books?bibkeys=ISBN:" + isbn + "&format=json&jscmd=data", {});
    if (!answer) return std::nullopt;
    Json reply = parsedRecord(answer->body);
    // An empty object is the service's way of not knowing the book. A filled reply without the
    // ISBN asked for is a different matter and is refused below as unreadable.
    if (reply.empty()) return std::nullopt;
    const Json* record = member(reply, ("ISBN:" + isbn).c_str());
    if (!record || !record->is_object()) throw BookLookupError::badResponse();

    BookLookupResult r;
    r.isbn = isbn;
    r.title = titleWithSubtitle(*record);
    r.authors = listOf(*record, "authors", "name");
    r.publisher = listOf(*record, "publishers", "name");
    r.publishDate = textOf(*record, "publish_date");
    r.pageCount = wholeNumberOf(*record, "number_of_pages");
    r.subjects = listOf(*record, "subjects", "name");
    if (const Json* classes = member(*record, "classifications")) {
        std::string dewey = listOf(*classes, "dewey_decimal_class");
        // listOf joins several classes with ", " and only the first is wanted: "813/.54, 823" is
        // cut to "813/.54", and the erase below makes it "813.54". With a single class find gives
        // npos and the whole text stays.
        dewey = dewey.substr(0, dewey.find(", "));
        // The catalogue marks where a class may be cut short with "/" (813/.54): not part of it.
        std::erase(dewey, '/');
        r.dewey = dewey;
    }
    // Asked before the cover, so slow synopsis requests leave the cover less time. An edition
    // without a key gives an empty text, which isRecordKey refuses before any request.
    r.synopsis = openLibrarySynopsis(exchange, address, textOf(*record, "key"));
    if (const Json* covers = member(*record, "cover")) {
        // The medium picture is tried only when the large one gave no cover. coverLink is set
        // before each fetch, so it names the last link tried even if no picture came of it.
        for (const char* size : {"large", "medium"}) {
            std::string link = textOf(*covers, size);
            if (link.empty()) continue;
            bool secure = false;
            if (!httpHost(link, secure)) continue;
            r.coverLink = link;
            r.cover = exchange.cover(link, address);
            if (r.cover) break;
        }
    }
    return r;
}

// The volume of the ISBN asked for: the first item that names it, else the first item.
const Json& matchingVolume(const Json& items, const std::string& isbn) {
    // Needs a non-empty list, since the fallback reads the first item; askGoogleBooks checks that
    // first. Identifiers are normalised before comparing, so hyphens or spaces don't hide a match.
    // The result refers into items, so the parsed reply must outlive it.
    for (const Json& item : items) {
        const Json* info = member(item, "volumeInfo");
        const Json* ids = info ? member(*info, "industryIdentifiers") : nullptr;
        if (!ids || !ids->is_array()) continue;
        for (const Json& id : *ids)
            if (ISBN::normalised(textOf(id, "identifier")) == isbn) return item;
    }
    return items[0];
}

std::optional<BookLookupResult> askGoogleBooks(const Exchange& exchange, const std::string& address,
                                               const std::string& key, const std::string& isbn) {
    std::vector<std::pair<std::string, std::string>> headers;
    // A key that can't travel in a header is left out, and the request goes without one.
    if (BookLookup::isUsableKey(key)) headers.emplace_back("X-Goog-Api-Key", key);
    auto answer = exchange.get(address + "/books/v1/volumes?q=isbn:" + isbn, headers);
    if (!answer) return std::nullopt;
    Json reply = parsedRecord(answer->body);
    const Json* items = member(reply, "items");
    // A reply that counts its results but lists none, such as {"totalItems": 0}, means the book
    // isn't known. With neither member the reply isn't a volume list at all.
    if (!items) {
        if (member(reply, "totalItems")) return std::nullopt;
        throw BookLookupError::badResponse();
    }
    if (!items->is_array()) throw BookLookupError::badResponse();
    if (items->empty()) return std::nullopt;
    const Json* info = member(matchingVolume(*items, isbn), "volumeInfo");
    if (!info || !info->is_object()) throw BookLookupError::badResponse();

    BookLookupResult r;
    r.isbn = isbn;
    r.title = titleWithSubtitle(*info);
    r.authors = listOf(*info, "authors");
    r.publisher = textOf(*info, "publisher");
    r.publishDate = textOf(*info, "publishedDate");
    r.pageCount = wholeNumberOf(*info, "pageCount");
    r.subjects = listOf(*info, "categories");
    r.synopsis = descriptionOf(*info);
    if (const Json* links = member(*info, "imageLinks")) {
        // Largest first. Unlike with Open Library, the loop ends at the first readable link
        // whether or not its picture could be fetched, so at most one cover is tried.
        for (const char* size : {"extraLarge", "large", "medium", "small", "thumbnail", "smallThumbnail"}) {
            std::string link = textOf(*links, size);
            // The service gives http links to pictures it also serves over https.
            if (link.starts_with("http://") && !isLoopbackAddress(link)) link.replace(0, 4, "https");
            bool secure = false;
            if (link.empty() || !httpHost(link, secure)) continue;
            r.coverLink = link;
            r.cover = exchange.cover(link, address);
            break;
        }
    }
    return r;
}

// Each text as long as the book's field takes, so a catalogue's record never makes a form that
// can't be saved.
void boundedToTheBook(BookLookupResult& r) {
    using Field = std::pair<std::string*, std::string_view>;
    // Lengths are measured with characterCount and not in bytes, so accented letters don't shorten
    // what a field may hold. A text field added to BookLookupResult needs its entry here, with the
    // key that bookField knows it by.
    for (auto [text, key] : {Field{&r.title, "title"}, Field{&r.authors, "authors"}, Field{&r.publisher, "publisher"},
                             Field{&r.publishDate, "publishDate"}, Field{&r.dewey, "dewey"},
                             Field{&r.subjects, "subjects"}, Field{&r.price, "price"}, Field{&r.synopsis, "synopsis"}})
        if (textBounds::characterCount(*text) > textBounds::bookField(key))
            *text = textBounds::cut(*text, textBounds::bookField(key));
}

// ─── The process's answers ──────────────────────────────────────────────────────────────────

class AnswerCache {
public:
    // The outer optional says whether anything is kept under the key, the inner one is the answer
    // itself. The answer is copied out while the lock is held, so a later eviction can't touch
    // what the caller has.
    std::optional<std::optional<BookLookupResult>> find(const std::string& key) {
        std::lock_guard guard(lock_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        // Moves the entry to the front as the most recently used. Splicing keeps list iterators
        // valid, so index_ needs no update.
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    void clear() {
        std::lock_guard guard(lock_);
        order_.clear();
        index_.clear();
        bytes_ = 0;
    }

    void keep(const std::string& key, const std::optional<BookLookupResult>& answer) {
        size_t size = sizeOf(answer, key);
        std::lock_guard guard(lock_);
        // An older answer under the same key goes first, with its size, or bytes_ would count both
        // and the list would hold an entry the index no longer finds.
        if (auto it = index_.find(key); it != index_.end()) {
            bytes_ -= sizeOf(it->second->second, key);
            order_.erase(it->second);
            index_.erase(it);
        }
        order_.emplace_front(key, answer);
        index_[key] = order_.begin();
        bytes_ += size;
        // Drops the least recently used entries until the budget is met. The newest entry always
        // stays, even if it alone is over the budget.
        while (bytes_ > cacheBudget && order_.size() > 1) {
            auto& last = order_.back();
            bytes_ -= sizeOf(last.second, last.first);
            // Must come before pop_back, because last refers to the node that pop_back destroys.
            index_.erase(last.first);
            order_.pop_back();
        }
    }

private:
    // An estimate: 512 stands for the fields not measured one by one and 64 for an answer of none.
    // It must give the same number when an entry goes as when it came, so a kept answer must not
    // be altered in place.
    static size_t sizeOf(const std::optional<BookLookupResult>& answer, const std::string& key) {
        return key.size() + (answer ? answer->synopsis.size() + 512 + (answer->cover ? answer->cover->size() : 0) : 64);
    }
    using Entry = std::pair<std::string, std::optional<BookLookupResult>>;
    std::mutex lock_;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    // The sum of sizeOf over the entries in order_; every insertion and removal has to adjust it
    // under the lock.
    size_t bytes_ = 0;
};

AnswerCache& processAnswers() {
    // Created on first use, which the language makes thread-safe, and shared by every BookLookup
    // in the process. That is why the cache key has to name service and address.
    static AnswerCache cache;
    return cache;
}

}  // namespace

std::string BookLookupError::description() const {
    switch (case_) {
        case Case::invalidISBN:
            return tr("That doesn't look like a valid ISBN.");
        case Case::service:
            return tr("The book lookup service said: %@", {message_});
        case Case::badResponse:
            return tr("The book lookup service sent a response that couldn't be read.");
        case Case::notSetUp:
            return tr("Online book lookup isn't set up on this computer.");
    }
    return {};
}

// Fixed names that don't go through tr, so they stay the same whatever the language.
std::string BookLookupError::caseName() const {
    switch (case_) {
        case Case::invalidISBN:
            return "invalidISBN";
        case Case::service:
            return "service";
        case Case::badResponse:
            return "badResponse";
        case Case::notSetUp:
            return "notSetUp";
    }
    return {};
}

std::string bookLookupServiceName(BookLookupService service) {
    return service == BookLookupService::googleBooks ? "googlebooks" : "openlibrary";
}

// Case and surrounding spaces don't matter: " GoogleBooks " is accepted. An unknown name gives
// none rather than the default service.
std::optional<BookLookupService> bookLookupServiceNamed(const std::string& name) {
    std::string lower = text::lowercased(text::trimmed(name));
    if (lower == "openlibrary") return BookLookupService::openLibrary;
    if (lower == "googlebooks") return BookLookupService::googleBooks;
    return std::nullopt;
}

BookLookup::Configuration BookLookup::Configuration::onThisComputer(BookLookupService chosen) {
    Configuration c{.service = chosen};
    if (chosen == BookLookupService::googleBooks) c.key = savedKey();
    if (std::string address = environment("VEVUVEZ_LOOKUP_URL"); !address.empty()) {
        c.address = address;
        c.handOverAddress.clear();
    }
    return c;
}

BookLookup::BookLookup() : BookLookup(Configuration::onThisComputer()) {}

BookLookup::BookLookup(Configuration configuration, Fetch fetch)
    : configuration_(std::move(configuration)), fetch_(std::move(fetch)) {
    if (configuration_.address.empty())
        configuration_.address =
            configuration_.service == BookLookupService::googleBooks ? googleBooksAddress : openLibraryAddress;
    configuration_.address = withoutTrailingSlash(configuration_.address);
    configuration_.handOverAddress = withoutTrailingSlash(configuration_.handOverAddress);
}

// The same test applies whether or not a key is set, so an address unfit for a key isn't asked at
// all.
bool BookLookup::isSetUp() const { return mayCarryKey(configuration_.address); }

std::optional<BookLookupResult> BookLookup::lookup(const std::string& isbn) const {
    std::string normalised = ISBN::normalised(isbn);
    // Only the length is tested here; the check digit isn't looked at.
    if (normalised.size() != 10 && normalised.size() != 13) throw BookLookupError::invalidISBN();
    if (!isSetUp()) throw BookLookupError::notSetUp();
    const Configuration& c = configuration_;
    // With a key set, Google Books' "no such book" is final.
    const bool handsOver =
        c.service == BookLookupService::googleBooks && c.key.empty() && mayCarryKey(c.handOverAddress);
    // Holds everything that can change the answer, but only whether there is a key ("k" or "-"),
    // not the key itself. That is why saveKey has to drop the kept answers when the key changes.
    const std::string cacheKey = bookLookupServiceName(c.service) + " " + c.address + " " +
                                 (c.key.empty() ? "-" : "k") + " " + (handsOver ? c.handOverAddress : "-") + " " +
                                 normalised;
    // Looked up before taking the desk's lock, so a known book is answered at once even while
    // another lookup is waiting on the network.
    if (auto kept = processAnswers().find(cacheKey)) return *kept;

    std::lock_guard oneAtATime(*desk_);
    // Asked again because the lookup just waited for may have been for the same ISBN; two quick
    // scans of one book then cost one request.
    if (auto kept = processAnswers().find(cacheKey)) return *kept;
    // The clock starts after the wait for the desk, so time spent queueing isn't taken from this
    // lookup's limit.
    Exchange exchange{fetch_, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(c.timeoutSeconds))};
    std::optional<BookLookupResult> found = c.service == BookLookupService::googleBooks
                                                ? askGoogleBooks(exchange, c.address, c.key, normalised)
                                                : askOpenLibrary(exchange, c.address, normalised);
    // Uses the same Exchange, so Open Library gets only the time Google Books left. An error from
    // Google Books is thrown before this line and isn't handed over.
    if (!found && handsOver) found = askOpenLibrary(exchange, c.handOverAddress, normalised);
    if (found) boundedToTheBook(*found);
    // Only records are kept: a librarian who scans a book again after "no details" means "ask again".
    if (found) processAnswers().keep(cacheKey, found);
    return found;
}

void BookLookup::forgetAnswers() { processAnswers().clear(); }

std::filesystem::path BookLookup::keyFile() { return supportFolder() / "Lookup" / "google-books-key"; }

// A file that can't be read looks the same as no key, so lookups go on without one.
std::string BookLookup::savedKey() noexcept {
    try {
        return text::trimmed(readSecretFile(keyFile()).value_or(""));
    } catch (...) {
        return "";
    }
}

bool BookLookup::isUsableKey(const std::string& key) noexcept {
    return !key.empty() && key.size() <= 256 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

bool BookLookup::saveKey(const std::string& key) noexcept {
    try {
        std::string trimmed = text::trimmed(key);
        if (!trimmed.empty() && !isUsableKey(trimmed)) return false;
        // Kept answers go before the write, so they are dropped even if writing then fails. A
        // BookLookup made earlier still uses the key it was made with.
        forgetAnswers();
        return writeSecretFile(keyFile(), trimmed);
    } catch (...) {
        return false;
    }
}

// Replaces the book's details, so a field the service left empty empties the book's too. Synopsis
// and cover are the exceptions: the book keeps its own when the result has none.
void Book::apply(const BookLookupResult& r) {
    isbn = r.isbn;
    title = r.title;
    authors = r.authors;
    publisher = r.publisher;
    publishDate = r.publishDate;
    pageCount = r.pageCount;
    dewey = r.dewey;
    subjects = r.subjects;
    price = r.price;
    if (!r.synopsis.empty()) synopsis = r.synopsis;
    if (r.cover) {
        cover = r.cover;
        hasCover = true;
    }
}

// The gentler counterpart of apply: what the book already says stays, and a page count of 0 counts
// as empty.
void Book::fillEmptyFields(const BookLookupResult& r) {
    auto fill = [](std::string& field, const std::string& value) {
        if (field.empty()) field = value;
    };
    fill(isbn, r.isbn);
    fill(title, r.title);
    fill(authors, r.authors);
    fill(publisher, r.publisher);
    fill(publishDate, r.publishDate);
    if (pageCount == 0) pageCount = r.pageCount;
    fill(dewey, r.dewey);
    fill(subjects, r.subjects);
    fill(price, r.price);
    fill(synopsis, r.synopsis);
    // Either sign of a cover, the flag or the picture itself, keeps the book's own. Both are set
    // together, so they agree afterwards.
    if (!hasCover && !cover && r.cover) {
        cover = r.cover;
        hasCover = true;
    }
}

}  // namespace vevuvez
