#pragma once

// Keyed maps of entries that carry their own end (`expires`).

#include <iterator>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez::web {

// Removes the entries that ended at or before now; the caller holds the map's lock.
template <class Map>
void pruneExpired(Map& map, Date now) {
    for (auto it = map.begin(); it != map.end();) {
        it = it->second.expires > now ? std::next(it) : map.erase(it);
    }
}

}  // namespace vevuvez::web
