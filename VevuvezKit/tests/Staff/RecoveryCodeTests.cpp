/*
 * Tests the recovery code that lets an administrator set a new password without the old one.
 * Recoverable sets up two accounts and a code, and its recover() turns an attempt into text to
 * compare: the next code, or the error. State is checked in the settings table, where the code's
 * hash, the failure count and the lock's end are kept once for the whole library rather than per
 * account. Further tests cover failing writes, two stores on one file and a remote store, which
 * refuses without asking its backend.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../Support/CannedBackend.hpp"
#include "StaffFixture.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

const std::string notRight = "library:That user name or recovery code isn't right.";
const std::string locked15 = "library:Too many wrong codes. Try again in 15 minutes.";
const std::string locked1 = "library:Too many wrong codes. Try again in 1 minute.";

std::string withoutDashes(std::string code) {
    std::erase(code, '-');
    return code;
}

// Four groups of four characters of the code alphabet, joined with "-".
bool isShownCode(const std::string& code) {
    if (code.size() != 19) return false;
    // Dashes stand at indexes 4, 9 and 14, where i % 5 is 4; 16 characters and 3 dashes make the
    // 19 checked above.
    for (size_t i = 0; i < code.size(); ++i) {
        bool dash = i % 5 == 4;
        if (dash ? code[i] != '-' : LibraryStore::recoveryAlphabet.find(code[i]) == std::string_view::npos)
            return false;
    }
    return true;
}

bool isLowerHex(const std::string& text, size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string lower(std::string code) {
    for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// A library with an enabled administrator "anna", a librarian "ben" and a code.
struct Recoverable : Library {
    // Members are set in this order, after the base has been built, so the accounts exist before
    // the code is made.
    int64_t annaID = store->addStaff("anna", "Anna Berg", "old password", StaffRole::admin, t0).id;
    int64_t benID = store->addStaff("ben", "Ben", "ben's password", StaffRole::librarian, t0).id;
    std::string code = store->makeRecoveryCode();

    std::string recover(const std::string& user, const std::string& typed, double at = 0,
                        const std::string& password = "new password") {
        return outcome([&] { return store->recover(user, typed, password, t0.adding(at)); });
    }
};

}  // namespace

TEST(RecoveryCode, IsMadeFromTheAlphabetAndKeptOnlyAsItsHash) {
    Recoverable lib;
    EXPECT_TRUE(isShownCode(lib.code)) << lib.code;
    EXPECT_TRUE(lib.store->staffRecoveryHash());
    std::string stored = *lib.setting("staffRecoveryHash");
    // The value is iterations, salt and key joined with colons: "25000:" takes indexes 0 to 5, the
    // salt 6 to 37, a colon 38 and the key 39 to 102.
    ASSERT_EQ(stored.size(), 5u + 1 + 32 + 1 + 64) << stored;
    std::string iterations = stored.substr(0, 6), salt = stored.substr(6, 32), key = stored.substr(39, 64);
    EXPECT_EQ(iterations, "25000:");
    EXPECT_EQ(stored[38], ':');
    EXPECT_TRUE(isLowerHex(salt, 32) && isLowerHex(key, 64)) << stored;
    EXPECT_EQ(stored.find(withoutDashes(lib.code)), std::string::npos);
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "0");
    EXPECT_EQ(lib.setting("staffRecoveryLockedUntil"), "0");

    // openssl derives the same key (tools/bootstrap.sh installs it).
    ASSERT_TRUE(programExists("openssl"));
    // The key is derived from the 16 characters without their dashes, so a typed code has to lose
    // them before it is compared.
    std::string code = withoutDashes(lib.code);
    auto r = runProgram({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:" + code,
                         "-kdfopt", "hexsalt:" + salt, "-kdfopt", "iter:25000", "PBKDF2"});
    std::string hex;
    for (char c : r.out)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(hex, key);

    // Every character of the alphabet turns up over a few codes, and no other.
    std::set<char> seen;
    // 40 codes give 640 draws from 32 characters, so with even odds the chance that one is missing
    // is below one in a million.
    for (int i = 0; i < 40; ++i)
        for (char c : withoutDashes(lib.store->makeRecoveryCode())) seen.insert(c);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "23456789ABCDEFGHJKLMNPQRSTUVWXYZ");

    EXPECT_FALSE(LibraryStore::inMemory()->staffRecoveryHash());
}

TEST(RecoveryCode, TypedFormsOfTheCode) {
    auto swapFirst = [](std::string code, char c) {
        code[0] = c;
        return code;
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> typed;
        bool works;
    };
    // The fourth form mixes separators: ABCD-EFGH-JKLM-NPQR is typed as " ABCD EFGH  JKLM-NPQR"
    // and a tab.
    const Case cases[] = {
        {"as shown", [](const std::string& c) { return c; }, true},
        {"lower case", [](const std::string& c) { return lower(c); }, true},
        {"without dashes", [](const std::string& c) { return withoutDashes(c); }, true},
        {"spaces between groups",
         [](const std::string& c) { return " " + c.substr(0, 4) + " " + c.substr(5, 4) + "  " + c.substr(10) + "\t"; },
         true},
        {"the letter O", [&](const std::string& c) { return swapFirst(c, 'O'); }, false},
        {"the letter I", [&](const std::string& c) { return swapFirst(c, 'I'); }, false},
        {"a zero", [&](const std::string& c) { return swapFirst(c, '0'); }, false},
        {"one character short", [](const std::string& c) { return c.substr(1); }, false},
        {"empty", [](const std::string&) { return std::string(); }, false},
    };
    for (const auto& c : cases) {
        Recoverable lib;
        std::string got = lib.recover(" anna ", c.typed(lib.code));
        if (c.works) {
            EXPECT_TRUE(isShownCode(got)) << c.name << ": " << got;
            EXPECT_EQ(outcome([&] { return lib.store->signIn("anna", "new password", t0); }), "signed in anna")
                << c.name;
        } else {
            EXPECT_EQ(got, notRight) << c.name;
            EXPECT_EQ(lib.setting("staffRecoveryFailures"), "1") << c.name;
        }
    }
}

TEST(RecoveryCode, ASuccessReplacesTheCodeEnablesTheAccountAndLogsIt) {
    Recoverable lib;
    // A second administrator is needed, as the last enabled one can't be disabled.
    lib.store->addStaff("cara", "Cara", "cara's password", StaffRole::admin, t0);
    // Locks the account until t0 + 300 seconds, so the sign-in at 61 below works only if the
    // recovery lifts the lock as well.
    for (int i = 0; i < 5; ++i) outcome([&] { return lib.store->signIn("anna", "wrong", t0); });
    lib.store->setStaffDisabled(lib.annaID, true);

    std::string next = lib.recover("ANNA", lib.code, 60);
    ASSERT_TRUE(isShownCode(next)) << next;
    EXPECT_NE(next, lib.code);
    EXPECT_EQ(outcome([&] { return lib.store->signIn("anna", "new password", t0.adding(61)); }), "signed in anna");
    EXPECT_EQ(lib.text("SELECT disabled || '|' || failed_attempts AS v FROM staff WHERE id = ?", {lib.annaID}), "0|0");
    auto log = lib.store->recentActivity(10);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(
        log[0],
        (ActivityEntry{
            .id = 1, .at = t0.adding(60), .who = "Anna Berg", .action = "Reset the password with the recovery code"}));

    EXPECT_EQ(lib.recover("anna", lib.code, 62), notRight);  // the used code is spent
    EXPECT_EQ(lib.recover("ben", next, 63), notRight);       // librarians can't use it
    // Ben's attempt counts although the code was right: one failure for the spent code and one for
    // him make 2.
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "2");
    EXPECT_TRUE(isShownCode(lib.recover("anna", next, 64, "newer password")));
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "0");
}

TEST(RecoveryCode, FiveWrongAttemptsLockRecoveryForEveryone) {
    struct Case {
        const char* name;
        std::function<void(Recoverable&)> before;
        std::vector<std::tuple<double, std::string, bool, std::string>> attempts;  // at, user, right code?, answer
    };
    const std::string works = "works";
    // Times in the first case: the fifth failure at second 4 locks until 4 + 900 = 904. At 5 there
    // are 899 seconds left, rounded up to 15 minutes; at 845 there are 59 and at 903.5 half a
    // second, both shown as 1 minute. At 904 the lock is over. The refused attempts in between
    // don't push its end back.
    const Case cases[] = {
        {"five names, then even the right code is refused",
         {},
         {{0, "anna", false, notRight},
          {1, "ben", true, notRight},
          {2, "nobody", false, notRight},
          {3, "", true, notRight},
          {4, "cara", false, notRight},
          {5, "anna", true, locked15},
          {845, "anna", true, locked1},
          {903.5, "anna", true, locked1},
          {904, "anna", true, works}}},
        {"a new code ends the lock",
         {},
         {{0, "x", false, notRight},
          {1, "x", false, notRight},
          {2, "x", false, notRight},
          {3, "x", false, notRight},
          {4, "x", false, notRight},
          {5, "anna", true, locked15},
          {6, "new code", true, ""},
          {7, "anna", true, works}}},
        {"without any code every attempt counts",
         [](Recoverable& lib) { lib.peek.execute("DELETE FROM settings WHERE key LIKE 'staffRecovery%'"); },
         {{0, "anna", true, notRight},
          {1, "anna", true, notRight},
          {2, "anna", true, notRight},
          {3, "anna", true, notRight},
          {4, "anna", true, notRight},
          {5, "anna", true, locked15}}},
        {"a lock that isn't a number is no lock",
         [](Recoverable& lib) {
             lib.peek.execute("UPDATE settings SET value = 'soon' WHERE key = 'staffRecoveryLockedUntil'");
         },
         {{0, "anna", true, works}}},
    };
    for (const auto& c : cases) {
        Recoverable lib;
        lib.store->addStaff("cara", "Cara", "cara's password", StaffRole::admin, t0);
        if (c.before) c.before(lib);
        for (const auto& [at, user, rightCode, answer] : c.attempts) {
            // Not a user but a step of its own: the attempts after it use the fresh code.
            if (user == "new code") {
                lib.code = lib.store->makeRecoveryCode();
                continue;
            }
            std::string got = lib.recover(user, rightCode ? lib.code : "AAAA-BBBB-CCCC-DDDD", at);
            if (answer == works) {
                EXPECT_TRUE(isShownCode(got)) << c.name << " at " << at << ": " << got;
            } else {
                EXPECT_EQ(got, answer) << c.name << " at " << at;
            }
        }
    }

    Recoverable lib;
    // The fifth failure sets the count to 0 as it sets the lock, and the lock's end keeps its
    // fraction: 1700000000.25 + 900.
    for (int i = 0; i < 5; ++i) lib.recover("x", "wrong", 0.25);
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "0");
    EXPECT_EQ(lib.setting("staffRecoveryLockedUntil"), "1700000900.25");
}

TEST(RecoveryCode, AShortNewPasswordChangesNothing) {
    Recoverable lib;
    // Starts the count at 1, so the checks below would notice a short password that added to it or
    // cleared it.
    lib.recover("anna", "wrong");
    std::string hash = *lib.setting("staffRecoveryHash");
    // seven77 has 7 characters. The code is the right one and must not be spent by this attempt,
    // as its use at the end shows.
    EXPECT_EQ(lib.recover("anna", lib.code, 1, "seven77"), "library:The password must be at least 8 characters.");
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "1");
    EXPECT_EQ(lib.setting("staffRecoveryHash"), hash);
    EXPECT_EQ(outcome([&] { return lib.store->signIn("anna", "old password", t0); }), "signed in anna");
    EXPECT_TRUE(lib.store->recentActivity(10).empty());
    EXPECT_TRUE(isShownCode(lib.recover("anna", lib.code, 2)));
}

// Only what was stored counts: an attempt whose failure can't be recorded is not judged, and a
// code whose hash can't be stored is not handed out.
TEST(RecoveryCode, AttemptsAndCodesAreOnlyAnsweredOnceStored) {
    Recoverable lib;
    lib.peek.execute(
        "CREATE TRIGGER no_count BEFORE UPDATE ON settings WHEN NEW.key = 'staffRecoveryFailures' "
        "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    EXPECT_EQ(lib.recover("anna", "wrong"), "sqlite");
    // The right code fails too, and the old password still works after it, so nothing of the
    // recovery was kept.
    EXPECT_EQ(lib.recover("anna", lib.code), "sqlite");
    EXPECT_EQ(outcome([&] { return lib.store->signIn("anna", "old password", t0); }), "signed in anna");
    lib.peek.execute("DROP TRIGGER no_count");

    std::string hash = *lib.setting("staffRecoveryHash");
    lib.peek.execute(
        "CREATE TRIGGER no_lock BEFORE UPDATE ON settings WHEN NEW.key = 'staffRecoveryLockedUntil' "
        "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    // The settings of a code are stored together or not at all: with the lock's row refused, the
    // hash must still be the old one.
    EXPECT_EQ(outcome([&] { return lib.store->makeRecoveryCode(); }), "sqlite");
    EXPECT_EQ(lib.setting("staffRecoveryHash"), hash);
    lib.peek.execute("DROP TRIGGER no_lock");
    // The old code still works. Its success stores a new code, so the trigger has to be gone by
    // now.
    EXPECT_TRUE(isShownCode(lib.recover("anna", lib.code)));
}

TEST(RecoveryCode, ConcurrentWrongAttemptsOnTwoStoresAllCount) {
    Recoverable lib;
    LibraryStore other(lib.path, std::nullopt);
    // Two stores times two attempts make 4, one short of the lock, which would set the count back
    // to 0. A lost update would show as a lower number.
    auto tryWrong = [](LibraryStore& store) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(outcome([&] { return store.recover("anna", "wrong", "new password", t0); }), notRight);
    };
    std::thread a(tryWrong, std::ref(*lib.store)), b(tryWrong, std::ref(other));
    a.join();
    b.join();
    EXPECT_EQ(lib.setting("staffRecoveryFailures"), "4");
}

TEST(RecoveryCode, RefusedOnARemoteStoreWithoutAsking) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    backend->calls.clear();
    EXPECT_FALSE(store.staffRecoveryHash());
    EXPECT_EQ(outcome([&] { return store.makeRecoveryCode(); }),
              "library:A recovery code is made on the computer that keeps the library.");
    EXPECT_EQ(outcome([&] { return store.recover("anna", "code", "new password", t0); }),
              "library:The recovery code works on the computer that keeps the library.");
    // Nothing was sent, not even for staffRecoveryHash, which answers as if there were no code.
    EXPECT_TRUE(backend->calls.empty());
    EXPECT_TRUE(backend->logins.empty());
}
