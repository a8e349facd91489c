// The session store at its limit of visitors: a known browser's lookup and a new visitor's (which
// evicts the one used longest ago), each beside a floor doing the same map work on a bare hash map
// of the same ids. Prints min and median of three runs in nanoseconds per operation.
// Run: cmake --build build --target vv_session_lookup && build/bin/vv_session_lookup

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "VevuvezWebServer/Core/Sessions.hpp"
#include "VevuvezWebServer/Core/Tokens.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int operations = 200'000;
constexpr double lifetime = 12 * 3600;

template <class Work>
void report(const char* name, Work&& work) {
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        work();
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("%-58s min %8.0f ns  median %8.0f ns\n", name, runs[0], runs[1]);
}

}  // namespace

int main() {
    Date t(1'800'000'000);
    SessionStore sessions;
    std::vector<std::string> ids;
    for (size_t i = 0; i < SessionStore::defaultAnonymousLimit; ++i) {
        ids.push_back(sessions.lookup(std::nullopt, t.adding(double(i) / 1000), lifetime).token);
    }
    std::unordered_map<std::string, Session> bare;
    for (const auto& id : ids) bare[id] = Session{};

    double clock = 100;
    report("known browser, 10,000 visitors", [&] {
        for (int i = 0; i < operations; ++i)
            sessions.lookup(ids[size_t(i) % ids.size()], t.adding((clock++) / 1000), lifetime);
    });
    report("floor: hash-map find and copy of the session", [&] {
        for (int i = 0; i < operations; ++i) {
            Session copy = bare.find(ids[size_t(i) % ids.size()])->second;
            (void)copy;
        }
    });
    size_t before = sessions.size();
    report("new visitor at the limit (one evicted)", [&] {
        for (int i = 0; i < operations; ++i) sessions.lookup(std::nullopt, t.adding((clock++) / 1000), lifetime);
    });
    // The same random ids and one insert and one erase per operation.
    report("floor: two random ids, hash-map insert and erase", [&] {
        for (int i = 0; i < operations; ++i) {
            std::string id = randomHex(32);
            std::string csrf = randomHex(24);
            bare.emplace(id, Session{.csrf = csrf});
            bare.erase(bare.begin());
        }
    });
    std::printf("sessions after the known lookups: %zu (none made); visitors held: %zu\n", before,
                sessions.anonymousCount());
    return 0;
}
