#pragma once

// The suggestion engine: a reader profile of one pupil (and of the pupils who read like them)
// from the whole library's loans and ratings, then every title on the shelf scored against it.
//
// What the engine reads of the library is taken once, at construction, into indexes shared by
// every pupil asked about afterwards: a whole school's run reads and groups every loan once,
// not once per pupil. Nothing in them depends on the time, so one engine serves every call until
// the library changes, or until a change the store made itself is folded in (`apply`).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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
        int64_t id = 0;  // the row's: every title's ratings are weighed in the order of their rows
    };
    std::vector<BookRow> books;
    std::vector<LoanRow> loans;  // every loan, returned or not; loans of unknown books count nothing
    std::vector<RatingRow> ratings;
    std::map<std::string, RatingTally> tallies;
    // One listing per title in the listing's order; those that can't be borrowed now are only
    // kept for when a copy comes back.
    std::vector<BookListing> onShelf;
    bool limitByReadingLevel = false;
    RegionStyle region = RegionStyle::uk;
};

// What one lend, return or rating changed of what the engine reads, so that the engine kept is
// brought up to date from these rows rather than built again from every book, loan and rating.
struct SuggestionChange {
    std::vector<SuggestionSources::LoanRow> loans;      // new, each after every loan read so far
    std::vector<SuggestionSources::RatingRow> ratings;  // added or rewritten rows, with their ids
    // Titles whose shelf changed: the title key and the copy listed for it now, none when no copy
    // can be borrowed.
    std::vector<std::pair<std::string, std::optional<Book>>> shelf;
};

class SuggestionEngine {
public:
    explicit SuggestionEngine(SuggestionSources sources);
    ~SuggestionEngine();
    // A copy to change while this one is still being read.
    SuggestionEngine(const SuggestionEngine& other);
    SuggestionEngine& operator=(const SuggestionEngine&) = delete;

    // Brings the engine to the library after `change`, answering afterwards exactly as one built
    // from the changed library would; false, with the engine half changed, when a row names a
    // title it never listed (a new book: build another).
    bool apply(const SuggestionChange& change);

    // The pupil's profile lines and at most `limit` picks, best first, with their details; recency
    // is counted back from `now`. Touches nothing shared, so pupils may be asked about from
    // several threads.
    SuggestionInsight build(const Student& pupil, int64_t limit, Date now) const;

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};

}  // namespace vevuvez
