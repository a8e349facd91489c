/*
 * Filters the store's search results down to whole-title matches and keeps the one with the lowest
 * id, so the order the search answers in doesn't matter.
 */
#include "VevuvezKit/Circulation/RequestedTitle.hpp"

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::optional<Book> bookWithTitle(LibraryStore& store, const std::string& title) {
    const std::string wanted = text::trimmed(title);
    if (wanted.empty()) return std::nullopt;
    std::optional<Book> first;
    for (const Book& book : store.searchBooks(wanted)) {
        if (text::equalsIgnoringCase(book.title, wanted) && (!first || book.id < first->id)) first = book;
    }
    return first;
}

}  // namespace vevuvez
