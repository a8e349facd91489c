/*
 * Turns book labels and student cards into one HTML document whose pages match the chosen sheet's
 * size. labelsHTML and cardsHTML work alike: they build the markup of each cell, choose the style
 * rules that suit the sheet, and hand both to page, which places the cells by absolute position.
 * The cell builders know nothing of positions, and page treats cells as finished markup, so text
 * has to be escaped while a cell is built. Nothing is kept between calls except one compiled
 * pattern for colours.
 */
#include "VevuvezKit/Printing/LabelRenderer.hpp"

#include <charconv>
#include <cstdio>
#include <regex>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/Code128.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Printing/PrintScript.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"

namespace vevuvez {

BookLabel::BookLabel(const Book& book)
    : barcode(book.barcode), title(book.title), author(book.authors), shelfMark(book.dewey) {}

// The photo is moved in, not copied. The class line is filled in the body because it joins two
// fields that may each be empty.
StudentCard::StudentCard(const Student& student, std::optional<Bytes> photo)
    : name(student.fullName()), admissionNumber(student.admissionNumber), photo(std::move(photo)) {
    studentClass = student.yearGroup;
    // The dot goes in only between two parts: "Year 7" and "7R" give "Year 7 · 7R", while a
    // student with no year group gets just "7R".
    if (!student.form.empty()) studentClass += (studentClass.empty() ? "" : " \u00b7 ") + student.form;
}

namespace LabelRenderer {

namespace {

constexpr const char* defaultColour = "#6b3fa0";
constexpr const char* bodyFont = "-apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif";
constexpr const char* monoFont = "ui-monospace, Menlo, Consolas, monospace";

// Writes a length with two decimals and its unit, so 38.1 becomes "38.10mm".
std::string mm(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fmm", value);
    return buffer;
}

// When the text yields no barcode the result is empty, so the cell keeps its layout and still
// prints the number as plain text.
std::string barcodeSVG(const std::string& text) { return Code128::svg(text, 10).value_or(""); }

std::string commonCSS(const LabelSheet& sheet, bool outlines) {
    std::string w = mm(sheet.pageWidth), h = mm(sheet.pageHeight);
    // The zero page margin makes positions count from the paper's edge, as the sheet's own margins
    // do. Border-box sizing keeps the optional outline inside the label's width and height, so
    // turning it on moves nothing. The last page drops its page break, which would otherwise feed
    // an empty sheet.
    return "@page { size: " + w + " " + h +
           "; margin: 0; }\n"
           "* { box-sizing: border-box; }\n"
           "html, body { margin: 0; padding: 0; background: #fff; color: #000; font-family: " +
           bodyFont +
           "; }\n"
           ".page { position: relative; width: " +
           w + "; height: " + h +
           "; overflow: hidden; break-after: page; }\n"
           ".page:last-child { break-after: auto; }\n"
           ".cell { position: absolute; overflow: hidden;" +
           (outlines ? " border: 0.2mm solid #999;" : "") +
           " }\n"
           "@media screen { body { background: #ddd; } .page { background: #fff; margin: 10px auto; "
           "box-shadow: 0 1px 6px rgba(0,0,0,.3); } }\n";
}

// Small labels get one title line and others two: at a line height of 1.1, the limits 1.1em and
// 2.2em cut the title off after a whole line.
std::string labelCSS(bool small) {
    return std::string(
               ".cell { padding: 1.6mm 2mm; display: flex; flex-direction: column; gap: 0.6mm; }\n"
               ".school { font-size: 5.5pt; color: #444; text-transform: uppercase; letter-spacing: .04em; "
               "white-space: nowrap; overflow: hidden; }\n"
               ".title { font-size: ") +
           (small ? "6.5pt" : "8pt") +
           "; font-weight: 700; line-height: 1.1; max-height: " + (small ? "1.1em" : "2.2em") +
           "; overflow: hidden; }\n"
           ".sub { font-size: 6.5pt; color: #333; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }\n"
           ".code { min-height: 6mm; }\n"
           ".code svg { width: 100%; height: 100%; display: block; }\n"
           ".foot { display: flex; justify-content: space-between; align-items: baseline; font-size: 6.5pt; "
           "font-family: " +
           monoFont +
           "; }\n"
           ".foot b { font-family: " +
           bodyFont + "; font-size: " + (small ? "8pt" : "11pt") + "; }\n";
}

// The colour goes into the style rules as it stands, so the caller must pass a checked one, as
// cardsHTML does.
std::string cardCSS(const LabelSheet& sheet, const std::string& colour) {
    bool narrow = sheet.isNarrow(), isShort = sheet.isShort();
    // Shortness is tested first because a sheet can be both short and narrow: 62 × 46 mm cards get
    // the 13 mm photo, 62 × 52 mm cards the 15 mm one and 85.6 × 54 mm cards the 19 mm one.
    std::string photoSize = isShort  ? "width: 13mm; height: 16mm;"
                            : narrow ? "width: 15mm; height: 19mm;"
                                     : "width: 19mm; height: 23mm;";
    // The band asks for exact colour printing because browsers may leave out backgrounds on paper,
    // and white text would then vanish.
    return ".cell { display: flex; flex-direction: column; border-radius: 3mm; }\n"
           ".band { background: " +
           colour + "; color: " + textColour(colour) +
           "; display: flex; align-items: center; gap: 2.5mm; padding: " + (narrow ? "2mm 3mm" : "2mm 4mm") +
           "; min-height: " + (isShort ? "9mm" : "11mm") +
           "; font-weight: 700; font-size: " + (narrow ? "8.5pt" : "10pt") +
           "; -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
           ".band img { max-height: 9mm; max-width: 14mm; }\n"
           ".who { padding: " +
           (narrow ? "2mm 3mm 0" : "2mm 4mm 0") +
           "; flex: 1; display: flex; gap: 3mm; justify-content: space-between; align-items: flex-start; "
           "min-height: 0; }\n"
           ".text { flex: 1; min-width: 0; }\n"
           ".photo { " +
           photoSize +
           " object-fit: cover; border-radius: 1.5mm; border: 0.2mm solid #bbb; flex: none; }\n"
           ".name { font-size: " +
           (narrow ? "12pt" : "15pt") +
           "; font-weight: 700; line-height: 1.1; }\n"
           ".class { font-size: " +
           (narrow ? "9pt" : "10pt") +
           "; color: #444; margin-top: 1mm; }\n"
           ".code { padding: 0 3mm; height: " +
           (isShort ? "10mm" : "13mm") +
           "; }\n"
           ".code svg { width: 100%; height: 100%; display: block; }\n"
           ".num { text-align: center; font-family: " +
           monoFont + "; font-size: " + (isShort ? "7pt" : "8pt") + "; padding-bottom: " + (isShort ? "1mm" : "2mm") +
           "; }\n";
}

}  // namespace

// Drops the first character, reads the rest as one hexadecimal number and weighs its red, green
// and blue bytes by how bright each looks. "#6b3fa0" comes to about 0.31 and gets white text;
// "#ffd700" comes to about 0.82 and gets black.
std::string textColour(const std::string& colour) {
    std::string_view hex = colour;
    if (!hex.empty()) hex.remove_prefix(1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    // Comparing the end pointer rejects text that only starts as a number, such as "#12zz"; a
    // number too long for 64 bits arrives here as an error.
    if (hex.empty() || error != std::errc() || end != hex.data() + hex.size()) return "#fff";
    double r = static_cast<double>((value >> 16) & 0xff), g = static_cast<double>((value >> 8) & 0xff),
           b = static_cast<double>(value & 0xff);
    double luminance = 0.2126 * r / 255 + 0.7152 * g / 255 + 0.0722 * b / 255;
    return luminance > 0.6 ? "#000" : "#fff";
}

std::string labelCell(const BookLabel& label, bool small, const std::string& schoolName) {
    std::string out;
    // Small labels leave out the school and the author, so that the barcode keeps enough height.
    if (!small && !schoolName.empty()) out += "<div class=school>" + escapePageText(schoolName) + "</div>";
    out += "<div class=title>" + escapePageText(label.title) + "</div>";
    if (!small && !label.author.empty()) out += "<div class=sub>" + escapePageText(label.author) + "</div>";
    // The code area grows into whatever height the text lines leave free.
    out += "<div class=code style=\"flex:1\">" + barcodeSVG(label.barcode) + "</div>";
    out += "<div class=foot><span>" + escapePageText(label.barcode) + "</span>";
    if (!label.shelfMark.empty()) out += "<b>" + escapePageText(label.shelfMark) + "</b>";
    out += "</div>";
    return out;
}

// The logo tag is inserted as ready markup, unlike the name, class and number, which are escaped
// here.
std::string cardCell(const StudentCard& card, const std::string& logoTag, const std::string& schoolName,
                     bool showClass) {
    std::string out = "<div class=band>" + logoTag + "<span>" +
                      (schoolName.empty() ? escapePageText(tr("Library card")) : escapePageText(schoolName)) +
                      "</span></div>";
    out += "<div class=who><div class=text><div class=name>" + escapePageText(card.name) + "</div>";
    if (showClass && !card.studentClass.empty())
        out += "<div class=class>" + escapePageText(card.studentClass) + "</div>";
    // Closes only the text column, so that the photo becomes its neighbour in the same row.
    out += "</div>";
    if (card.photo)
        if (auto url = imageDataURL(*card.photo)) out += "<img class=photo alt=\"\" src=\"" + *url + "\">";
    out += "</div>";
    out += "<div class=code>" + barcodeSVG(card.admissionNumber) + "</div>";
    out += "<div class=num>" + escapePageText(card.admissionNumber) + "</div>";
    return out;
}

// Numbers the places across all pages, with the skipped ones first. With 3 skipped on a sheet of 3
// columns, the first cell has place 3, hence column 0 and row 1. A skip larger than a page gives
// whole blank pages first.
std::string page(const std::vector<std::string>& cells, const LabelSheet& sheet, int64_t skip, bool outlines,
                 bool autoPrint, const std::string& title, const std::string& css) {
    int64_t perPage = sheet.columns * sheet.rows;
    if (perPage < 2) perPage = 1;
    // A negative skip counts as none, which also keeps the index into the cells from running past
    // their end.
    int64_t blanks = std::max<int64_t>(skip, 0);
    int64_t total = blanks + static_cast<int64_t>(cells.size());
    if (total == 0) total = 1;  // always at least one page

    std::string body;
    for (int64_t start = 0; start < total; start += perPage) {
        body += "<section class=page>";
        for (int64_t at = start; at < std::min(total, start + perPage); ++at) {
            // Blank places need no markup, since every cell carries its own position and none
            // depends on a neighbour.
            if (at < blanks || at - blanks >= static_cast<int64_t>(cells.size())) continue;
            int64_t i = at - start;
            int64_t column = i % sheet.columns, row = i / sheet.columns;
            body += "<div class=cell style=\"left:" + mm(sheet.left(column)) + ";top:" + mm(sheet.top(row)) +
                    ";width:" + mm(sheet.labelWidth) + ";height:" + mm(sheet.labelHeight) + "\">" +
                    cells[static_cast<size_t>(at - blanks)] + "</div>";
        }
        body += "</section>";
    }
    // The title is escaped too: a translation is text, not markup.
    // The sheet's heading is for screen readers alone: nothing but the labels is printed.
    return "<!doctype html><html lang=\"" + escapePageText(VevuvezLocalisation::languageCode()) +
           "\"><head><meta charset=\"utf-8\"><title>" + escapePageText(title) + "</title><style>" +
           commonCSS(sheet, outlines) + css +
           "\nh1.unseen { position: absolute; width: 1px; height: 1px; margin: -1px; overflow: hidden; clip: "
           "rect(0 0 0 0); white-space: nowrap; }</style></head><body><main><h1 class=unseen>" +
           escapePageText(title) + "</h1>" + body + "</main>" + (autoPrint ? printOnLoadElement(sheetPrintDelay) : "") +
           "</body></html>";
}

std::string labelsHTML(const std::vector<BookLabel>& labels, const LabelSheet& sheet, const std::string& schoolName,
                       int64_t skip, bool outlines, bool autoPrint) {
    // Of the book sheets, only the one with labels 21.2 mm high falls under this limit; the 25 mm
    // label keeps the full layout.
    bool small = sheet.labelHeight < 24;
    std::vector<std::string> cells;
    cells.reserve(labels.size());
    for (const auto& label : labels) cells.push_back(labelCell(label, small, schoolName));
    return page(cells, sheet, skip, outlines, autoPrint, tr("Book labels"), labelCSS(small));
}

std::string cardsHTML(const std::vector<StudentCard>& cards, const LabelSheet& sheet, const std::string& schoolName,
                      const std::optional<Bytes>& logo, int64_t skip, const std::string& colour, bool outlines,
                      bool showClass, bool autoPrint) {
    // The logo is encoded once and the same tag is repeated on each card.
    std::string logoTag;
    if (logo)
        if (auto url = imageDataURL(*logo)) logoTag = "<img alt=\"\" src=\"" + *url + "\">";
    static const std::regex hexColour("^#[0-9a-fA-F]{6}$");
    // Only a hash and exactly six hexadecimal digits pass; "red" or "#fff" falls back to the
    // default colour. This check is what lets cardCSS insert the value unescaped.
    std::string band = std::regex_match(colour, hexColour) ? colour : defaultColour;
    std::vector<std::string> cells;
    cells.reserve(cards.size());
    for (const auto& card : cards) cells.push_back(cardCell(card, logoTag, schoolName, showClass));
    return page(cells, sheet, skip, outlines, autoPrint, tr("Student cards"), cardCSS(sheet, band));
}

}  // namespace LabelRenderer

}  // namespace vevuvez
