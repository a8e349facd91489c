#pragma once

// The older product's page cipher: each page of its SQLite files is AES-128 in output-feedback
// mode, the IV being the page number (little-endian) and the page's nonce from its reserved bytes.
// Bytes 16 to 23 of page 1 (page size, reserved count) are stored in the clear so that the pages
// can be found before the key is used. Only decryption: the older files are never written.
//
// Pure functions on byte buffers, safe on any thread; the S-box is built once on first use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"

namespace vevuvez::LegacyCipher {

using Key = std::array<uint8_t, 16>;
using Block = std::array<uint8_t, 16>;
using RoundKeys = std::array<uint8_t, 176>;

// The password of the older product's library files ("lorvitems.wdf" and the other two), fixed by
// that file format. Only ever used to decrypt those files.
inline constexpr std::string_view databasePassword = "Qm7pLw2xTc9vNf4hRk6e";
// The password of its preferences file; a file this does not open is read as having no settings.
inline constexpr std::string_view preferencesPassword = "Lv5Pf8Rq2N";

// The plain SQLite bytes, the same length as `file`; none when the bytes can't be a file of this
// kind (fewer than 24 bytes, a page-size field that is no power of two from 512 to 65536, a length
// that is no whole number of pages, more than 32 reserved bytes, more pages than 32 bits count).
// A wrong password is not detected here: check the result with isSQLiteDatabase.
std::optional<Bytes> decrypt(std::span<const uint8_t> file, std::string_view password);
// Starts with "SQLite format 3" and a zero byte.
bool isSQLiteDatabase(std::span<const uint8_t> data);

// The password's UTF-8 bytes repeated or cut to 16; 16 zero bytes for an empty password.
Key key(std::string_view password);
// The page-size field at offset 16 (big-endian, 1 standing for 65536); none when invalid.
std::optional<size_t> pageSize(std::span<const uint8_t> file);
// The AES-128 key schedule and forward cipher.
RoundKeys expandKey(const Key& key);
Block encryptBlock(const Block& block, const RoundKeys& roundKeys);

}  // namespace vevuvez::LegacyCipher
