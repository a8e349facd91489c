/*
 * Builds one printable HTML document from a list of reading summaries, with one sheet-sized
 * section for each pupil. page settles what the sheets share (colour, logo, trimmed note, style
 * sheet) and calls onePage for each summary in the order given. The style sheet, not the markup,
 * decides where sheets break, so the class names in onePage and the rules in styleSheet have to
 * change together. Nothing is kept between calls.
 */
#include "VevuvezKit/Mail/ReadingSummaryRenderer.hpp"

#include <charconv>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Printing/PrintScript.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez::ReadingSummaryRenderer {

namespace {

std::string esc(std::string_view text) { return escapePageText(text); }
// Translates first and escapes the result, as the lookup needs the plain key. Pupil and book data
// goes through esc alone.
std::string T(const char* text) { return esc(tr(text)); }

// Takes the paper size in millimetres and a colour that is already normalised, since it is written
// into the rules as it stands.
std::string styleSheet(double width, double height, const std::string& c) {
    // The page box is half a millimetre shorter than the paper, 296.5 for a sheet of 297, which
    // leaves room for rounding so that a box does not spill over and bring out an extra sheet.
    const std::string w = millimetres(width), h = millimetres(height), inner = millimetres(height - 0.5);
    const std::string lines[] = {
        "@page { size: " + w + "mm " + h + "mm; margin: 0; }",
        "* { box-sizing: border-box; }",
        "body { margin: 0; font-family: -apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif; color: #1c1c1e; "
        "font-size: 11pt; }",
        ".page { width: " + w + "mm; height: " + inner +
            "mm; padding: 16mm 18mm; page-break-after: always; break-after: page; position: relative; overflow: "
            "hidden; }",
        ".page:last-of-type { page-break-after: auto; break-after: auto; }",
        "header { display: flex; align-items: center; gap: 14px; border-bottom: 3px solid " + c +
            "; padding-bottom: 8px; margin-bottom: 14px; }",
        ".logo { max-height: 18mm; max-width: 30mm; }",
        ".school { font-size: 11pt; font-weight: 600; color: #555; }",
        // One heading for the document, each pupil's name a heading of their page and its parts
        // headings under that.
        "h1 { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); }",
        ".title { font-size: 22pt; font-weight: 700; margin: 0; color: " + c + "; }",
        "h3 { font-size: 11pt; text-transform: uppercase; letter-spacing: .04em; color: " + c +
            "; margin: 16px 0 4px; }",
        ".who .name { display: inline; margin: 0; font-size: 16pt; font-weight: 700; }",
        ".muted { color: #666; font-size: 10pt; }",
        ".stats { display: flex; gap: 12px; margin: 14px 0; }",
        ".stats div { flex: 1; background: #f4f1f8; border-radius: 10px; padding: 10px 12px; text-align: center; }",
        ".stats b { display: block; font-size: 24pt; color: " + c + "; }",
        ".stats span { font-size: 9.5pt; color: #555; }",
        ".message { font-size: 11.5pt; line-height: 1.45; }",
        "ul { margin: 4px 0; padding-left: 18px; } li { margin: 2px 0; }",
        ".chip { display: inline-block; background: #f4f1f8; border-radius: 12px; padding: 2px 10px; margin: 2px 2px "
        "0 0; }",
        ".note { margin-top: 16px; padding: 10px 12px; border-left: 3px solid " + c + "; background: #faf9fc; }",
        "footer { position: absolute; left: 18mm; right: 18mm; bottom: 12mm; font-size: 9.5pt; color: #666; "
        "border-top: 1px solid #ddd; padding-top: 6px; }",
    };
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The label is the count's own form ("1 book finished", "21 книга прочитана").
std::string figure(int64_t number, const std::string& label) {
    return "<div><b>" + std::to_string(number) + "</b><span>" + esc(label) + "</span></div>";
}

// Expects logoTag as finished markup, empty for no logo, and the note already trimmed; page sees
// to both. Other text is escaped as it is added. The footer comes last in the section but is
// placed by the style sheet, measured from the bottom of the page box.
std::string onePage(const ReadingSummary& s, const std::string& schoolName, const std::string& logoTag,
                    const std::string& note) {
    std::string p = "<section class=page><header>" + logoTag + "<div><div class=school>" + esc(schoolName) +
                    "</div><div class=title>" + T("Reading summary") + "</div></div></header>";
    p += "<div class=who><h2 class=name>" + esc(s.studentName) + "</h2>";
    if (!s.group.empty()) p += " <span class=muted>· " + esc(s.group) + "</span>";
    p += "<div class=muted>" + esc(s.periodLabel) + "</div></div>";
    const auto finished = int64_t(s.finished.size());
    // The finished count is printed even when it is 0, while pages and weeks need at least 1, so
    // the row holds between one and three figures.
    p += "<div class=stats>" +
         figure(finished, VevuvezLocalisation::plural(finished, "book finished", "books finished"));
    if (s.pagesRead >= 1) p += figure(s.pagesRead, VevuvezLocalisation::plural(s.pagesRead, "page read", "pages read"));
    if (s.streakWeeks >= 1)
        p += figure(s.streakWeeks, VevuvezLocalisation::plural(s.streakWeeks, "week in a row", "weeks in a row"));
    p += "</div><p class=message>" + esc(s.message) + "</p>";
    if (!s.finished.empty()) {
        p += "<h3>" + T("Books finished") + "</h3><ul>";
        for (const auto& b : s.finished) {
            p += "<li>" + esc(b.title);
            if (!b.authors.empty()) p += " <span class=muted>— " + esc(b.authors) + "</span>";
            // Compares an optional with a value, which is false for a book without a rating.
            if (b.rating == BookRating::loved) p += " \U0001F600";
            p += "</li>";
        }
        p += "</ul>";
    }
    if (!s.readingNow.empty()) {
        p += "<h3>" + T("Reading now") + "</h3><ul>";
        for (const auto& b : s.readingNow) p += "<li>" + esc(b.title) + "</li>";
        p += "</ul>";
    }
    if (!s.genres.empty()) {
        p += "<h3>" + T("Kinds of book explored") + "</h3><p>";
        // The index serves to put a space between chips and none before the first.
        for (size_t i = 0; i < s.genres.size(); ++i)
            p += (i ? " " : "") + std::string("<span class=chip>") + esc(s.genres[i]) + "</span>";
        p += "</p>";
    }
    if (!s.tryNext.empty()) {
        p += "<h3>" + T("Books to try next") + "</h3><ul>";
        for (const auto& title : s.tryNext) p += "<li>" + esc(title) + "</li>";
        p += "</ul>";
    }
    if (!note.empty()) p += "<div class=note>" + esc(note) + "</div>";
    p += "<footer>" + esc(ReminderText::librarySignOff(schoolName)) + "</footer></section>";
    return p;
}

}  // namespace

// Writes a number for CSS with a point whatever the locale, as to_chars ignores it, and in the
// shortest form that reads back to the same value: 296.5 gives "296.5" and 210 gives "210.0".
std::string millimetres(double value) {
    char text[64];
    // The shortest form of a double takes far fewer than 64 characters, so the error code is not
    // looked at.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string out(text, end);
    // The "n" catches inf and nan and the "e" an exponent, such as 1e+30, where a trailing ".0"
    // would spoil the text.
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

std::string page(const std::vector<ReadingSummary>& summaries, const std::string& schoolName,
                 const std::optional<Bytes>& logo, const std::string& colour, const std::string& note,
                 double paperWidthMM, double paperHeightMM, bool autoPrint) {
    // An unusable colour comes back empty and is replaced here, before the style sheet is built
    // from it.
    std::string c = LibrarySettings::normalisedColour(colour);
    if (c.empty()) c = "#6b3fa0";
    std::string logoTag;
    // The picture is embedded as a data URL, so the document needs no file beside it. If no URL
    // can be made, the tag stays empty and the header shows the school name alone. The tag is made
    // once but copied into each section: 30 pupils mean 30 copies.
    if (logo)
        if (auto url = imageDataURL(*logo)) logoTag = "<img class=logo src=\"" + *url + "\">";
    const std::string trimmedNote = text::trimmed(note);

    std::string out = "<!doctype html><html lang=\"" + escapePageText(VevuvezLocalisation::languageCode()) +
                      "\"><head><meta charset=\"utf-8\"><title>" + T("Reading summary") + "</title>\n<style>\n" +
                      styleSheet(paperWidthMM, paperHeightMM, c) + "</style></head><body><main><h1>" +
                      T("Reading summary") + "</h1>";
    // The sections are siblings inside main, which lets the last-of-type rule find the final one
    // and drop its page break, so no blank sheet follows.
    for (const auto& summary : summaries) out += onePage(summary, schoolName, logoTag, trimmedNote);
    // An empty list still gives one sheet with a short notice instead of a blank document.
    if (summaries.empty()) out += "<section class=page><p class=muted>" + T("Nothing to show.") + "</p></section>";
    out += "</main>";
    // Added after main, so it is not part of a pupil's section.
    if (autoPrint) out += printOnLoadElement(documentPrintDelay);
    return out + "</body></html>";
}

}  // namespace vevuvez::ReadingSummaryRenderer
