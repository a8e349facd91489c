/*
 * Teaches an Expat parser to read documents declared as windows-1252, under any of three names, by
 * filling in the table that Expat asks for when it does not know an encoding.
 */
#include "shared-readers/XMLParser.hpp"

#include <string_view>

#include "shared-readers/TextDecoding.hpp"

namespace readers::xml {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the locale plays no part.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    const std::string_view n(name);
    if (!sameLetters(n, "windows-1252") && !sameLetters(n, "cp1252") && !sameLetters(n, "x-cp1252")) {
        return XML_STATUS_ERROR;
    }
    for (int b = 0; b < 256; ++b) {
        // Each byte stands for one character, so the table is the whole decoder and no convert
        // function is needed. Bytes below 0x80 map to themselves, as Expat requires of ASCII.
        info->map[b] = int(decoding::windows1252CodePoint(static_cast<unsigned char>(b)));
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace

void acceptWindows1252(XML_Parser parser) { XML_SetUnknownEncodingHandler(parser, unknownEncoding, nullptr); }

}  // namespace readers::xml
