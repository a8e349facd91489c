#pragma once

// Small pieces the desk's operations share.

#include <exception>
#include <string>

#include "VevuvezKit/Core/Error.hpp"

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

// The error's text as the desk's message line shows it.
inline std::string errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->description();
    return error.what();
}

}  // namespace vevuvez::desktop
