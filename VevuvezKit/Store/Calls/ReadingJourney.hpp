#pragma once

// The reading programme's calls about single pupils: journeys, goals and the family shelf.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto readingJourney = describe<ReadingJourney>("readingJourney", readsLibrary, arg<int64_t>("studentID"))
                                       .servedBy(&LibraryStore::readingJourney);
inline const auto readingGoals =
    describe<std::vector<GoalProgress>>("readingGoals", readsLibrary, arg<bool>("includeEnded", false))
        .servedBy(&LibraryStore::readingGoals);
// Goals are part of the reading settings, an administrator's as on their page.
inline const auto saveReadingGoal =
    describe<ReadingGoal>("saveReadingGoal", changesLibrary.needing(Permission::manageSettings),
                          arg<ReadingGoal>("goal"))
        .servedBy(&LibraryStore::saveReadingGoal);
inline const auto deleteReadingGoal =
    describe<EmptyResult>("deleteReadingGoal", changesLibrary.needing(Permission::manageSettings), arg<int64_t>("id"))
        .servedBy(&LibraryStore::deleteReadingGoal);
inline const auto familyShelf =
    describe<std::optional<FamilyShelf>>("familyShelf", readsLibrary, arg<int64_t>("studentID"))
        .servedBy(&LibraryStore::familyShelf);

// Every call of this area, for the call table.
inline const auto readingJourneys =
    std::tie(readingJourney, readingGoals, saveReadingGoal, deleteReadingGoal, familyShelf);

}  // namespace vevuvez::calls
