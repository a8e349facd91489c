/*
 * Measures UTF-8 texts in code points by counting the bytes that start one, and either cuts a text
 * to a bound or refuses it with a translated InvalidArgument. The two length checks share one test
 * and one message, and differ only in whether the field's name is translated first.
 */
#include "VevuvezKit/Core/TextBounds.hpp"

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez::textBounds {

size_t bookField(std::string_view key) {
    if (key == "isbn" || key == "barcode") return code;
    if (key == "title" || key == "authors" || key == "publisher" || key == "subjects") return title;
    if (key == "synopsis" || key == "notes") return notes;
    // A key not listed above gets this bound too, so a new longer field needs its own line.
    return line;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

std::string cut(std::string_view text, size_t most) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes fail the first test and leave the count alone, so the cut falls
        // before a whole character: "añb" cut to 2 stops at byte 3 and gives "añ".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == most)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

namespace {

// No text of fewer bytes can hold more characters.
bool tooLong(std::string_view text, size_t most) { return text.size() > most && characterCount(text) > most; }

// The bound is passed twice: as the count that picks the plural form, and as the text for the
// second "%@", after the field's name.
[[noreturn]] void refuse(size_t most, std::string shown, std::string_view argument) {
    throw InvalidArgument(
        std::string(argument),
        VevuvezLocalisation::pluralOf(int64_t(most), "%@ can be at most %@ character.",
                                      "%@ can be at most %@ characters.", {std::move(shown), std::to_string(most)}));
}

}  // namespace

void check(std::string_view text, size_t most, std::string_view label, std::string_view argument) {
    if (tooLong(text, most)) refuse(most, tr(std::string(label)), argument);
}

void checkOneLine(std::string_view text, std::string_view label, std::string_view argument) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw InvalidArgument(std::string(argument), tr("%@ must fit on one line.", {tr(std::string(label))}));
}

void checkNamed(std::string_view text, size_t most, std::string_view name, std::string_view argument) {
    if (tooLong(text, most)) refuse(most, std::string(name), argument);
}

}  // namespace vevuvez::textBounds
