#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"

namespace vevuvez {

struct BookLookupResult;

// One copy of a title in the catalogue. A book made with no fields is the empty book (id 0).
struct Book {
    int64_t id = 0;
    std::string barcode;
    std::string isbn;
    std::string title;
    std::string authors;
    std::string publisher;
    std::string publishDate;
    int64_t pageCount = 0;
    std::string dewey;
    std::string subjects;
    std::string price;
    std::optional<Bytes> cover;  // none when the record was read without the image
    bool hasCover = false;
    CustomValues custom;
    std::string notes;
    std::string readingLevel;
    int64_t ageFrom = 0;
    int64_t ageTo = 0;
    std::string synopsis;
    Date addedAt = Date::now();

    static std::string titleKey(std::string_view isbn, std::string_view title, std::string_view authors);
    std::string titleKey() const;

    // A looked-up record over this book: ISBN, title, authors, publisher, publish date, page
    // count, Dewey number, subjects and price always, the synopsis only when the result has one,
    // the cover only when the result carries one (so a saved picture is never lost to a lookup
    // that found none). Other fields stay.
    void apply(const BookLookupResult& result);
    // The result's fields only where this book's are empty (page count 0); its cover only when
    // this book has none.
    void fillEmptyFields(const BookLookupResult& result);

    Json toJson() const;
    static Book fromJson(const Json& json);

    // Texts by canonical equivalence, everything else exactly.
    friend bool operator==(const Book& a, const Book& b);
};

}  // namespace vevuvez
