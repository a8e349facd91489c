#pragma once

// Small pieces the model's operations share.

#include <exception>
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

}  // namespace vevuvez::desktop
