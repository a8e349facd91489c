#pragma once

// Files of the older product made the way it made them, from real tools: the sqlite3 shell builds
// a plain database with the page size and reserved bytes asked for, each page's reserved area gets
// a random nonce, and openssl's aes-128-ofb encrypts each page's content under the page's IV.

#include <filesystem>
#include <string>
#include <string_view>

#include "VevuvezKit/Legacy/LegacyCipher.hpp"

namespace vevuvez::testing {

struct OlderFile {
    int pageSize = 4096;
    int reserved = 12;
    std::string_view password = LegacyCipher::databasePassword;
};

// Runs `sql` in the sqlite3 shell on a new plain database, then writes it encrypted to `at`.
// Fails the running test when a tool fails.
void makeOlderFile(const std::filesystem::path& at, const std::string& sql, OlderFile layout = {});

// SQL text of a blob literal.
std::string blobLiteral(std::string_view bytes);

}  // namespace vevuvez::testing
