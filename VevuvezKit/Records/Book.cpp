/*
 * Forwards the work on a Book to the shared title key and record coding functions.
 */
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RecordCoding.hpp"
#include "VevuvezKit/Records/TitleKey.hpp"

namespace vevuvez {

std::string Book::titleKey(std::string_view isbn, std::string_view title, std::string_view authors) {
    // The full qualification matters: a plain titleKey would find this member first and call
    // itself without end.
    return ::vevuvez::titleKey(isbn, title, authors);
}

std::string Book::titleKey() const { return ::vevuvez::titleKey(isbn, title, authors); }

Json Book::toJson() const { return recordCoding::toJson(*this); }

Book Book::fromJson(const Json& j) { return recordCoding::fromJson<Book>(j); }

bool operator==(const Book& a, const Book& b) { return recordCoding::equal(a, b); }

}  // namespace vevuvez
