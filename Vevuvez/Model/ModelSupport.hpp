#pragma once

// Small pieces the model's operations share.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vevuvez::desktop {

// A read whose failure only leaves its part out: an empty value in place of the error.
template <class Read>
auto readOrEmpty(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

// The day number of a date typed in one of the region's forms, none when it names none.
std::optional<int64_t> typedDay(const std::string& typed);

}  // namespace vevuvez::desktop
