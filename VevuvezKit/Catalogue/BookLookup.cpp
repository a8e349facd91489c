#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <chrono>
#include <cstdlib>

#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Records/Book.hpp"

namespace vevuvez {

namespace {

constexpr size_t largestRecord = 1'000'000;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? text::trimmed(value) : std::string();
}

bool isHTTPAddress(const std::string& url) {
    bool secure = false;
    auto host = httpHost(url, secure);
    return host && !host->empty();
}

// A list of texts, joined; none when the member has another type.
std::optional<std::string> joined(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::string out;
    for (const auto& item : v) {
        if (!item.is_string()) return std::nullopt;
        std::string part = text::trimmed(item.get<std::string>());
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

BookLookupResult decodeRecord(const std::string& body, const std::string& askedISBN) {
    Json reply;
    try {
        reply = Json::parse(body);
    } catch (const Json::exception&) {
        throw BookLookupError::badResponse();
    }
    if (!reply.is_object() || !reply.contains("book") || !reply["book"].is_object())
        throw BookLookupError::badResponse();
    const Json& book = reply["book"];
    auto textMember = [&](const char* name) -> std::string {
        auto it = book.find(name);
        if (it == book.end() || it->is_null()) return {};
        if (!it->is_string()) throw BookLookupError::badResponse();
        return text::trimmed(it->get<std::string>());
    };
    auto listMember = [&](const char* name) -> std::string {
        auto it = book.find(name);
        if (it == book.end() || it->is_null()) return {};
        auto list = joined(*it);
        if (!list) throw BookLookupError::badResponse();
        return *list;
    };
    BookLookupResult r;
    r.isbn = ISBN::normalised(textMember("isbn"));
    if (r.isbn.empty()) r.isbn = askedISBN;
    r.title = textMember("title");
    r.authors = listMember("authors");
    r.publisher = textMember("publisher");
    r.publishDate = textMember("publishDate");
    if (auto it = book.find("pageCount"); it != book.end() && !it->is_null()) {
        if (!it->is_number_integer()) throw BookLookupError::badResponse();
        r.pageCount = std::max<int64_t>(0, it->get<int64_t>());
    }
    r.dewey = textMember("dewey");
    r.subjects = listMember("subjects");
    r.price = textMember("price");
    if (auto it = book.find("synopsis"); it != book.end() && !it->is_null()) {
        if (!it->is_string()) throw BookLookupError::badResponse();
        r.synopsis = it->get<std::string>();  // kept as sent, markup included
    }
    std::string link = textMember("coverLink");
    if (isHTTPAddress(link)) r.coverLink = link;
    return r;
}

std::string serviceMessage(const HTTPResponse& response) {
    try {
        Json body = Json::parse(response.body);
        if (body.is_object()) {
            auto it = body.find("message");
            if (it != body.end() && it->is_string()) {
                std::string message = text::trimmed(text::validUTF8(it->get<std::string>()));
                if (!message.empty()) return message;
            }
        }
    } catch (const Json::exception&) {
    }
    return "HTTP " + std::to_string(response.status);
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

BookLookup::Configuration BookLookup::Configuration::fromEnvironment() {
    return {.baseURL = environment("VEVUVEZ_LOOKUP_URL"),
            .keyHeader = environment("VEVUVEZ_LOOKUP_HEADER"),
            .key = environment("VEVUVEZ_LOOKUP_KEY")};
}

BookLookup::BookLookup() : BookLookup(Configuration::fromEnvironment()) {}

BookLookup::BookLookup(Configuration configuration, Fetch fetch)
    : configuration_(std::move(configuration)), fetch_(std::move(fetch)) {}

bool BookLookup::isSetUp() const { return mayCarryKey(configuration_.baseURL); }

std::optional<BookLookupResult> BookLookup::lookup(const std::string& isbn) const {
    using Clock = std::chrono::steady_clock;
    std::string normalised = ISBN::normalised(isbn);
    if (normalised.size() != 10 && normalised.size() != 13) throw BookLookupError::invalidISBN();
    if (!isSetUp()) throw BookLookupError::notSetUp();

    auto started = Clock::now();
    const std::string& base = configuration_.baseURL;
    HTTPRequest request;
    request.url = base + (base.ends_with('/') || base.ends_with('=') ? "" : "/") + normalised;
    request.headers = {{"Accept", "application/json"}};
    if (!configuration_.keyHeader.empty() && !configuration_.key.empty())
        request.headers.emplace_back(configuration_.keyHeader, configuration_.key);
    request.timeoutSeconds = configuration_.timeoutSeconds;
    request.maxResponseBytes = largestRecord;
    HTTPResponse response = fetch_(request);

    if (response.status == 404) return std::nullopt;
    if (response.status != 200) throw BookLookupError::service(serviceMessage(response));
    BookLookupResult result = decodeRecord(response.body, normalised);

    double left = configuration_.timeoutSeconds - std::chrono::duration<double>(Clock::now() - started).count();
    if (result.coverLink && left > 0.05) {
        HTTPRequest picture;
        picture.url = *result.coverLink;
        picture.timeoutSeconds = left;
        picture.maxResponseBytes = largestCover;
        try {
            HTTPResponse got = fetch_(picture);
            Bytes bytes(got.body.begin(), got.body.end());
            if (got.status == 200 && imageMIMEType(bytes)) result.cover = std::move(bytes);
        } catch (const std::exception&) {
            // No picture; the details stand.
        }
    }
    return result;
}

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
    if (!hasCover && !cover && r.cover) {
        cover = r.cover;
        hasCover = true;
    }
}

}  // namespace vevuvez
