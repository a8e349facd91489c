#include "VevuvezKit/Records/Book.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/TitleKey.hpp"

namespace vevuvez {

std::string Book::titleKey(std::string_view isbn, std::string_view title, std::string_view authors) {
    return ::vevuvez::titleKey(isbn, title, authors);
}

std::string Book::titleKey() const { return ::vevuvez::titleKey(isbn, title, authors); }

Json Book::toJson() const {
    Json j = {
        {"id", id},
        {"barcode", barcode},
        {"isbn", isbn},
        {"title", title},
        {"authors", authors},
        {"publisher", publisher},
        {"publishDate", publishDate},
        {"pageCount", pageCount},
        {"dewey", dewey},
        {"subjects", subjects},
        {"price", price},
        {"hasCover", hasCover},
        {"custom", json::fromCustomValues(custom)},
        {"notes", notes},
        {"readingLevel", readingLevel},
        {"ageFrom", ageFrom},
        {"ageTo", ageTo},
        {"synopsis", synopsis},
        {"addedAt", json::fromDate(addedAt)},
    };
    json::putOptional(j, "cover", cover);
    return j;
}

Book Book::fromJson(const Json& j) {
    using namespace json;
    return Book{
        .id = read<int64_t>(j, "id"),
        .barcode = read<std::string>(j, "barcode"),
        .isbn = read<std::string>(j, "isbn"),
        .title = read<std::string>(j, "title"),
        .authors = read<std::string>(j, "authors"),
        .publisher = read<std::string>(j, "publisher"),
        .publishDate = read<std::string>(j, "publishDate"),
        .pageCount = read<int64_t>(j, "pageCount"),
        .dewey = read<std::string>(j, "dewey"),
        .subjects = read<std::string>(j, "subjects"),
        .price = read<std::string>(j, "price"),
        .cover = readOptional<Bytes>(j, "cover"),
        .hasCover = read<bool>(j, "hasCover"),
        .custom = toCustomValues(member(j, "custom"), "custom"),
        .notes = read<std::string>(j, "notes"),
        .readingLevel = read<std::string>(j, "readingLevel"),
        .ageFrom = read<int64_t>(j, "ageFrom"),
        .ageTo = read<int64_t>(j, "ageTo"),
        .synopsis = read<std::string>(j, "synopsis"),
        .addedAt = read<Date>(j, "addedAt"),
    };
}

bool operator==(const Book& a, const Book& b) {
    using text::canonicallyEqual;
    return a.id == b.id && canonicallyEqual(a.barcode, b.barcode) && canonicallyEqual(a.isbn, b.isbn) &&
           canonicallyEqual(a.title, b.title) && canonicallyEqual(a.authors, b.authors) &&
           canonicallyEqual(a.publisher, b.publisher) && canonicallyEqual(a.publishDate, b.publishDate) &&
           a.pageCount == b.pageCount && canonicallyEqual(a.dewey, b.dewey) &&
           canonicallyEqual(a.subjects, b.subjects) && canonicallyEqual(a.price, b.price) && a.cover == b.cover &&
           a.hasCover == b.hasCover && sameCustomValues(a.custom, b.custom) && canonicallyEqual(a.notes, b.notes) &&
           canonicallyEqual(a.readingLevel, b.readingLevel) && a.ageFrom == b.ageFrom && a.ageTo == b.ageTo &&
           canonicallyEqual(a.synopsis, b.synopsis) && a.addedAt == b.addedAt;
}

}  // namespace vevuvez
