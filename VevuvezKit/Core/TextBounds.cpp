#include "VevuvezKit/Core/TextBounds.hpp"

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::textBounds {

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string cut(std::string_view text, size_t most) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == most)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

void check(std::string_view text, size_t most, std::string_view label, std::string_view argument) {
    // No text of fewer bytes can hold more characters.
    if (text.size() <= most || characterCount(text) <= most) return;
    throw InvalidArgument(std::string(argument),
                          tr("%@ can be at most %@ characters.", {tr(std::string(label)), std::to_string(most)}));
}

}  // namespace vevuvez::textBounds
