#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Records/CustomValues.hpp"
#include "VevuvezKit/Records/RecordField.hpp"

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

    // Calls v(field, value…) for every field, in the order the record forms show them, with that
    // field of each record given (const or not). Column "title_key" is no field: saves work it out.
    template <class Visitor, class... Self>
    static void forEachField(Visitor&& v, Self&... s) {
        using enum RecordField::Saved;
        v(RecordField{"id", "id", "", never}, s.id...);
        v(RecordField{"isbn", "isbn", "ISBN", always}, s.isbn...);
        v(RecordField{"title", "title", "Title", always}, s.title...);
        v(RecordField{"authors", "authors", "Author(s)", always}, s.authors...);
        v(RecordField{"publisher", "publisher", "Publisher", always}, s.publisher...);
        v(RecordField{"publishDate", "publish_date", "Published", always}, s.publishDate...);
        v(RecordField{"pageCount", "page_count", "Pages", always}, s.pageCount...);
        v(RecordField{"dewey", "dewey", "Dewey", always}, s.dewey...);
        v(RecordField{"subjects", "subjects", "Subjects", always}, s.subjects...);
        v(RecordField{"price", "price", "Price", always}, s.price...);
        v(RecordField{"barcode", "barcode", "Barcode", always}, s.barcode...);
        v(RecordField{"readingLevel", "reading_level", "Reading level", always}, s.readingLevel...);
        v(RecordField{"ageFrom", "age_from", "Ages", always}, s.ageFrom...);
        v(RecordField{"ageTo", "age_to", "Ages", always}, s.ageTo...);
        v(RecordField{"synopsis", "synopsis", "Synopsis", always}, s.synopsis...);
        v(RecordField{"notes", "notes", "Notes", always}, s.notes...);
        v(RecordField{"cover", "cover", "", apart}, s.cover...);
        v(RecordField{"hasCover", "", "", never}, s.hasCover...);
        v(RecordField{"custom", "", "", never}, s.custom...);
        v(RecordField{"addedAt", "added_at", "", onAdd}, s.addedAt...);
    }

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
