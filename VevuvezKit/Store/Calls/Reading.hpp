#pragma once

// The reading programme's calls: book ratings.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto rateBook = describe<EmptyResult>("rateBook", changesLibrary, arg<int64_t>("studentID"),
                                                   arg<int64_t>("bookID"), arg<BookRating>("rating"))
                                 .servedBy(&LibraryStore::rateBook);
inline const auto ratingTallies =
    describe<std::map<std::string, RatingTally>>("ratingTallies", readsLibrary).servedBy(&LibraryStore::ratingTallies);
inline const auto studentRatings =
    describe<std::map<std::string, BookRating>>("studentRatings", readsLibrary, arg<int64_t>("studentID"))
        .servedBy(&LibraryStore::studentRatings);

// Every call of this area, for the call table.
inline const auto reading = std::tie(rateBook, ratingTallies, studentRatings);

}  // namespace vevuvez::calls
