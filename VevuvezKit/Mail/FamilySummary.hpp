#pragma once

// What a family page shows of one pupil: what they have now, and everything they have borrowed
// with the class goals that concern them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/ReadingGoal.hpp"
#include "VevuvezKit/Reading/ReadingJourney.hpp"

namespace vevuvez {

struct FamilySummary {
    struct Item {
        std::string title;
        Date dueAt;
        bool isOverdue = false;  // due strictly before the moment the summary was made

        Json toJson() const;
        static Item fromJson(const Json& json);
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::string firstName;  // the full name when the first name is empty
    std::string schoolName;
    std::vector<Item> books;                  // out now, soonest due first
    std::vector<std::string> readyToCollect;  // titles of ready reservations
    int64_t finesOwed = 0;                    // minor units; 0 while fines are off
    std::optional<ReadingJourney> journey;    // none while journeys are off

    Json toJson() const;
    static FamilySummary fromJson(const Json& json);
    friend bool operator==(const FamilySummary&, const FamilySummary&) = default;
};

struct FamilyShelfBook {
    std::string title;
    std::string authors;
    std::string isbn;
    int64_t pageCount = 0;
    std::string subjects;
    std::string dewey;
    Date loanedAt;
    std::optional<Date> returnedAt;  // none while out
    std::optional<Date> dueAt;

    Json toJson() const;
    static FamilyShelfBook fromJson(const Json& json);
    friend bool operator==(const FamilyShelfBook&, const FamilyShelfBook&) = default;
};

struct FamilyShelf {
    std::string firstName;
    std::string schoolName;
    std::vector<FamilyShelfBook> books;  // every loan, oldest first
    std::vector<GoalProgress> goals;     // running goals for the pupil's class or everyone

    Json toJson() const;
    static FamilyShelf fromJson(const Json& json);
    friend bool operator==(const FamilyShelf&, const FamilyShelf&) = default;
};

}  // namespace vevuvez
