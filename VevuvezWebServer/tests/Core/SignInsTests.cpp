#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST(SignIns, AFullPoolKeepsOneWaitingPlaceForEachAddressAndRefusesTheRestAtOnce) {
    PasswordHash right = PasswordHash::make("correct horse");
    PasswordHash slow = right;
    slow.iterations = 2'000'000;  // long enough to keep the one thread busy while the others ask
    const std::string school = "198.51.100.7", other = "198.51.100.8";
    auto elapsed = [](auto start) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start); };
    {
        PasswordChecks checks(1, 0, 1, 1, 30);  // one thread, no queue, one waiting place
        std::optional<bool> first, waited;
        std::thread busy([&] { first = checks.check(slow, "correct horse", school); });
        while (checks.inFlight() == 0) std::this_thread::yield();
        std::thread waiter([&] { waited = checks.check(right, "correct horse", school); });
        while (checks.waiting() == 0) std::this_thread::yield();

        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(checks.check(right, "correct horse", school), std::nullopt);  // its address's place is taken
        EXPECT_EQ(checks.check(right, "correct horse", other), std::nullopt);   // and the room is full
        EXPECT_LT(elapsed(start).count(), 1.0);
        waiter.join();
        busy.join();
        EXPECT_EQ(waited, true);  // derived once the slow one was done
        EXPECT_EQ(first, false);
    }
    {
        PasswordChecks checks(1, 0, 1, 1, 0.2);
        std::thread busy([&] { checks.check(slow, "correct horse", school); });
        while (checks.inFlight() == 0) std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(checks.check(right, "correct horse", other), std::nullopt);  // no room came in time
        EXPECT_GE(elapsed(start).count(), 0.2);
        busy.join();
    }
}
