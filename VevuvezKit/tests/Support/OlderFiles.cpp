/*
 * Builds an encrypted SQLite file from SQL by having the sqlite3 shell write a plain one, then
 * enciphering it page by page with openssl. A failed check ends makeOlderFile() before the target
 * is written, but the caller carries on.
 */
#include "OlderFiles.hpp"

#include <gtest/gtest.h>

#include <random>

#include "TestSupport.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

namespace vevuvez::testing {

namespace fs = std::filesystem;

// Writes bytes as an SQL blob, so "AB" becomes X'4142' and needs no quoting.
std::string blobLiteral(std::string_view bytes) {
    return "X'" + hexString(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) + "'";
}

void makeOlderFile(const fs::path& at, const std::string& sql, OlderFile layout) {
    const std::string plainPath = at.string() + ".plain";
    fs::remove(plainPath);
    std::string script = "PRAGMA page_size = " + std::to_string(layout.pageSize) + ";\n.filectrl reserve_bytes " +
                         std::to_string(layout.reserved) + "\n" + sql + "\n";
    auto made = runProgram({"sqlite3", "-bail", plainPath}, script);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string file = readFile(plainPath);
    fs::remove(plainPath);
    const size_t page = size_t(layout.pageSize), reserved = size_t(layout.reserved);
    ASSERT_EQ(uint8_t(file[20]), reserved) << "the shell kept another reserved count";
    ASSERT_EQ(file.size() % page, 0u);

    const auto key = LegacyCipher::key(layout.password);
    const std::string keyHex = hexString(key);
    // Seeded with the file's size, so files of equal size get the same reserved bytes on each run.
    std::mt19937 random(uint32_t(file.size()));
    const std::string header = file.substr(16, 8);
    for (size_t n = 1; n * page <= file.size(); ++n) {
        const size_t start = (n - 1) * page, content = page - reserved;
        for (size_t i = content; i < page; ++i) file[start + i] = char(random());
        Bytes iv(16, 0);
        // The IV starts with the page number, lowest byte first: page 258 gives 2, 1, 0, 0. Up to
        // 12 of the page's reserved bytes follow, and these stay readable in the file.
        for (size_t i = 0; i < 4; ++i) iv[i] = uint8_t(n >> (8 * i));
        for (size_t i = 0; i < std::min<size_t>(reserved, 12); ++i) iv[4 + i] = uint8_t(file[start + content + i]);
        auto sealed = runProgram({"openssl", "enc", "-aes-128-ofb", "-K", keyHex, "-iv", hexString(iv)},
                                 file.substr(start, content));
        ASSERT_EQ(sealed.status, 0) << sealed.err;
        ASSERT_EQ(sealed.out.size(), content);
        file.replace(start, content, sealed.out);
    }
    // Bytes 16 to 23, which hold the page size and reserved count, go back in plain form.
    file.replace(16, 8, header);
    writeFile(at, file);
}

}  // namespace vevuvez::testing
