/*
 * Renders one receipt in two forms: an HTML document for a slip or a full page, and plain text for
 * a fixed number of columns. Both walk the receipt in the same order, from school and student
 * through loans, reservations and fines to the footer, and leave out sections that have nothing to
 * show. The plain form relies on wrap, which measures lines in characters as a reader sees them,
 * not in bytes. A change to what a receipt shows usually has to be made in both html and text.
 */
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Printing/PrintScript.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

namespace vevuvez {

std::string mediumDateText(Date date) { return AppFormat::dateText(date); }

namespace ReceiptRenderer {

namespace {

std::string esc(std::string_view s) { return escapePageText(s); }

// The text cut into user-perceived characters.
std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    // ICU works on UTF-16, so the boundaries below are positions in this converted string and not
    // in the UTF-8 input.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator each byte counts as one character, which matches the real count for
    // plain ASCII. The return must come before the iterator is used.
    if (U_FAILURE(status)) {
        for (char c : s) out.emplace_back(1, c);
        return out;
    }
    it->setText(u);
    // Each pair of neighbouring boundaries encloses one character, so a letter and its combining
    // accent stay together. Empty text has no second boundary and gives no pieces.
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
         start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

// Takes the pieces from the first index up to, but not including, the second.
std::string joined(const std::vector<std::string>& pieces, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) out += pieces[i];
    return out;
}

// The two wordings are translation keys, passed in so that the HTML and the plain text can phrase
// the status differently. The end date is added only to a reservation that is ready.
std::string holdStatus(const Receipt::Held& h, std::string_view ready, std::string_view waiting) {
    if (!h.ready) return tr(waiting);
    std::string s = tr(ready);
    if (h.holdEnds) s += tr(" until %@", {mediumDateText(*h.holdEnds)});
    return s;
}

// CSS lengths for one paper format, filled by position in html.
struct Size {
    const char *margin, *width, *body, *heading, *subheading, *logo;
};

}  // namespace

// Fills each line with as many words as fit and cuts words longer than a line. At width 5, "ab
// abcdefgh ij" gives "ab", "abcde", "fgh" and "ij": the last two would need 3 + 1 + 2 = 6 places
// together. Only spaces separate words, so a caller must split at line breaks first.
std::vector<std::string> wrap(std::string_view text, int64_t width) {
    // A width of at least 1 is needed, since the loop that cuts long words would not advance with
    // 0.
    const size_t w = size_t(std::max<int64_t>(width, 1));
    std::vector<std::string> lines;
    std::string current;
    size_t currentLength = 0;
    bool emitted = false;
    auto emit = [&](std::string line) {
        lines.push_back(std::move(line));
        emitted = true;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        std::string_view word = text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        // Runs of spaces, and spaces at the start, produce empty words; skipping them leaves
        // single spaces between words.
        if (word.empty()) continue;
        auto chars = characters(word);
        size_t start = 0;
        if (chars.size() > w) {
            // A word that must be cut starts on a fresh line, so the line begun before it is
            // finished first.
            if (!current.empty()) {
                emit(current);
                current.clear();
                currentLength = 0;
            }
            // Stops while one full line or less remains, so the rest is never empty: ten
            // characters at width 5 give one line here and leave five to go on with.
            while (chars.size() - start > w) {
                emit(joined(chars, start, start + w));
                start += w;
            }
        }
        std::string rest = joined(chars, start, chars.size());
        size_t restLength = chars.size() - start;
        if (current.empty()) {
            current = rest;
            currentLength = restLength;
        } else if (currentLength + 1 + restLength > w) {
            emit(current);
            current = rest;
            currentLength = restLength;
        } else {
            current += " " + rest;
            currentLength += 1 + restLength;
        }
    }
    // Text without any word still gives one empty line, which text relies on to keep blank lines
    // in the footer.
    if (!current.empty() || !emitted) lines.push_back(current);
    return lines;
}

// Translated wording is escaped just like the receipt's own fields, since either may hold
// characters that mean something in HTML.
std::string html(const Receipt& r, ReceiptSize size, const std::optional<Bytes>& logo, bool autoPrint) {
    // The slip is laid out 72 mm wide with small type, the page 170 mm wide with larger type; the
    // rest of the document is the same for both.
    static constexpr Size slip{"4mm", "72mm", "11pt", "14pt", "11pt", "18mm"};
    static constexpr Size page{"18mm", "170mm", "12pt", "20pt", "13pt", "28mm"};
    const Size& z = size == ReceiptSize::slip ? slip : page;
    const std::string heading = esc(tr("Library receipt"));
    std::string out = "<!doctype html><html lang=\"" + esc(VevuvezLocalisation::languageCode()) +
                      "\"><head><meta charset=\"utf-8\"><title>" + heading +
                      "</title>\n<style>\n@page { margin: " + z.margin +
                      "; }\nbody { font-family: -apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif; color: "
                      "#000; margin: 0 auto; max-width: " +
                      z.width + "; font-size: " + z.body + "; }\nh1 { font-size: " + z.heading +
                      "; margin: 6px 0 0; text-align: center; }\nh2, h1.receipt { font-size: " + z.subheading +
                      "; margin: 2px 0 8px; text-align: center; font-weight: 500; }\nh3 { font-size: 1em; margin: 6px "
                      "0; }\n.logo { display: block; margin: 0 auto 4px; max-height: " +
                      z.logo + "; max-width: 60%; }\n";
    out +=
        "hr { border: 0; border-top: 1px dashed #000; margin: 8px 0; }\n"
        "table { width: 100%; border-collapse: collapse; }\n"
        "th { text-align: left; font-size: 0.85em; border-bottom: 1px solid #000; padding: 2px 0; }\n"
        "td { padding: 3px 0; vertical-align: top; }\n"
        ".due { text-align: right; white-space: nowrap; }\n"
        ".late td { font-weight: bold; }\n"
        "ul { margin: 0; padding-left: 1.2em; }\n"
        ".muted { color: #444; } .fine { font-weight: bold; } .footer { text-align: center; }\n"
        ".who { margin: 0; }\n"
        "</style></head><body><main>\n";
    if (logo)
        if (auto url = imageDataURL(*logo)) out += "<img class=logo alt=\"\" src=\"" + *url + "\">\n";
    // The page's main heading is the school's name, else the receipt's own.
    if (!r.schoolName.empty()) {
        out += "<h1>" + esc(r.schoolName) + "</h1>\n<h2>" + heading + "</h2>\n";
    } else {
        out += "<h1 class=receipt>" + heading + "</h1>\n";
    }
    out += "<p class=who><b>" + esc(r.studentName) + "</b>";
    if (!r.studentClass.empty()) out += " · " + esc(r.studentClass);
    out += "<br><span class=muted>" + esc(AppFormat::dateTimeText(r.printedAt)) + "</span></p>\n<hr>\n";
    if (r.loans.empty()) {
        out += "<p class=muted>" + esc(tr("No books out.")) + "</p>\n";
    } else {
        out += "<table><tr><th>" + esc(tr("Book")) + "</th><th>" + esc(tr("Return by")) + "</th></tr>\n";
        bool anyNew = false;
        for (const auto& line : r.loans) {
            // Remembers whether any star was printed, so that its explanation appears under the
            // table only when needed.
            anyNew = anyNew || line.isNew;
            out += line.overdue ? "<tr class=\"late\"><td>" : "<tr class=\"\"><td>";
            if (line.isNew) out += "★ ";
            out += esc(line.title) + "</td><td class=due>" + esc(mediumDateText(line.dueAt));
            if (line.overdue) out += "<br>" + esc(tr("OVERDUE"));
            out += "</td></tr>\n";
        }
        out += "</table>\n";
        if (anyNew) out += "<p class=muted>★ " + esc(tr("borrowed today")) + "</p>\n";
    }
    if (!r.reservations.empty()) {
        out += "<hr><h3>" + esc(tr("Reserved")) + "</h3>\n<ul>\n";
        for (const auto& h : r.reservations)
            out += "<li>" + esc(h.title) + " — <span class=muted>" + esc(holdStatus(h, "ready to collect", "waiting")) +
                   "</span></li>\n";
        out += "</ul>\n";
    }
    // A balance of zero or below prints no line at all.
    if (r.fineBalance > 0)
        out += "<hr><p class=fine>" + esc(tr("Fines owed: %@", {Money::shown(r.fineBalance, r.currencySymbol)})) +
               "</p>\n";
    if (!r.footer.empty()) {
        // Escaping comes first; done afterwards, it would turn the added line breaks into visible
        // text. Going byte by byte is sound because in UTF-8 a newline byte is never part of a
        // longer character.
        std::string footer = esc(r.footer), withBreaks;
        for (char c : footer) withBreaks += c == '\n' ? std::string("<br>") : std::string(1, c);
        out += "<hr><p class=footer>" + withBreaks + "</p>\n";
    }
    out += "</main>";
    if (autoPrint) out += printOnLoadElement(documentPrintDelay);
    out += "</body></html>";
    return out;
}

std::string text(const Receipt& r, int64_t width) {
    // Narrower requests are raised to 24 columns, and the rules are drawn to the same width.
    const int64_t w = std::max<int64_t>(width, 24);
    std::vector<std::string> lines;
    const std::string rule(size_t(w), '-');
    // Centring pads on the left only and rounds down: at 32 columns, the 15 characters of "Library
    // receipt" get (32 - 15) / 2 = 8 spaces.
    auto wrapped = [&](std::string_view s, bool centred) {
        for (auto& line : wrap(s, w)) {
            if (centred) {
                auto length = int64_t(text::graphemeCount(line));
                line = std::string(size_t(std::max<int64_t>(0, (w - length) / 2)), ' ') + line;
            }
            lines.push_back(std::move(line));
        }
    };
    if (!r.schoolName.empty()) wrapped(r.schoolName, true);
    wrapped(tr("Library receipt"), true);
    lines.push_back(rule);
    wrapped(r.studentName, false);
    if (!r.studentClass.empty()) lines.push_back(r.studentClass);
    lines.push_back(AppFormat::dateTimeText(r.printedAt));
    lines.push_back(rule);
    if (r.loans.empty()) {
        lines.push_back(tr("No books out."));
    } else {
        lines.push_back(tr("Books out (%@) - return by:", {std::to_string(r.loans.size())}));
        bool anyNew = false;
        for (const auto& line : r.loans) {
            anyNew = anyNew || line.isNew;
            // The star joins the title before wrapping, so its two places count towards the width.
            wrapped((line.isNew ? "* " : "") + line.title, false);
            // Added without wrapping because wrap would drop the three leading spaces that set the
            // date under its title. The overdue form is a translation key of its own, so a
            // language can order the whole line its own way.
            lines.push_back(tr(line.overdue ? "   Due %@ (OVERDUE)" : "   Due %@", {mediumDateText(line.dueAt)}));
        }
        if (anyNew) lines.push_back(tr("* borrowed today"));
    }
    if (!r.reservations.empty()) {
        lines.push_back(rule);
        lines.push_back(tr("Reserved:"));
        for (const auto& h : r.reservations)
            wrapped(h.title + holdStatus(h, " - READY TO COLLECT", " - waiting"), false);
    }
    if (r.fineBalance > 0) {
        lines.push_back(rule);
        lines.push_back(tr("Fines owed: %@", {Money::shown(r.fineBalance, r.currencySymbol)}));
    }
    if (!r.footer.empty()) {
        lines.push_back(rule);
        size_t at = 0;
        // Splits the footer at its line breaks and wraps each part alone. "A", an empty line and
        // "B" stay three lines, and a break at the very end adds one blank line.
        for (;;) {
            size_t end = r.footer.find('\n', at);
            wrapped(std::string_view(r.footer).substr(at, end == std::string::npos ? std::string::npos : end - at),
                    false);
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    // Each line ends with a newline, the last one included.
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

}  // namespace ReceiptRenderer
}  // namespace vevuvez
