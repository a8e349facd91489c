#pragma once

// Reads that only decorate a page (side lists, counts, pictures) count a failure as nothing found,
// so the page is still drawn.

#include <exception>

namespace vevuvez::web {

template <class Read>
auto orNothing(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vevuvez::web
