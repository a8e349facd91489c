#pragma once

// The longest text each kind of field takes, in characters (Unicode code points). The store
// checks them before it writes or searches, so every road (the API, the pages, the desktop, the
// imports) refuses the same texts with the same message; nothing legitimate comes near them.

#include <cstddef>
#include <string>
#include <string_view>

namespace vevuvez::textBounds {

inline constexpr size_t code = 100;     // barcodes, ISBNs, admission numbers, user names, keys
inline constexpr size_t name = 200;     // people, staff, stocktakes, lists, fields, activity actions
inline constexpr size_t title = 500;    // a book's title, authors, publisher, subjects
inline constexpr size_t line = 1000;    // any other one-line value, custom values included
inline constexpr size_t notes = 10000;  // notes, synopses, activity details
inline constexpr size_t search = 300;   // what is typed into a search
// A title key: "title:", a title, "|" and its authors.
inline constexpr size_t titleKey = 6 + title + 1 + title;
inline constexpr size_t list = 100000;  // a setting that keeps a whole list (holidays, leaderboards)

// The bound of a book's text field by its key ("title", "synopsis"…): what a save of the book
// takes, and what a catalogue's record is cut to before it fills a form.
size_t bookField(std::string_view key);

// Characters as the store counts them: the code points of UTF-8 text.
size_t characterCount(std::string_view text);

// The text's first `most` characters.
std::string cut(std::string_view text, size_t most);

// Throws InvalidArgument(argument, "<label> can be at most <most> characters.") for a longer
// text; `label` is the field's name as the forms show it (English; translated here).
void check(std::string_view text, size_t most, std::string_view label, std::string_view argument);

// Throws InvalidArgument(argument, "<label> must fit on one line.") for a text holding a line
// break (CR or LF), which a mail header or a user name can't carry.
void checkOneLine(std::string_view text, std::string_view label, std::string_view argument);

// The same for a field the library named itself (a custom field), whose name is shown as it is.
void checkNamed(std::string_view text, size_t most, std::string_view name, std::string_view argument);

}  // namespace vevuvez::textBounds
