#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared-readers/DelimitedText.hpp"
#include "shared-readers/Sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = readers::DelimitedText::decode(bytes);
    try {
        readers::DelimitedText::parse(text, readers::DelimitedText::guessSeparator(text));
        // A separator that is also a newline or a quote, and one outside ASCII.
        readers::DelimitedText::parse(text, size % 2 ? U'"' : U'\n');
        readers::DelimitedText::parse(text, U'\u00E9');
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
