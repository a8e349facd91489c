/*
 * Describes four read-only calls, each answered directly by a LibraryStore method; none names a
 * permission beyond reading the library.
 */
#pragma once

// The reading programme's calls about suggested books and reading levels.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto suggestions = describe<std::vector<BookSuggestion>>(
                                    "suggestions", readsLibrary, arg<int64_t>("studentID"), arg<int64_t>("limit", 6))
                                    .servedBy(&LibraryStore::suggestions);
// Has the same arguments and default of 6 as the suggestions call, so a caller leaving "limit" out
// asks both for the same number. Change the two defaults together.
inline const auto suggestionInsight =
    describe<SuggestionInsight>("suggestionInsight", readsLibrary, arg<int64_t>("studentID"), arg<int64_t>("limit", 6))
        .servedBy(&LibraryStore::suggestionInsight);
// Every argument may be left out: the two texts then become empty strings, "age" and "limit" empty
// optionals.
inline const auto booksFiltered =
    describe<std::vector<Book>>("booksFiltered", readsLibrary, arg<std::string>("readingLevel", std::string()),
                                optionalArg<int64_t>("age"), arg<std::string>("search", std::string()),
                                optionalArg<int64_t>("limit"))
        .servedBy(&LibraryStore::booksFiltered);
inline const auto readingLevels =
    describe<std::vector<std::string>>("readingLevels", readsLibrary).servedBy(&LibraryStore::readingLevels);

// Every call of this area, for the call table.
inline const auto suggestionCalls = std::tie(suggestions, suggestionInsight, booksFiltered, readingLevels);

}  // namespace vevuvez::calls
