#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/SignIns.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

namespace {

// "ok", "429 after N", "503" or the refusal's text.
std::string attempt(AppState& app, const std::string& user, const std::string& password, const std::string& address,
                    Date at) {
    try {
        signInStaff(app, user, password, address, at);
        return "ok";
    } catch (const SignInRefused& refused) {
        return std::to_string(refused.status()) + " after " + std::to_string(refused.retryAfter());
    } catch (const LibraryError& refusal) {
        return refusal.description();
    }
}

}  // namespace

TEST(SignIns, AnAddressFailingTooOftenWaitsAMinuteWithoutTheAccountCountingIt) {
    auto store = memoryLibrary();
    addAdministrator(*store, "head", "correct horse");
    AppState app{store};
    Date t(1'800'000'000);
    const std::string wrong = "That user name or password isn't right.";
    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i) {
        ASSERT_EQ(attempt(app, "guess" + std::to_string(i), "x", "198.51.100.7", t.adding(double(i))), wrong) << i;
    }
    // The oldest failure leaves the minute 40 seconds on.
    EXPECT_EQ(attempt(app, "head", "correct horse", "198.51.100.7", t.adding(20)), "429 after 40");
    // Refused before the store: five of them would have locked the account.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(attempt(app, "head", "wrong", "198.51.100.7", t.adding(21)), "429 after 39");
    EXPECT_EQ(attempt(app, "head", "correct horse", "198.51.100.8", t.adding(21)), "ok");
    // A minute after its first failures the address may try again.
    EXPECT_EQ(attempt(app, "head", "correct horse", "198.51.100.7", t.adding(61)), "ok");
}

// A computer takes any address of its /64 network: the addresses a peer comes from directly,
// each another one, are one client to the throttle and the lock; a mapped IPv4 address is itself.
TEST(SignIns, EveryAddressOfAnIPv6NetworkIsOneClient) {
    auto store = memoryLibrary();
    addAdministrator(*store, "head", "correct horse");
    AppState app{store};
    Date t(1'800'000'000);
    const std::string wrong = "That user name or password isn't right.";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(attempt(app, "head", "wrong", "fd51::2", t), wrong) << i;
    EXPECT_EQ(attempt(app, "head", "correct horse", "fd51::131", t),
              "Too many wrong passwords. Try again in 5 minutes.");
    EXPECT_EQ(attempt(app, "head", "correct horse", "fd51:0:0:1::2", t), "ok") << "another network";
    for (size_t i = 6; i < SignInThrottle::failuresPerMinute; ++i)
        ASSERT_EQ(attempt(app, "guess" + std::to_string(i), "x", "fd51::" + std::to_string(100 + i), t), wrong) << i;
    EXPECT_EQ(attempt(app, "guess", "x", "fd51::ffff:1", t), "429 after 60");

    for (size_t i = 0; i < SignInThrottle::failuresPerMinute; ++i)
        ASSERT_EQ(attempt(app, "guess" + std::to_string(i), "x", i % 2 ? "::ffff:198.51.100.7" : "198.51.100.7", t),
                  wrong)
            << i;
    EXPECT_EQ(attempt(app, "head", "correct horse", "198.51.100.7", t), "429 after 60");
}

TEST(SignIns, ThePoolAnswersAsTheStoredHashDoes) {
    PasswordChecks checks(1, 0);
    PasswordHash stored = PasswordHash::make("correct horse");
    EXPECT_EQ(checks.check(stored, "correct horse"), true);
    EXPECT_EQ(checks.check(stored, "correct horse "), false);
    // Never more waiting than the pool holds, and never less than one at a time.
    for (unsigned workers : {1u, 4u, 8u, 16u}) {
        auto [threads, queue] = PasswordChecks::sizeFor(workers);
        EXPECT_GE(threads, 1u) << workers;
        EXPECT_LE(threads + queue, std::max<size_t>(2, workers / 2)) << workers;
    }
}

namespace {

// Derivations that answer only once the gate opens: the pool stays full for as long as a test
// needs, whatever the machine's speed.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    PasswordChecks::Matcher matcher() {
        return [this](const PasswordHash&, const std::string& password) {
            std::unique_lock guard(lock);
            opened.wait(guard, [&] { return open; });
            return password == "right";
        };
    }
    void release() {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// Whether the pool came to that state; a state that never comes is a fault, so a minute is ample.
bool reached(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(SignIns, AFullPoolLetsAnAddressWaitInSeveralPlacesAndRefusesPastItsShareAtOnce) {
    PasswordHash any = PasswordHash::make("right");
    const std::string school = "198.51.100.7", other = "198.51.100.8", third = "198.51.100.9";
    Gate gate;
    // One thread, no queue; three places, two of them for one address; a wait far beyond the test.
    PasswordChecks checks(1, 0, 3, 2, 300, gate.matcher());
    std::vector<std::optional<bool>> answers(4);
    std::vector<std::thread> callers;
    // However the test ends, no caller is left waiting at the gate.
    struct Ending {
        Gate& gate;
        std::vector<std::thread>& callers;
        ~Ending() {
            gate.release();
            for (auto& caller : callers)
                if (caller.joinable()) caller.join();
        }
    } ending{gate, callers};
    auto ask = [&](size_t i, const std::string& address, const char* password) {
        callers.emplace_back([&, i, address, password] { answers[i] = checks.check(any, password, address); });
    };
    // A call that must be refused at once, given ten seconds rather than the pool's 300: one that
    // waits fails here ("waiting"), and is let go with the gate when the test ends.
    auto refusedAtOnce = [&](const std::string& address) {
        auto answer = std::make_shared<std::promise<std::optional<bool>>>();
        auto future = answer->get_future();
        callers.emplace_back(
            [&checks, &any, address, answer] { answer->set_value(checks.check(any, "right", address)); });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::string("waiting");
        return future.get() ? std::string("checked") : std::string("refused");
    };
    ask(0, school, "right");
    ASSERT_TRUE(reached([&] { return checks.inFlight() == 1; }));
    ask(1, school, "right");
    ask(2, school, "wrong");
    ASSERT_TRUE(reached([&] { return checks.waiting() == 2; }));
    // Refused while the gate is still shut, so without waiting: the school's share is taken.
    ASSERT_EQ(refusedAtOnce(school), "refused");
    ask(3, other, "right");
    ASSERT_TRUE(reached([&] { return checks.waiting() == 3; }));
    ASSERT_EQ(refusedAtOnce(third), "refused");  // the room is full
    gate.release();
    for (auto& caller : callers) caller.join();
    // Every one that waited was checked in its turn.
    EXPECT_EQ(answers, (std::vector<std::optional<bool>>{true, true, false, true}));
    EXPECT_EQ(checks.waiting(), 0u);
    EXPECT_EQ(checks.inFlight(), 0u);
}

TEST(SignIns, AWaitThatFindsNoRoomInItsTimeIsRefused) {
    PasswordHash any = PasswordHash::make("right");
    Gate gate;
    PasswordChecks checks(1, 0, 1, 1, 0.2, gate.matcher());
    std::optional<bool> first;
    std::thread busy([&] { first = checks.check(any, "right", "198.51.100.7"); });
    EXPECT_TRUE(reached([&] { return checks.inFlight() == 1; }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(checks.check(any, "right", "198.51.100.8"), std::nullopt);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.2);
    gate.release();
    busy.join();
    EXPECT_EQ(first, true);
}
