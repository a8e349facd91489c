/*
 * Tests the library key in its two forms, as bytes and as recovery text, and the vault that stores
 * it in a protected file beside the library. The vault tests work in a temporary folder and plant
 * key files by hand to see what loadKey accepts. They also check that an unfinished or failed save
 * leaves the earlier key readable. The last test swaps the process-wide vault and puts it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "../Support/TestSupport.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "platform/DataProtection/DataProtection.hpp"

using namespace vevuvez;
using vevuvez::testing::readFile;
using vevuvez::testing::ScopedEnv;
using vevuvez::testing::TempFolder;
using vevuvez::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The 64 digits make 32 bytes, the size LibraryKey::random() gives. The optional is dereferenced
// unchecked, so the literal must stay valid hex.
LibraryKey sampleKey() {
    return LibraryKey{*bytes("0112233445566778899aabbccddeeff00112233445566778899aabbccddeeff0")};
}
// The same key as sampleKey() in eight groups of eight digits: 64 digits and 7 dashes, 71
// characters.
const char* sampleText = "01122334-45566778-899AABBC-CDDEEFF0-01122334-45566778-899AABBC-CDDEEFF0";

}  // namespace

namespace vevuvez {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the key's own namespace
// and not in the unnamed one. Failed comparisons then show the recovery text.
void PrintTo(const LibraryKey& key, std::ostream* os) { *os << "key " << key.recoveryText(); }
}  // namespace vevuvez

TEST(LibraryKey, RecoveryTextGroupsUpperCaseHex) {
    EXPECT_EQ(sampleKey().recoveryText(), sampleText);
    EXPECT_EQ(std::string(sampleText).size(), 71u);
    // Five bytes give ten digits: one full group and a short one, with no dash after it.
    EXPECT_EQ((LibraryKey{{0xab, 1, 2, 3, 0xcd}}.recoveryText()), "AB010203-CD");
    EXPECT_EQ(LibraryKey{}.recoveryText(), "");
    std::string random = LibraryKey::random().recoveryText();
    ASSERT_EQ(random.size(), 71u);
    // Dashes stand at 8, 17 and so on up to 62, each after eight digits.
    for (size_t i = 8; i < 71; i += 9) EXPECT_EQ(random[i], '-');
}

TEST(LibraryKey, ReadsEveryWrittenFormOfTheSameKey) {
    std::string digits = "0112233445566778899aabbccddeeff00112233445566778899aabbccddeeff0";
    // Case, white space and dashes carry no meaning, wherever they stand, even between two digits
    // or at either end. Only the 64 digits count.
    for (std::string text :
         {std::string(sampleText), digits, std::string("0112233445566778899AABBCCddeeff0") + digits.substr(32),
          std::string("01122334 45566778\n899AABBC\r\nCDDEEFF0\t01122334-45566778-899AABBC-CDDEEFF0"),
          std::string("  -0-1-1-2 2334-45566778-899AABBC-CDDEEFF0-01122334-45566778-899AABBC-CDDEEFF0-\n"),
          // U+2003 EM SPACE and U+00A0 NO-BREAK SPACE are white space too
          std::string("01122334\u200345566778\u00a0899AABBC-CDDEEFF0-01122334-45566778-899AABBC-CDDEEFF0")}) {
        auto key = LibraryKey::fromText(text);
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(*key, sampleKey()) << text;
    }
}

TEST(LibraryKey, RefusesAnythingElse) {
    std::string digits = "0112233445566778899aabbccddeeff00112233445566778899aabbccddeeff0";
    // The refused texts have 63 or 65 digits, a foreign character among 64 good ones, or no digits
    // at all. The one ending in \xc3 is 64 bytes long but has only 63 digits, so counting bytes
    // would not be enough to refuse it.
    for (std::string text :
         {digits.substr(1), digits + "0", digits + "g", digits + ".", digits.substr(0, 32) + ":" + digits.substr(32),
          "_" + digits, std::string(""), std::string("  - -\n-"), digits.substr(0, 63) + "\xc3", digits + "\xff",
          // a full-width digit is no hexadecimal digit here
          digits.substr(0, 63) + "\uff10"}) {
        EXPECT_FALSE(LibraryKey::fromText(text)) << text;
    }
}

TEST(LibraryKey, FromEnvironment) {
    {
        ScopedEnv env("VEVUVEZ_DB_KEY", sampleText);
        EXPECT_EQ(LibraryKey::fromEnvironment(), sampleKey());
    }
    // The null pointer stands for a variable that is not set. "0123" is good hex but too short for
    // a key. Each of these gives no key and throws nothing.
    for (const char* value : {static_cast<const char*>(nullptr), "", "not a key", "0123"}) {
        ScopedEnv env("VEVUVEZ_DB_KEY", value);
        EXPECT_FALSE(LibraryKey::fromEnvironment()) << (value ? value : "(unset)");
    }
}

TEST(LibraryKey, EqualityIsByBytes) {
    EXPECT_EQ((LibraryKey{{1, 2}}), (LibraryKey{{1, 2}}));
    // A trailing zero byte counts, so keys of different length are never equal.
    EXPECT_NE((LibraryKey{{1, 2}}), (LibraryKey{{1, 2, 0}}));
    EXPECT_NE(LibraryKey::random(), LibraryKey::random());
    EXPECT_EQ(LibraryKey::random().bytes.size(), 32u);
}

TEST(FileKeyVault, KeepsTheKeyProtectedBesideTheLibrary) {
    TempFolder folder;
    std::string library = folder.file("Library.sqlite");
    FileKeyVault vault;
    EXPECT_FALSE(vault.loadKey(library));
    vault.saveKey(sampleKey(), library);
    std::string content = readFile(library + ".key");
    // The first group of the recovery text must not appear in the file, as it would if the text
    // were stored unprotected.
    EXPECT_EQ(content.find("01122334"), std::string::npos);
    EXPECT_TRUE(platform::DataProtection::looksProtected(Bytes(content.begin(), content.end())));
    EXPECT_EQ(vault.loadKey(library), sampleKey());

    LibraryKey second = LibraryKey::random();
    vault.saveKey(second, library);
    EXPECT_EQ(vault.loadKey(library), second);
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(folder.path)) names.insert(entry.path().filename().string());
    // After two saves only the key file is there. No temporary file stays behind, and the library
    // itself was never created: the vault uses its path just to form the name.
    EXPECT_EQ(names, std::set<std::string>{"Library.sqlite.key"});

    vault.deleteKey(library);
    EXPECT_FALSE(fs::exists(library + ".key"));
    EXPECT_FALSE(vault.loadKey(library));
    vault.deleteKey(library);  // nothing there: nothing reported
}

TEST(FileKeyVault, ReadsNothingButAKeyProtectedForThisUser) {
    TempFolder folder;
    std::string library = folder.file("L.sqlite");
    auto protectedText = [](platform::DataProtection& p, std::string_view s) {
        auto sealed = p.protect(Bytes(s.begin(), s.end()));
        return std::string(sealed->begin(), sealed->end());
    };
    platform::DataProtection me = platform::DataProtection::currentUser();
    // Works from a folder of its own, so what it seals can't be opened by the current user's
    // protection.
    platform::DataProtection otherUser(folder.path / "other user");
    struct Case {
        const char* name;
        std::string content;
    };
    // Each content fails at a different point: not protected, protected by someone else, or opened
    // but not readable as a key. All of them must give no key and not throw.
    for (const auto& c :
         {Case{"plain recovery text", sampleText},
          Case{"another user's key file", protectedText(otherUser, sampleText)},
          Case{"protected, not a key", protectedText(me, "hello")},
          Case{"protected, not UTF-8", protectedText(me, std::string(sampleText) + "\xff")}, Case{"empty", ""}}) {
        writeFile(library + ".key", c.content);
        EXPECT_FALSE(FileKeyVault().loadKey(library)) << c.name;
    }
    // The counterpart to the refusals: the same helper and file name with a good key do load, so
    // the cases above failed because of their content.
    writeFile(library + ".key", protectedText(me, sampleText));
    EXPECT_EQ(FileKeyVault().loadKey(library), sampleKey());
}

// Saving writes a temporary file and renames it; a crash in between leaves that file behind.
TEST(FileKeyVault, ACrashBeforeTheRenameLeavesTheOldKey) {
    TempFolder folder;
    std::string library = folder.file("L.sqlite");
    FileKeyVault vault;
    vault.saveKey(sampleKey(), library);
    std::string whole = readFile(library + ".key");
    LibraryKey next = LibraryKey::random();
    {
        // Lets a real save produce a complete, properly protected file for the new key, then moves
        // it to the name a temporary file would have. A vault that picked up such leftovers would
        // return the wrong key below.
        FileKeyVault scratch;
        std::string other = folder.file("scratch");
        scratch.saveKey(next, other);
        fs::rename(other + ".key", library + ".key.Xq81zT");  // written and flushed, never renamed
    }
    writeFile(library + ".key.ab12CD", whole.substr(0, whole.size() / 2));  // cut off mid-write
    EXPECT_EQ(vault.loadKey(library), sampleKey());
    // Leftover files must not get in the way of the next save either.
    vault.saveKey(next, library);
    EXPECT_EQ(vault.loadKey(library), next);
}

TEST(FileKeyVault, SavingFailuresLeaveTheOldKeyFile) {
    TempFolder folder;
    std::string library = folder.file("L.sqlite");
    FileKeyVault vault;
    vault.saveKey(sampleKey(), library);
    std::string before = readFile(library + ".key");

    std::string missing = folder.file("no such folder/L.sqlite");
    try {
        vault.saveKey(sampleKey(), missing);
        FAIL() << "saved into a missing folder";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        // The error names the key file itself, not the temporary file that is written first.
        EXPECT_EQ(e.path(), missing + ".key");
    }

    {
        // A data home that can't be made: protection fails before anything is written.
        writeFile(folder.path / "plain file", "x");
        // A folder can't be created below a plain file, so this data home is unusable. The block
        // ends before the key is loaded again, since reading it needs the usual data home.
        ScopedEnv env("XDG_DATA_HOME", (folder.path / "plain file" / "share").c_str());
        try {
            vault.saveKey(LibraryKey::random(), library);
            FAIL() << "saved without protection";
        } catch (const KeyVaultError& e) {
            EXPECT_EQ(e.message(), "could not protect the key");
            EXPECT_EQ(e.description(), "could not protect the key");
        }
    }
    EXPECT_EQ(readFile(library + ".key"), before);
    EXPECT_EQ(vault.loadKey(library), sampleKey());
}

TEST(KeyVaults, SharedIsAFileVaultUntilReplaced) {
    // Kept so that it can be put back. The shared vault belongs to the whole process, and later
    // tests would otherwise get the replacement. The checks after setShared are EXPECT and not
    // ASSERT, so a failed one doesn't return before the original is restored.
    auto original = KeyVaults::shared();
    ASSERT_TRUE(original);
    EXPECT_TRUE(dynamic_cast<FileKeyVault*>(original.get()));
    EXPECT_EQ(KeyVaults::shared(), original);

    // Returns the same one-byte key for each path, which a file vault would not do, so the result
    // shows which vault answered.
    struct MemoryVault : KeyVault {
        std::optional<LibraryKey> loadKey(const std::string&) const override { return LibraryKey{{7}}; }
        void saveKey(const LibraryKey&, const std::string&) override {}
        void deleteKey(const std::string&) noexcept override {}
    };
    KeyVaults::setShared(std::make_shared<MemoryVault>());
    EXPECT_EQ(KeyVaults::shared()->loadKey("any"), (LibraryKey{{7}}));
    KeyVaults::setShared(original);
    EXPECT_EQ(KeyVaults::shared(), original);
}
