/*
 * Tests how staff accounts are stored, listed and changed, and which changes are refused. Accounts
 * are made through LibraryStore, or altered by SQL through lib.peek where its methods wouldn't
 * give the state wanted, and outcome() turns a refusal into text that a table of cases can hold.
 * Stored passwords are checked by having openssl derive the same key. The last test makes the
 * calls on a store with a backend, where the arguments are passed on unchecked and a refusal comes
 * back as the same error.
 */
#include <gtest/gtest.h>

#include "../Support/CannedBackend.hpp"
#include "StaffFixture.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

using namespace vevuvez;
using namespace vevuvez::testing;

namespace {

const std::string lastAdmin = "library:There must always be at least one administrator.";
const std::string notFound = "library:That account no longer exists.";

// Password and salt are both given in hex, so spaces and other bytes reach openssl unchanged. The
// 32 bytes of key come back as 64 digits.
std::string opensslPBKDF2(const std::string& password, const std::string& saltHex, int64_t iterations) {
    auto r = runProgram({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                         "hexpass:" + hexString(Bytes(password.begin(), password.end())), "-kdfopt",
                         "hexsalt:" + saltHex, "-kdfopt", "iter:" + std::to_string(iterations), "PBKDF2"});
    std::string hex;
    for (char c : r.out)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += char(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

}  // namespace

TEST(StaffRecords, JSONFormAndRoles) {
    StaffMember anna{.id = 7, .username = "anna", .displayName = "Anna Berg", .role = StaffRole::admin};
    Json j = anna.toJson();
    EXPECT_EQ(j,
              Json::parse(R"({"id":7,"username":"anna","displayName":"Anna Berg","role":"admin","disabled":false})"));
    EXPECT_EQ(StaffMember::fromJson(j), anna);
    EXPECT_TRUE(anna.isAdministrator());

    // No key has a default when read, not even disabled.
    for (const char* key : {"id", "username", "displayName", "role", "disabled"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW(StaffMember::fromJson(missing), DecodingError) << key;
    }
    // Raw values match by exact case: "admin" is a role and "Admin" is not, while "Administrator"
    // is for display.
    j["role"] = "Admin";
    EXPECT_THROW(StaffMember::fromJson(j), DecodingError);

    EXPECT_EQ(fromRawValue<StaffRole>("Admin"), std::nullopt);
    EXPECT_EQ(title(StaffRole::admin), "Administrator");
    EXPECT_EQ(title(StaffRole::librarian), "Librarian");
    EXPECT_FALSE(isAdministrator(StaffRole::librarian));
}

TEST(StaffAccounts, AddingTrimsNamesAndChecksThemInOrder) {
    Library lib;
    EXPECT_TRUE(lib.store->staffMembers().empty());
    // Logins are off in a library without staff and go on with the first account, as checked after
    // addStaff.
    EXPECT_FALSE(lib.store->loginsEnabled());

    // The user name ends with a no-break space, which is trimmed like the space and the tab.
    StaffMember anna = lib.store->addStaff(" \tAnna\u00a0", "  Anna Berg ", "password", StaffRole::admin, t0);
    EXPECT_EQ(anna,
              (StaffMember{.id = anna.id, .username = "Anna", .displayName = "Anna Berg", .role = StaffRole::admin}));
    EXPECT_TRUE(lib.store->loginsEnabled());
    EXPECT_EQ(lib.text("SELECT created_at AS v FROM staff"), "1700000000");

    struct Case {
        std::string username, displayName, password, expected;
    };
    // Where several rules are broken, the first one checked is named: the user name, then the
    // name, then the password. A password's length is counted in characters as a reader sees them:
    // e with a combining accent is one, so 16 code points make 8, and a thumb with a skin tone is
    // one, so dan's 9 code points make only 7. anna clashes with the stored Anna, as case doesn't
    // count.
    const Case cases[] = {
        {"anna", "Anna Two", "password", "library:There is already someone with the user name “anna”."},
        {" \t ", "", "short", "library:User name is required."},
        {"ben", "   ", "short", "library:Name is required."},
        {"ben\n", "Ben", "password", "argument:User name must fit on one line."},  // refused, not trimmed
        {"ben\rx", "Ben", "password", "argument:User name must fit on one line."},
        {"ben", "Ben", "1234567", "library:The password must be at least 8 characters."},
        {"ben", "Ben", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "added"},
        {"cara", "Cara", "👍🏽😀🎉🙂👍🏽😀🎉🙂", "added"},
        {"dan", "Dan", "👍🏽😀🎉🙂👍🏽😀🎉", "library:The password must be at least 8 characters."},
    };
    for (const auto& c : cases) {
        std::string got = outcome([&]() -> std::string {
            lib.store->addStaff(c.username, c.displayName, c.password, StaffRole::librarian, t0);
            return "added";
        });
        EXPECT_EQ(got, c.expected) << c.username << "/" << c.displayName;
    }
    // Anna, ben and cara: the refused attempts left no row, and the name with a line break wasn't
    // stored in a shortened form.
    auto names = lib.peek.query("SELECT username FROM staff ORDER BY id");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].string("username"), "ben");
}

TEST(StaffAccounts, PasswordsAreKeptAsSaltedPBKDF2AsOpensslDerivesIt) {
    ASSERT_TRUE(programExists("openssl")) << "tools/bootstrap.sh installs openssl";
    Library lib;
    const std::string password = " correct horse ";  // spaces are part of it
    lib.store->addStaff("anna", "Anna", password, StaffRole::admin, t0);
    // The same password as anna's, so that the two hashes can differ by their salts alone.
    lib.store->addStaff("ben", "Ben", password, StaffRole::librarian, t0);
    auto rows = lib.peek.query("SELECT * FROM staff ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        std::string salt = row.string("password_salt"), hash = row.string("password_hash");
        EXPECT_EQ(salt.size(), 32u);
        EXPECT_EQ(hash.size(), 64u);
        EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(row.int_("iterations"), 25000);
        EXPECT_EQ(hash, opensslPBKDF2(password, salt, 25000));
    }
    EXPECT_NE(rows[0].string("password_salt"), rows[1].string("password_salt"));
    EXPECT_NE(rows[0].string("password_hash"), rows[1].string("password_hash"));

    // A new password is hashed afresh with a new salt.
    lib.store->setStaffPassword(rows[1].int_("id"), "another one");
    auto row = lib.peek.query("SELECT * FROM staff WHERE username = 'ben'").front();
    EXPECT_NE(row.string("password_salt"), rows[1].string("password_salt"));
    EXPECT_EQ(row.string("password_hash"), opensslPBKDF2("another one", row.string("password_salt"), 25000));
    EXPECT_EQ(outcome([&] { lib.store->setStaffPassword(row.int_("id"), "seven77"); }),
              "library:The password must be at least 8 characters.");
}

TEST(StaffAccounts, ListingPutsEnabledFirstByNameAndReadsRolesStrictly) {
    Library lib;
    // Written by SQL, as the store's methods take a StaffRole and a bool and so couldn't produce
    // the role 'Admin' or a disabled value of 7.
    lib.peek.execute(
        "INSERT INTO staff(username, display_name, role, password_salt, password_hash, iterations, disabled, "
        "created_at) "
        "VALUES ('z', 'zoe', 'admin', '', '', 1, 0, 0), ('a', 'Adam', 'Admin', '', '', 1, 0, 0), "
        "('b', 'Bea', 'admin', '', '', 1, 1, 0), ('m', 'max', 'librarian', '', '', 1, 0, 0), "
        "('c', 'Carl', 'admin', '', '', 1, 7, 0)");
    std::vector<std::string> order;
    // An asterisk marks an administrator and a dash a disabled account.
    for (const auto& m : lib.store->staffMembers())
        order.push_back(m.displayName + (m.isAdministrator() ? "*" : "") + (m.disabled ? "-" : ""));
    // Adam's role 'Admin' isn't an exact match, so he is listed without administrator rights,
    // where fromJson would throw. Carl's 7 reads as disabled, just like Bea's 1.
    EXPECT_EQ(order, (std::vector<std::string>{"Adam", "max", "zoe*", "Bea*-", "Carl*-"}));
}

TEST(StaffAccounts, TheLastEnabledAdministratorStays) {
    struct Case {
        const char* name;
        std::vector<std::pair<StaffRole, bool>> accounts;  // role, disabled
        int target;                                        // index into accounts; -1 for an id that doesn't exist
        std::function<void(LibraryStore&, int64_t)> change;
        std::string expected;
    };
    auto demote = [](LibraryStore& s, int64_t id) { s.setStaffRole(id, StaffRole::librarian); };
    auto promote = [](LibraryStore& s, int64_t id) { s.setStaffRole(id, StaffRole::admin); };
    auto disable = [](LibraryStore& s, int64_t id) { s.setStaffDisabled(id, true); };
    auto enable = [](LibraryStore& s, int64_t id) { s.setStaffDisabled(id, false); };
    auto password = [](LibraryStore& s, int64_t id) { s.setStaffPassword(id, "new password"); };
    using R = StaffRole;
    // A change is refused if it would take away the last administrator who is enabled. A disabled
    // one beside them doesn't help, but may be disabled again even when no one is enabled, as
    // nothing is lost by it. Changes that keep an administrator, such as giving the role to one
    // who has it, pass. A missing id is reported as missing even when just one administrator is
    // left.
    const Case cases[] = {
        {"demote the only admin", {{R::admin, false}, {R::librarian, false}}, 0, demote, lastAdmin},
        {"disable the only admin", {{R::admin, false}}, 0, disable, lastAdmin},
        {"only admin beside a disabled one", {{R::admin, false}, {R::admin, true}}, 0, demote, lastAdmin},
        {"demote one of two", {{R::admin, false}, {R::admin, false}}, 1, demote, "done"},
        {"disable one of two", {{R::admin, false}, {R::admin, false}}, 0, disable, "done"},
        {"disable a disabled admin, another enabled", {{R::admin, false}, {R::admin, true}}, 1, disable, "done"},
        {"disable a disabled admin, none enabled", {{R::admin, true}}, 0, disable, "done"},
        {"disable a librarian with no admin", {{R::librarian, false}}, 0, disable, "done"},
        {"the only admin keeps its role", {{R::admin, false}}, 0, promote, "done"},
        {"the only admin enabled again", {{R::admin, false}}, 0, enable, "done"},
        {"demote a missing id", {{R::admin, false}, {R::admin, false}}, -1, demote, notFound},
        {"demote a missing id, one admin", {{R::admin, false}}, -1, demote, notFound},
        {"promote a missing id", {}, -1, promote, notFound},
        {"disable a missing id", {}, -1, disable, notFound},
        {"password of a missing id", {}, -1, password, notFound},
    };
    for (const auto& c : cases) {
        Library lib;
        std::vector<int64_t> ids;
        for (size_t i = 0; i < c.accounts.size(); ++i) {
            auto m = lib.store->addStaff("user" + std::to_string(i), "User", "password", c.accounts[i].first, t0);
            // Set by SQL because setStaffDisabled would refuse it for a lone administrator, the
            // state one of the cases starts from.
            if (c.accounts[i].second) lib.peek.query("UPDATE staff SET disabled = 1 WHERE id = ?", {m.id});
            ids.push_back(m.id);
        }
        // Roles and flags of all rows as one text, such as "admin0,librarian0", so a refused
        // change that still altered a row would show.
        std::string before = lib.text("SELECT group_concat(role || disabled, ',') AS v FROM staff");
        // 999 serves as the missing id: each case starts from an empty library and adds two
        // accounts at most.
        std::string got = outcome([&] { c.change(*lib.store, c.target < 0 ? 999 : ids[size_t(c.target)]); });
        EXPECT_EQ(got, c.expected) << c.name;
        if (got != "done") {
            EXPECT_EQ(lib.text("SELECT group_concat(role || disabled, ',') AS v FROM staff"), before) << c.name;
        }
    }

    // Of two enabled administrators either may go, and then the other no longer can.
    Library lib;
    int64_t a = lib.store->addStaff("a", "A", "password", R::admin, t0).id;
    int64_t b = lib.store->addStaff("b", "B", "password", R::admin, t0).id;
    lib.store->setStaffDisabled(a, true);
    EXPECT_EQ(outcome([&] { lib.store->setStaffRole(b, R::librarian); }), lastAdmin);
    EXPECT_TRUE(lib.store->loginsEnabled());
}

TEST(StaffAccounts, RemoteRoadSendsTheArgumentsAsGiven) {
    auto backend = std::make_shared<CannedBackend>();
    backend->reply("settings", LibrarySettings().toJson());
    backend->reply("asset", nullptr);
    LibraryStore store(backend);
    StaffMember anna{.id = 3, .username = "anna", .displayName = "Anna", .role = StaffRole::admin};
    backend->reply("staffMembers", Json::array({anna.toJson()}));
    backend->reply("addStaff", anna.toJson());
    for (const char* name : {"setStaffPassword", "setStaffRole", "setStaffDisabled"})
        backend->reply(name, Json::object());
    backend->calls.clear();

    EXPECT_EQ(store.staffMembers(), std::vector<StaffMember>{anna});
    // A local store would trim the names and refuse a password of 5 characters; here they go out
    // as typed. The time isn't sent.
    EXPECT_EQ(store.addStaff(" anna ", " Anna ", "short", StaffRole::admin, t0), anna);
    store.setStaffPassword(3, "pw");
    store.setStaffRole(3, StaffRole::librarian);
    store.setStaffDisabled(3, true);

    std::vector<std::pair<std::string, Json>> sent;
    for (const auto& c : backend->calls) sent.emplace_back(c.name, c.body);
    EXPECT_EQ(
        sent,
        (std::vector<std::pair<std::string, Json>>{
            {"staffMembers", Json::object()},
            {"addStaff", {{"username", " anna "}, {"displayName", " Anna "}, {"password", "short"}, {"role", "admin"}}},
            {"setStaffPassword", {{"id", 3}, {"password", "pw"}}},
            {"setStaffRole", {{"id", 3}, {"role", "librarian"}}},
            {"setStaffDisabled", {{"id", 3}, {"disabled", true}}},
        }));

    // Replaces the empty reply with an error. Its "library" part is turned back into a
    // LibraryError, so the caller gets the same text as on a local store and not the "x" of
    // message.
    backend->replies["setStaffRole"] =
        Json{{"error", {{"message", "x"}, {"library", LibraryError::lastAdministrator().toJson()}}}}.dump();
    EXPECT_EQ(outcome([&] { store.setStaffRole(3, StaffRole::librarian); }), lastAdmin);
}
