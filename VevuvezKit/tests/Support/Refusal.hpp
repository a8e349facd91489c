#pragma once

// The library's refusal of one operation, for tests that run it and look at how it was refused.

#include <functional>
#include <optional>
#include <string>

#include "VevuvezKit/Records/LibraryError.hpp"

namespace vevuvez::testing {

// The LibraryError that `run` throws, or none when it returns.
inline std::optional<LibraryError> refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const LibraryError& e) {
        return e;
    }
    return std::nullopt;
}

// The refusal's case name, or `none` when the operation went through.
inline std::string refusedCase(const std::function<void()>& run, const std::string& none = "none") {
    auto error = refusal(run);
    return error ? error->caseName() : none;
}

}  // namespace vevuvez::testing
