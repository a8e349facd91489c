/*
 * Tests signing in with a user name and password: what is answered, which failures are counted and
 * how long a lock lasts. Steps timed from t0 are played against a fresh library, and the staff row
 * is then read with plain SQL. signIn makes the whole attempt at once; beginSignIn and
 * finishSignIn split it so that the password can be matched between them, and the second step has
 * to notice what changed meanwhile. Further tests cover two stores sharing one file and a store
 * that signs in through a backend.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../Support/CannedBackend.hpp"
#include "StaffFixture.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

// Unknown names, wrong passwords and disabled accounts get the same text, so the answer doesn't
// tell which it was.
const std::string wrong = "library:That user name or password isn't right.";
const std::string locked5 = "library:Too many wrong passwords. Try again in 5 minutes.";
const std::string locked1 = "library:Too many wrong passwords. Try again in 1 minute.";
const std::string right = "right password";

// One attempt, or a change made between attempts.
struct Step {
    double at;  // seconds after t0
    std::string username;
    std::string password;
    std::string expected;
    std::function<void(LibraryStore&, int64_t annaID)> before = {};
};

// The attempts come one second apart: wrongTimes(4, 304) tries at 304, 305, 306 and 307.
std::vector<Step> wrongTimes(int n, double from, const std::string& user = "anna", const std::string& answer = wrong) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) steps.push_back({from + i, user, "wrong " + std::to_string(i), answer});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(SignIn, SequencesWithAClock) {
    // In the sequence that disables anna first, her row stays at 0, yet the refused right password
    // and four wrong ones still lead to a lock on the sixth try. Those failures are counted
    // outside her row.
    auto disable = [](LibraryStore& s, int64_t id) { s.setStaffDisabled(id, true); };
    auto newPassword = [](LibraryStore& s, int64_t id) { s.setStaffPassword(id, "brand new pw"); };
    // In the sequence on names, spaces and the tab are trimmed but the newline is not, so the
    // third attempt finds no account and anna's count stays at 1.
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
        // Nothing after the bar means no lock. Where the attempts use an unknown name, this is
        // still anna's row.
        std::string failuresAfter;  // the row's failed_attempts and locked_until at the end
    };
    // A lock runs 300 seconds from the fifth failure: wrongTimes(5, 0) fails last at 4, so it ends
    // at 304. At 5 there are 299 seconds left, rounded up to 5 minutes; at 250 there are 54 and at
    // 303.5 half a second, both 1 minute. From 304 attempts count again, so five more end at 308
    // and lock until 608. Attempts during a lock neither count nor lengthen it, and setting the
    // lock puts the count back to 0.
    const Sequence sequences[] = {
        {"four wrong then right", wrongTimes(4, 0) + std::vector<Step>{{10, "anna", right, "signed in anna"}}, "0|"},
        {"the count starts again after a success",
         wrongTimes(4, 0) + std::vector<Step>{{5, "anna", right, "signed in anna"}} + wrongTimes(4, 6), "4|"},
        {"five wrong lock, even the right password is refused",
         wrongTimes(5, 0) + std::vector<Step>{{5, "anna", right, locked5}, {6, "anna", "wrong", locked5}},
         "0|1700000304"},
        {"the last minute is singular",
         wrongTimes(5, 0) + std::vector<Step>{{250, "anna", right, locked1}, {303.5, "anna", right, locked1}},
         "0|1700000304"},
        {"at the lock's end the count starts from 0",
         wrongTimes(5, 0) + wrongTimes(4, 304) + std::vector<Step>{{400, "anna", right, "signed in anna"}}, "0|"},
        {"after the lock five more wrong lock again",
         wrongTimes(5, 0) + wrongTimes(5, 304) + std::vector<Step>{{309, "anna", right, locked5}}, "0|1700000608"},
        {"names match in ASCII capitals and with spaces around; passwords exactly",
         std::vector<Step>{
             {0, " \tANNA ", right, "signed in anna"}, {1, "anna", right + " ", wrong}, {2, "anna\n", right, wrong}},
         "1|"},
        {"an unknown name is answered as a real one, lock included",
         wrongTimes(5, 0, "nobody") + std::vector<Step>{{5, "NoBody", right, locked5},
                                                        {250, "nobody", "x", locked1},
                                                        {305, "nobody", "x", wrong}},
         "0|"},
        {"an empty name is refused", std::vector<Step>{{0, "", right, wrong}, {1, " ", "", wrong}}, "0|"},
        {"a disabled account with its right password is refused and its row isn't counted",
         std::vector<Step>{{0, "anna", right, wrong, disable}} + wrongTimes(4, 1) +
             std::vector<Step>{{5, "anna", right, locked5}},
         "0|"},
        {"a new password clears the lock",
         wrongTimes(5, 0) + std::vector<Step>{{5, "anna", "brand new pw", "signed in anna", newPassword}}, "0|"},
        {"a new password does not enable",
         wrongTimes(3, 0) +
             std::vector<Step>{{4, "anna", "x", wrong, disable}, {5, "anna", "brand new pw", wrong, newPassword}},
         "0|"},
    };
    for (const auto& seq : sequences) {
        Library lib;
        int64_t anna = lib.store->addStaff("anna", "Anna", right, StaffRole::admin, t0).id;
        // Ben lets anna be disabled, as one enabled administrator has to remain, and shows that
        // her failures don't touch another row.
        lib.store->addStaff("ben", "Ben", "ben's password", StaffRole::admin, t0);
        int n = 0;
        for (const auto& step : seq.steps) {
            if (step.before) step.before(*lib.store, anna);
            EXPECT_EQ(outcome([&] { return lib.store->signIn(step.username, step.password, t0.adding(step.at)); }),
                      step.expected)
                << seq.name << ", attempt " << ++n;
        }
        // ifnull keeps the text whole when locked_until is NULL, as || with a NULL gives NULL.
        EXPECT_EQ(
            lib.text("SELECT failed_attempts || '|' || ifnull(locked_until, '') AS v FROM staff WHERE id = ?", {anna}),
            seq.failuresAfter)
            << seq.name;
        EXPECT_EQ(
            lib.text(
                "SELECT failed_attempts || '|' || ifnull(locked_until, '') AS v FROM staff WHERE username = 'ben'"),
            "0|")
            << seq.name;
    }
}

TEST(SignIn, ReturnsTheStoredAccountAndHandlesBrokenHashes) {
    Library lib;
    StaffMember anna = lib.store->addStaff("Anna", "Anna Berg", "password", StaffRole::librarian, t0);
    EXPECT_EQ(lib.store->signIn("aNNA", "password", t0), anna);

    // A row written with another iteration count stays valid; one whose hash isn't hexadecimal
    // never matches, yet counts and locks.
    lib.peek.execute(
        "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, created_at) VALUES "
        "('old', 'Old', 'admin', '73616c74', '120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b', 1, "
        "0), "
        "('bad', 'Bad', 'admin', '73616c74', 'not hex', 25000, 0)");
    EXPECT_EQ(outcome([&] { return lib.store->signIn("old", "password", t0); }), "signed in old");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(outcome([&] { return lib.store->signIn("bad", "", t0); }), wrong);
    EXPECT_EQ(outcome([&] { return lib.store->signIn("bad", "", t0); }), locked5);
}

// A server derives the key between the two steps, while others may use the store.
TEST(SignIn, TwoStepsRefuseAnAccountChangedBetweenThem) {
    struct Case {
        const char* name;
        std::function<void(LibraryStore&, int64_t annaID)> between;
        std::string expected;
        std::string failuresAfter;
    };
    // The right password is used each time, so finishSignIn is told of a match in all these cases.
    // It has to look at the account again: after a new password or a disabling it refuses without
    // counting, and a lock set meanwhile wins over the match.
    const Case cases[] = {
        {"nothing changed", [](LibraryStore&, int64_t) {}, "signed in anna", "0|"},
        {"a new password: no verdict on it, nothing counted",
         [](LibraryStore& s, int64_t id) { s.setStaffPassword(id, "brand new pw"); }, wrong, "0|"},
        {"disabled", [](LibraryStore& s, int64_t id) { s.setStaffDisabled(id, true); }, wrong, "0|"},
        {"locked meanwhile",
         [](LibraryStore& s, int64_t) {
             for (int i = 0; i < 5; ++i) (void)outcome([&] { return s.signIn("anna", "wrong", t0); });
         },
         locked5, "0|1700000300"},
    };
    for (const auto& c : cases) {
        Library lib;
        int64_t anna = lib.store->addStaff("anna", "Anna", right, StaffRole::admin, t0).id;
        lib.store->addStaff("ben", "Ben", "ben's password", StaffRole::admin, t0);
        auto attempt = lib.store->beginSignIn(" anna", t0);
        EXPECT_EQ(attempt.staffID, anna) << c.name;
        EXPECT_FALSE(attempt.refusal) << c.name;
        // Fixed before the change is made, so it speaks of the old password only.
        bool matched = attempt.stored.matches(right);
        c.between(*lib.store, anna);
        EXPECT_EQ(outcome([&] { return lib.store->finishSignIn(attempt, matched, t0); }), c.expected) << c.name;
        EXPECT_EQ(
            lib.text("SELECT failed_attempts || '|' || ifnull(locked_until, '') AS v FROM staff WHERE id = ?", {anna}),
            c.failuresAfter)
            << c.name;
    }

    // A locked account and a locked unknown name are refused by the first step, before any
    // derivation; an unknown name's stand-in never matches.
    Library lib;
    lib.store->addStaff("anna", "Anna", right, StaffRole::admin, t0);
    for (const char* name : {"anna", "nobody"}) {
        for (int i = 0; i < 5; ++i) (void)outcome([&] { return lib.store->signIn(name, "wrong", t0); });
        auto attempt = lib.store->beginSignIn(name, t0.adding(1));
        EXPECT_EQ(attempt.refusal, "Too many wrong passwords. Try again in 5 minutes.") << name;
        // Passing true changes nothing: an attempt refused in the first step stays refused, for a
        // real name and an unknown one.
        EXPECT_EQ(outcome([&] { return lib.store->finishSignIn(attempt, true, t0.adding(1)); }), locked5) << name;
    }
    auto stranger = lib.store->beginSignIn("stranger", t0);
    // No account is found, yet there is something to match against, so a caller can take the same
    // two steps as for a real name.
    EXPECT_FALSE(stranger.staffID);
    EXPECT_FALSE(stranger.stored.matches(""));
    EXPECT_EQ(outcome([&] { return lib.store->finishSignIn(stranger, false, t0); }), wrong);
}

// The desktop and its own server keep separate stores on one file; failures made on both at the
// same time must all count.
TEST(SignIn, ConcurrentFailuresOnTwoStoresAllCount) {
    Library lib;
    lib.store->addStaff("anna", "Anna", "password", StaffRole::admin, t0);
    LibraryStore other(lib.path, std::nullopt);
    auto tryWrong = [](LibraryStore& store) {
        for (int i = 0; i < 2; ++i) EXPECT_EQ(outcome([&] { return store.signIn("anna", "wrong", t0); }), wrong);
    };
    std::thread a(tryWrong, std::ref(*lib.store)), b(tryWrong, std::ref(other));
    a.join();
    b.join();
    // Four failures stay below the limit, so the count can be read before a lock clears it. The
    // fifth, made on the second store, then locks the account for the first one too.
    EXPECT_EQ(lib.text("SELECT failed_attempts AS v FROM staff"), "4");
    EXPECT_EQ(outcome([&] { return other.signIn("anna", "wrong", t0); }), wrong);
    EXPECT_EQ(outcome([&] { return lib.store->signIn("anna", "password", t0); }), locked5);
}

TEST(SignIn, RemoteRoadSignsInThroughTheBackend) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    EXPECT_FALSE(store.loginsEnabled());

    // No login handler is set yet and the sign-in is refused; a refusal must not turn logins on.
    EXPECT_EQ(outcome([&] { return store.signIn(" anna ", "pw", t0); }), wrong);
    EXPECT_FALSE(store.loginsEnabled());

    StaffMember anna{.id = 1, .username = "anna", .displayName = "Anna", .role = StaffRole::admin};
    std::string passwordSent;
    backend->onLogin = [&](const std::string&, const std::string& password) {
        passwordSent = password;
        return anna;
    };
    // Lets the login succeed and the reload after it fail, which must not undo the sign-in.
    backend->infoFailure = RemoteFailure(RemoteFailure::Kind::unreachable, "gone");
    EXPECT_EQ(store.signIn(" anna ", " pw ", t0), anna);
    // Name and password go out as typed, spaces included, and the refused first attempt is in the
    // list as well.
    EXPECT_EQ(backend->logins, (std::vector<std::string>{" anna ", " anna "}));
    EXPECT_EQ(passwordSent, " pw ");
    EXPECT_TRUE(store.loginsEnabled());  // although the refresh failed
    // The reload failed, so there is no revision yet; the next sign-in tries again and gets 1.
    EXPECT_EQ(store.remoteCache().revision, -1);

    backend->infoFailure.reset();
    backend->calls.clear();
    store.signIn("anna", "pw", t0);
    EXPECT_EQ(store.remoteCache().revision, 1);
    EXPECT_EQ(backend->callNames(), (std::vector<std::string>{"settings", "asset"}));  // reloaded after sign-in
}
