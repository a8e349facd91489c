#pragma once

#include <string>
#include <string_view>

namespace readers::marc8 {

// MARC-8, the character coding of MARC 21 records whose leader position 9 is blank: ASCII and
// the extended Latin set by default, combining marks written before their base letter, and
// escape sequences that switch to Greek, Cyrillic, Hebrew, Arabic, the East Asian set and the
// sub- and superscripts. The tables are the yaz toolkit's.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // `bytes` as NFC UTF-8 in `out`; false (and `out` undefined) when they are not MARC-8.
    bool decode(std::string_view bytes, std::string& out);

private:
    void* converter_ = nullptr;
    std::string buffer_;
    std::string converted_;
};

// Whether the bytes may be MARC-8: every escape sequence is one, every byte of the default
// extended Latin set is one that set defines, and no combining mark ends them.
bool isWellFormed(std::string_view bytes);

}  // namespace readers::marc8
