/*
 * Checks the sealing of small secrets under a key kept in a folder, and the atomic writing of
 * files. A DataProtection object stands for one user through its folder: the first protect makes
 * the key file there, and a later unprotect needs that same key. Sealed values are then damaged,
 * cut short or opened under another folder, and must give nothing back. The tests that write files
 * work in a temporary folder of their own, removed at the end of the test, so no key passes
 * between them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DataProtection/DataProtection.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace fs = std::filesystem;
using platform::DataProtection;
using Bytes = DataProtection::Bytes;

namespace {

struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "vv-platform-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code, remove_all reports a failed cleanup there and does not throw out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DataProtection, RoundTripsAndKeepsItsKeyPrivate) {
    TempFolder home;
    fs::path folder = home.path / "nested" / "Data Protection";
    DataProtection protection(folder);
    for (std::string_view plain :
         {std::string_view(""), std::string_view("0123ABCD-4567EF89"), std::string_view("\0\xff binary", 9)}) {
        auto sealed = protection.protect(bytesOf(plain));
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(DataProtection::looksProtected(*sealed));
        // Sealing adds a 5-byte prefix, a 12-byte nonce and a 16-byte tag, so 17 bytes of text
        // become 50 and the empty text 33.
        EXPECT_EQ(sealed->size(), plain.size() + 5 + 12 + 16);
        // A second object on the same folder stands for the same user.
        auto opened = DataProtection(folder).unprotect(*sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, bytesOf(plain));
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "key"), 0600u);
    EXPECT_EQ(fs::file_size(folder / "key"), 32u);
    // Fresh nonces: the same secret never gives the same bytes twice.
    EXPECT_NE(protection.protect(bytesOf("same")), protection.protect(bytesOf("same")));
}

TEST(DataProtection, RefusesDamagedValuesAndOtherUsersValues) {
    TempFolder home;
    DataProtection protection(home.path / "mine");
    Bytes sealed = *protection.protect(bytesOf("the library key"));

    struct Case {
        const char* name;
        size_t flip;
    };
    // The 15-byte text seals to 48 bytes: prefix 0 to 4, nonce 5 to 16, ciphertext 17 to 31, tag
    // 32 to 47. The flips land once in each part.
    for (auto c : {Case{"format byte", 4}, Case{"nonce", 5}, Case{"ciphertext", 20}, Case{"tag", sealed.size() - 1}}) {
        Bytes damaged = sealed;
        damaged[c.flip] ^= 0x01;
        EXPECT_FALSE(protection.unprotect(damaged)) << c.name;
        // A damaged value must not pass for a plain one: even with its format byte changed it is
        // refused, not handed back as it stands.
        EXPECT_FALSE(protection.unprotectOrPlain(damaged)) << c.name;
    }
    // 5 keeps the prefix alone, 20 is less than the 33 bytes of overhead, and the last lacks one
    // byte of the tag.
    for (size_t keep : {size_t(5), size_t(20), sealed.size() - 1}) {
        Bytes cut(sealed.begin(), sealed.begin() + long(keep));
        EXPECT_FALSE(protection.unprotect(cut)) << keep;
    }
    Bytes longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(protection.unprotect(longer));

    DataProtection otherUser(home.path / "theirs");
    ASSERT_TRUE(otherUser.protect(bytesOf("x")));  // gives that user a key of its own
    // Without a key of its own, this user would be refused for a missing key and not for the wrong
    // one.
    EXPECT_FALSE(otherUser.unprotect(sealed));
}

TEST(DataProtection, PlainValuesAreRefusedUnlessAskedForAsTheyAre) {
    TempFolder home;
    DataProtection protection(home.path / "p");
    Bytes plain = bytesOf("0123ABCD-4567EF89");
    EXPECT_FALSE(protection.unprotect(plain));
    EXPECT_EQ(protection.unprotectOrPlain(plain), plain);
    EXPECT_EQ(protection.unprotectOrPlain(Bytes{}), Bytes{});
    EXPECT_EQ(protection.unprotectOrPlain(*protection.protect(plain)), plain);
}

TEST(DataProtection, ReadingNeverMakesAKey) {
    TempFolder home;
    fs::path folder = home.path / "p";
    // A well-formed value, so the refusal below cannot come from its format.
    Bytes sealed = *DataProtection(home.path / "elsewhere").protect(bytesOf("x"));
    EXPECT_FALSE(DataProtection(folder).unprotect(sealed));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(DataProtection, ADamagedKeyFileIsNeitherUsedNorReplaced) {
    TempFolder home;
    fs::path folder = home.path / "p";
    DataProtection protection(folder);
    Bytes sealed = *protection.protect(bytesOf("secret"));
    std::string key = readFile(folder / "key");
    {
        std::ofstream out(folder / "key", std::ios::binary | std::ios::app);
        out << 'x';
    }
    // The same object notices the damage, so it cannot be relying on the key it used a moment ago.
    EXPECT_FALSE(protection.unprotect(sealed));
    EXPECT_FALSE(protection.protect(bytesOf("other")));
    // A new key here would make the earlier value unreadable for good. The size of 32 + 1 shows
    // the file was left alone.
    EXPECT_EQ(fs::file_size(folder / "key"), 33u);
    {
        std::ofstream out(folder / "key", std::ios::binary | std::ios::trunc);
        out << key;
    }
    EXPECT_EQ(protection.unprotect(sealed), bytesOf("secret"));
}

TEST(DataProtection, UsersMakingTheirFirstKeyAtOnceAgreeOnOne) {
    TempFolder home;
    fs::path folder = home.path / "p";
    // Sized beforehand and never grown, so each thread can write its own element without a lock.
    std::vector<std::optional<Bytes>> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back([&, i] { sealed[i] = DataProtection(folder).protect(bytesOf(std::to_string(i))); });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i]) << i;
        // The value is opened with the key that stayed in the folder, so a thread that had sealed
        // with a losing key would fail here.
        EXPECT_EQ(DataProtection(folder).unprotect(*sealed[i]), bytesOf(std::to_string(i))) << i;
    }
    size_t files = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST(DataProtection, CurrentUserFolderFollowsTheDataHome) {
    std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    // Kept apart from the saved text, where unset and set to empty look the same.
    bool hadXdg = std::getenv("XDG_DATA_HOME") != nullptr;
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("HOME", "/home/pupil", 1);
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // These are EXPECT and not ASSERT, so a mismatch still reaches the lines that restore the
    // environment.
    EXPECT_EQ(DataProtection::currentUserFolder(), fs::path("/data/home/Ostrin/Data Protection"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(DataProtection::currentUserFolder(), fs::path("/home/pupil/.local/share/Ostrin/Data Protection"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DataProtection::currentUser().folder(), fs::path("/home/pupil/.local/share/Ostrin/Data Protection"));

    ::setenv("HOME", savedHome.c_str(), 1);
    if (hadXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
}

TEST(AtomicFile, ReplacesWholeOrKeepsWhatIsThere) {
    TempFolder home;
    fs::path file = home.path / "f";
    Bytes first = bytesOf("first"), second = bytesOf("second, longer");
    EXPECT_FALSE(platform::writeFileAtomically(file, first));
    EXPECT_FALSE(platform::writeFileAtomically(file, second));
    EXPECT_EQ(readFile(file), "second, longer");
    // The result is an error code, so false above meant success. The last argument forbids
    // replacing a file that exists.
    EXPECT_EQ(platform::writeFileAtomically(file, first, false), std::errc::file_exists);
    EXPECT_EQ(readFile(file), "second, longer");
    EXPECT_EQ(platform::writeFileAtomically(home.path / "missing" / "f", first), std::errc::no_such_file_or_directory);
    size_t files = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(home.path)) ++files;
    EXPECT_EQ(files, 1u);
}
