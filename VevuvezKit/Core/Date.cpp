/*
 * Reads the system clock, moved by a process-wide shift, and turns a moment into the whole seconds
 * that the database stores.
 */
#include "VevuvezKit/Core/Date.hpp"

#include "VevuvezKit/Core/TestClock.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace vevuvez {

namespace {
std::atomic<double> clockShift{0};
}

void test_clock::shift(double seconds) { clockShift.store(seconds, std::memory_order_relaxed); }

Date Date::now() {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date(double(us) / 1e6 + clockShift.load(std::memory_order_relaxed));
}

int64_t Date::databaseValue() const {
    double t = std::trunc(secondsSince1970);
    if (!std::isfinite(t)) return 0;
    // This is 2^63, which int64_t can't hold; casting it or anything beyond would be undefined, so
    // such values clamp.
    if (t >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (t <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return int64_t(t);
}

}  // namespace vevuvez
