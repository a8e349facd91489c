#pragma once

// The achievement stickers of a reading journey and the rule that earns each one.

#include <cstdint>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Reading/ReadingGenre.hpp"

namespace vevuvez {

struct ReadingSticker {
    std::string id;  // unique within one journey
    std::string symbol;
    std::string title;  // translated
    std::string hint;   // translated: what earns it
    bool earned = false;

    // What a journey knows that the stickers are judged by.
    struct Figures {
        int64_t booksRead = 0;  // different titles finished
        int64_t bestStreakWeeks = 0;
        int64_t lovedTitles = 0;  // rated loved, finished or not
        int64_t pagesRead = 0;
        std::vector<ReadingGenre> genresTried;  // met in finished books
    };

    // Always the same 22 stickers in the same order, translated now: five for books read, two
    // streaks, explorer, fan, pages, then one per genre in genre order.
    static std::vector<ReadingSticker> all(const Figures& figures);

    Json toJson() const;
    static ReadingSticker fromJson(const Json& json);
    friend bool operator==(const ReadingSticker&, const ReadingSticker&) = default;
};

}  // namespace vevuvez
