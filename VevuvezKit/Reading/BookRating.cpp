/*
 * Checks numbers on their way to becoming ratings, gives a rating its texts, and carries the tally
 * to and from JSON.
 */
#include "VevuvezKit/Reading/BookRating.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::optional<BookRating> bookRating(int64_t raw) {
    // The cast below accepts any number, so the range is tested first: 0 and 4 give none, 3 gives
    // `loved`.
    if (raw < 1 || raw > 3) return std::nullopt;
    return BookRating(raw);
}

std::string title(BookRating rating) {
    switch (rating) {
        case BookRating::notForMe:
            return tr("Not for me");
        case BookRating::okay:
            return tr("It was OK");
        case BookRating::loved:
            return tr("Loved it");
    }
    // Reached only by a value outside the three cases, which a direct cast can make; `key` and
    // `emoji` end the same way.
    return "";
}

std::string_view key(BookRating rating) {
    switch (rating) {
        case BookRating::notForMe:
            return "notForMe";
        case BookRating::okay:
            return "okay";
        case BookRating::loved:
            return "loved";
    }
    return "";
}

std::string_view emoji(BookRating rating) {
    switch (rating) {
        case BookRating::notForMe:
            return "\U0001F641";
        case BookRating::okay:
            return "\U0001F610";
        case BookRating::loved:
            return "\U0001F600";
    }
    return "";
}

std::optional<std::string> RatingTally::lovedText() const {
    // A count of 0 stops here, so no sentence about 0 children is made.
    if (loved < 1) return std::nullopt;
    return VevuvezLocalisation::plural(loved, "1 child loved this", "%@ children loved this");
}

Json RatingTally::toJson() const { return {{"loved", loved}, {"okay", okay}, {"notForMe", notForMe}}; }

RatingTally RatingTally::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {
        .loved = read<int64_t>(j, "loved"), .okay = read<int64_t>(j, "okay"), .notForMe = read<int64_t>(j, "notForMe")};
}

BookRating APICoding<BookRating>::decode(const Json& json) {
    // A number outside 1 to 3 falls through to the error: 4 gives "not a rating: 4".
    if (auto rating = bookRating(json::toInt64(json, ""))) return *rating;
    throw DecodingError("", "not a rating: " + json.dump(), DecodingError::Kind::dataCorrupted);
}

}  // namespace vevuvez
