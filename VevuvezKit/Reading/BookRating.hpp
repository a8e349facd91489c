#pragma once

// A pupil's answer to how they liked a book, and the answers counted per title.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"

namespace vevuvez {

// Stored and sent as its number; there is no 0.
enum class BookRating : int64_t { notForMe = 1, okay = 2, loved = 3 };

inline constexpr std::array<BookRating, 3> allBookRatings{BookRating::notForMe, BookRating::okay, BookRating::loved};

// None for any number but 1, 2 and 3.
std::optional<BookRating> bookRating(int64_t rawValue);
inline int64_t rawValue(BookRating rating) { return int64_t(rating); }
// Translated each time.
std::string title(BookRating rating);
// The case's name, never translated: the value of the web's rating buttons and the name of the
// face pictures.
std::string_view key(BookRating rating);
std::string_view emoji(BookRating rating);

struct RatingTally {
    int64_t loved = 0;
    int64_t okay = 0;
    int64_t notForMe = 0;

    int64_t total() const { return loved + okay + notForMe; }
    // "1 child loved this", "%@ children loved this"; none while nobody loved it.
    std::optional<std::string> lovedText() const;

    Json toJson() const;
    static RatingTally fromJson(const Json& json);
    friend bool operator==(const RatingTally&, const RatingTally&) = default;
};

template <>
struct APICoding<BookRating> {
    static Json encode(BookRating rating) { return rawValue(rating); }
    static BookRating decode(const Json& json);
};

}  // namespace vevuvez
