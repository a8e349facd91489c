#pragma once

// What the sqlcipher shell reads from an encrypted library file: the rows of one query.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/tests/Support/TestSupport.hpp"

namespace vvtest {

inline vevuvez::Json sqlcipherRows(const std::filesystem::path& file, const vevuvez::Bytes& key,
                                   const std::string& query) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : key) hex += std::string{digits[b >> 4], digits[b & 15]};
    auto shell = vevuvez::testing::runProgram({"sqlcipher", "-json", "-bail", file.string()},
                                              "PRAGMA key = \"x'" + hex + "'\";\n" + query + ";\n");
    EXPECT_EQ(shell.status, 0) << shell.err;
    auto end = shell.out.find("]\n");  // after the key's "ok"
    std::string rows = end == std::string::npos ? "" : shell.out.substr(end + 2);
    return rows.empty() ? vevuvez::Json::array() : vevuvez::parseJson(rows);
}

}  // namespace vvtest
