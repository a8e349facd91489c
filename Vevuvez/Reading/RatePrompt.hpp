#pragma once

// The desk's question after a return: how did the pupil like the book?

#include <cstdint>
#include <string>

namespace vevuvez::desktop {

struct RatePrompt {
    int64_t bookID = 0;
    int64_t studentID = 0;
    std::string firstName;
    std::string title;
    bool operator==(const RatePrompt&) const = default;
};

}  // namespace vevuvez::desktop
