#include "shared-readers/DelimitedText.hpp"

#include <array>

#include "shared-readers/Characters.hpp"
#include "shared-readers/Files.hpp"
#include "shared-readers/Limits.hpp"
#include "shared-readers/Sheet.hpp"
#include "shared-readers/TextDecoding.hpp"

namespace readers {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The character's canonical form is what every comparison below looks at.
bool isNewline(std::string_view ch) {
    if (ch.size() == 1) {
        const char c = ch[0];
        return c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    return ch == "\r\n" || ch == "\xC2\x85" || ch == "\xE2\x80\xA8" || ch == "\xE2\x80\xA9";
}

class RowBuilder {
public:
    void append(std::string_view ch) {
        cell_.append(ch);
        if (cell_.size() > limits::maxCellBytes) {
            throw DataSourceError::unreadable("A cell is longer than " + std::to_string(limits::maxCellBytes) +
                                              " bytes.");
        }
    }
    bool cellIsEmpty() const { return cell_.empty(); }
    void endCell() {
        if (++cells_ > limits::maxCellsPerSheet) {
            throw DataSourceError::unreadable("The file holds more than " + std::to_string(limits::maxCellsPerSheet) +
                                              " cells.");
        }
        row_.push_back(std::move(cell_));
        cell_.clear();
    }
    void endRow() {
        ++line_;
        // A row of exactly one empty cell is never kept.
        if (row_.empty() && cell_.empty()) return;
        endCell();
        rows_.push_back(std::move(row_));
        lines_.push_back(line_);
        row_.clear();
    }
    std::vector<std::int64_t> takeLines() { return std::move(lines_); }
    DelimitedText::Rows finish() {
        endRow();
        return std::move(rows_);
    }

private:
    std::string cell_;
    std::vector<std::string> row_;
    DelimitedText::Rows rows_;
    std::vector<std::int64_t> lines_;
    std::int64_t line_ = 0;
    size_t cells_ = 0;
};

}  // namespace

DelimitedText::Rows DelimitedText::rows(const std::filesystem::path& contentsOf, std::optional<char32_t> separator,
                                        std::vector<std::int64_t>* lines) {
    const std::string text = decode(files::contents(contentsOf));
    return parse(text, separator ? *separator : guessSeparator(text), lines);
}

std::string DelimitedText::decode(std::string_view bytes) {
    std::string text;
    // What spreadsheet programs write as "Unicode text" is UTF-16 with its byte-order mark.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        text = decoding::utf16(bytes.substr(2), bytes[0] == '\xFE');
    } else if (decoding::isValidUTF8(bytes)) {
        if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
        text.assign(bytes);
    } else if (auto decoded = decoding::windows1252(bytes)) {
        // No byte of code page 1252 decodes to U+FEFF, so there is no mark to remove.
        text = std::move(*decoded);
    }
    return text;
}

namespace {

constexpr std::array<char, 4> kCandidates = {',', '\t', ';', '|'};

// Counts the candidates in the first five lines that hold text. Aware of quotes, it passes over
// quoted cells (line breaks in them included) as the parser reads them, and says whether a quote
// was left open; otherwise every character counts.
std::array<size_t, 4> countCandidates(std::string_view text, bool quoteAware, bool& leftOpen) {
    std::array<size_t, 4> counts{};
    characters::Cursor cursor(text);
    std::string buffer, nextBuffer;
    size_t lines = 0;
    bool lineHasText = false;
    bool inQuotes = false;
    bool cellStart = true;
    for (size_t i = 0; i < text.size() && lines < 5;) {
        const size_t e = cursor.end(i);
        const std::string_view ch = characters::canonical(text.substr(i, e - i), buffer);
        i = e;
        if (inQuotes) {
            if (ch == "\"") {
                const size_t after = i < text.size() ? cursor.end(i) : i;
                if (after > i && characters::canonical(text.substr(i, after - i), nextBuffer) == "\"") {
                    i = after;
                } else {
                    inQuotes = false;
                    cellStart = false;
                }
            }
            continue;
        }
        if (isNewline(ch)) {
            if (lineHasText) ++lines;
            lineHasText = false;
            cellStart = true;
            continue;
        }
        lineHasText = true;
        if (quoteAware && cellStart && ch == "\"") {
            inQuotes = true;
            continue;
        }
        cellStart = false;
        if (ch.size() != 1) continue;
        for (size_t k = 0; k < kCandidates.size(); ++k) {
            if (ch[0] == kCandidates[k]) {
                ++counts[k];
                cellStart = true;
            }
        }
    }
    leftOpen = inQuotes;
    return counts;
}

}  // namespace

char32_t DelimitedText::guessSeparator(std::string_view text) {
    bool leftOpen = false;
    auto counts = countCandidates(text, true, leftOpen);
    // A quote that never closes would hide the rest of the sample.
    if (leftOpen) counts = countCandidates(text, false, leftOpen);
    size_t best = 0;
    for (size_t k = 1; k < kCandidates.size(); ++k) {
        if (counts[k] > counts[best]) best = k;
    }
    return char32_t(kCandidates[best]);
}

DelimitedText::Rows DelimitedText::parse(std::string_view text, char32_t separator, std::vector<std::int64_t>* lines) {
    const std::string sep = characters::canonicalCodePoint(separator);
    characters::Cursor cursor(text);
    std::string buffer, nextBuffer;
    RowBuilder builder;
    bool inQuotes = false;
    size_t i = 0;
    // Bytes that are ASCII and not special here go into the cell in one step; the last one only
    // when no combining mark or the like follows it.
    const int sepByte = sep.size() == 1 ? static_cast<unsigned char>(sep[0]) : -1;
    const auto plainOutside = [&](unsigned char b) {
        return b < 0x80 && b != '"' && int(b) != sepByte && !(b >= '\n' && b <= '\r');
    };
    const auto plainInside = [](unsigned char b) { return b < 0x80 && b != '"'; };
    const auto plainRun = [&](size_t from, auto plain) {
        size_t j = from;
        while (j < text.size() && plain(static_cast<unsigned char>(text[j])) &&
               (j + 1 == text.size() || static_cast<unsigned char>(text[j + 1]) < 0x80)) {
            ++j;
        }
        return j;
    };
    while (i < text.size()) {
        const size_t run = inQuotes ? plainRun(i, plainInside) : plainRun(i, plainOutside);
        if (run > i) {
            builder.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const size_t e = cursor.end(i);
        const std::string_view raw = text.substr(i, e - i);
        const std::string_view ch = characters::canonical(raw, buffer);
        if (inQuotes) {
            if (ch != "\"") {
                builder.append(raw);
                i = e;
                continue;
            }
            if (e == text.size()) break;
            const size_t after = cursor.end(e);
            if (characters::canonical(text.substr(e, after - e), nextBuffer) == "\"") {
                builder.append("\"");
                i = after;
            } else {
                // The next character is read again, outside quotes.
                inQuotes = false;
                i = e;
            }
            continue;
        }
        i = e;
        if (ch == "\"") {
            // A quote opens quotes only at the start of a cell; elsewhere it is text.
            if (builder.cellIsEmpty()) {
                inQuotes = true;
            } else {
                builder.append(raw);
            }
        } else if (ch == sep) {
            builder.endCell();
        } else if (isNewline(ch)) {
            builder.endRow();
        } else {
            builder.append(raw);
        }
    }
    DelimitedText::Rows rows = builder.finish();
    if (lines) *lines = builder.takeLines();
    return rows;
}

}  // namespace readers
