#pragma once

// The suggestion engine: a reader profile of one pupil (and of the pupils who read like them)
// from the whole library's loans and ratings, then every title on the shelf scored against it.
//
// What the engine reads of the library is taken once, at construction, into indexes shared by
// every pupil asked about afterwards: a whole school's run reads and groups every loan once,
// not once per pupil. Nothing in them depends on the time, so one engine serves every call until
// the library changes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Reading/BookRating.hpp"
#include "VevuvezKit/Reading/BookSuggestion.hpp"
#include "VevuvezKit/Records/BookListing.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

// What the engine reads of the library, as the store reads it.
struct SuggestionSources {
    struct BookRow {
        int64_t id = 0;
        std::string titleKey, title, authors, subjects, dewey, readingLevel;
    };
    struct LoanRow {
        int64_t studentID = 0, bookID = 0, loanedAt = 0;
    };
    struct RatingRow {
        int64_t studentID = 0;
        std::string titleKey;
        int64_t rating = 0;  // rows other than 1 to 3 are passed over
        int64_t ratedAt = 0;
    };
    std::vector<BookRow> books;
    std::vector<LoanRow> loans;  // every loan, returned or not; loans of unknown books count nothing
    std::vector<RatingRow> ratings;
    std::map<std::string, RatingTally> tallies;
    std::vector<BookListing> onShelf;  // one listing per title that can be borrowed now
    bool limitByReadingLevel = false;
    RegionStyle region = RegionStyle::uk;
};

class SuggestionEngine {
public:
    explicit SuggestionEngine(SuggestionSources sources);
    ~SuggestionEngine();
    SuggestionEngine(const SuggestionEngine&) = delete;
    SuggestionEngine& operator=(const SuggestionEngine&) = delete;

    // The pupil's profile lines and at most `limit` picks, best first, with their details; recency
    // is counted back from `now`. Touches nothing shared, so pupils may be asked about from
    // several threads.
    SuggestionInsight build(const Student& pupil, int64_t limit, Date now) const;

    struct Shared;

private:
    std::unique_ptr<const Shared> shared_;
};

}  // namespace vevuvez
