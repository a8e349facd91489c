#pragma once

// Decoding of outside bytes into UTF-8 text. Each decoder either succeeds or says it failed;
// none guesses.

#include <optional>
#include <string>
#include <string_view>

namespace readers::decoding {

bool isValidUTF8(std::string_view bytes);
// UTF-8 with every ill-formed sequence (its maximal subpart) replaced by U+FFFD.
std::string replacingInvalidUTF8(std::string_view bytes);
// Windows code page 1252. Its five unassigned bytes (81, 8D, 8F, 90, 9D) give the C1 controls
// of the same numbers, as Windows does, so no byte fails.
std::optional<std::string> windows1252(std::string_view bytes);
std::optional<std::string> latin1(std::string_view bytes);
// The code point of one byte of code page 1252, by the rule above.
char32_t windows1252CodePoint(unsigned char byte);
// UTF-16 in either byte order, a leading byte-order mark kept as U+FEFF. An unpaired surrogate
// and an odd last byte become U+FFFD.
std::string utf16(std::string_view bytes, bool bigEndian);
// UTF-8 when valid, else ISO 8859-1.
std::string utf8OrLatin1(std::string_view bytes);
// The same into `out`, whose storage is reused.
void utf8OrLatin1(std::string_view bytes, std::string& out);

}  // namespace readers::decoding
