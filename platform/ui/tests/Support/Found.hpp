#pragma once

// A lookup of the test kit used inside a chain, so that a view missing halfway fails the test at
// the line that asked for it rather than reading an empty optional.

#include <gtest/gtest.h>

#include <optional>
#include <source_location>
#include <stdexcept>
#include <utility>

namespace ui::testing {

// What the lookup found. Where it found nothing the test fails at the caller's line and ends, as
// an ASSERT would (gtest reports the exception that ends it as well).
template <class T>
T found(std::optional<T> lookup, std::source_location at = std::source_location::current()) {
    if (!lookup) {
        ADD_FAILURE_AT(at.file_name(), int(at.line())) << "the lookup found nothing";
        throw std::runtime_error("a lookup found nothing");
    }
    return std::move(*lookup);
}

}  // namespace ui::testing
