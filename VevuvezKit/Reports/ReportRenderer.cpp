/*
 * Builds the text of a finished Report in two forms, a web page and CSV, by appending to one
 * string from top to bottom. Neither form filters, sorts or counts rows: they show the rows the
 * report holds, so for a paged report the caller must pass the right slice with matching paging
 * numbers. The page gets its text through one escaping helper, and CSV gets its cells through
 * csvCell. Both must stay the only way in for report text, as titles, groups and cells can hold
 * any characters.
 */
#include "VevuvezKit/Reports/ReportRenderer.hpp"

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Printing/PrintScript.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"

namespace vevuvez::ReportRenderer {

namespace {

// Placed inside the page, so that it needs no separate style file. The table-header-group rule
// lets a browser repeat the headings on each printed sheet, and break-inside keeps a row from
// being split between two. The class "bar" serves both the save buttons and the page links, so the
// one print rule hides both.
constexpr std::string_view styleSheet =
    "@page { margin: 14mm; }\n"
    "body { font-family: -apple-system, \"Segoe UI\", Helvetica, Arial, sans-serif; color: #111; font-size: 10.5pt; "
    "}\n"
    "header { display: flex; align-items: center; gap: 14px; border-bottom: 2px solid #111; padding-bottom: 8px; "
    "margin-bottom: 12px; }\n"
    ".logo { max-height: 18mm; max-width: 30mm; }\n"
    ".school { font-size: 11pt; font-weight: 600; color: #444; }\n"
    "h1 { font-size: 20pt; margin: 0 0 2px; }\n"
    // A title of one long word (German's "Bestandsausgewogenheit") breaks rather than widening a phone's page.
    ".school, h1 { overflow-wrap: anywhere; }\n"
    ".muted { color: #555; font-size: 9.5pt; }\n"
    "table { width: 100%; border-collapse: collapse; }\n"
    "th { text-align: left; font-size: 9pt; text-transform: uppercase; letter-spacing: .03em; border-bottom: 1px "
    "solid #111; padding: 4px 6px; }\n"
    "td { padding: 4px 6px; border-bottom: 1px solid #ddd; vertical-align: top; }\n"
    "tr { break-inside: avoid; } thead { display: table-header-group; }\n"
    ".summary { margin-top: 10px; font-weight: 600; }\n"
    ".bar { display: flex; flex-wrap: wrap; gap: 10px; align-items: center; margin-bottom: 12px; }\n"
    // On a narrow screen a wide table scrolls in its own region rather than the whole page; the
    // region takes the focus, so the keys scroll it too.
    ".rows { overflow-x: auto; }\n"
    ".bar a, .bar button { font: inherit; padding: 5px 12px; border: 1px solid #888; border-radius: 6px; background: "
    "#f5f5f5; color: #111; text-decoration: none; cursor: pointer; }\n"
    "@media print { .bar { display: none; } .rows { overflow: visible; } }\n";

// Text must pass through here before it joins the markup; otherwise a book title with an angle
// bracket in it could be read as a tag.
std::string esc(std::string_view s) { return escapePageText(s); }

}  // namespace

// csvLink and paging act separately: paging alone gives the page links under the table but no save
// bar, and its printLink is used only when csvLink is given too.
std::string html(const Report& report, std::string_view schoolName, const std::optional<Bytes>& logo, bool autoPrint,
                 const std::optional<std::string>& csvLink, const std::optional<ReportPaging>& paging) {
    // The language and the one main region let a screen reader read the page as the staff pages.
    std::string language = VevuvezLocalisation::languageCode();
    std::string out = "<!doctype html><html lang=\"" + esc(language) +
                      "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                      "content=\"width=device-width, initial-scale=1\"><title>" +
                      esc(report.title) + "</title>\n<style>\n" + std::string(styleSheet) +
                      "</style></head><body>\n<main>\n";
    // A paged report holds only some of the rows, so printing this page would lose the others; the
    // PDF choice is then a link to the whole report. Without paging the button prints the page
    // itself.
    if (csvLink)
        out +=
            "<div class=bar><a href=\"" + esc(*csvLink) + "\">" + esc(tr("Save as CSV…")) + "</a>" +
            (paging ? "<a href=\"" + esc(paging->printLink) + "\" target=\"_blank\">" + esc(tr("Save as PDF…")) + "</a>"
                    : "<button onclick=\"" + std::string(printButtonAction) + "\">" + esc(tr("Save as PDF…")) +
                          "</button>") +
            "<span class=muted>" + esc(tr("In the print window, choose “Save as PDF” as the destination.")) +
            "</span></div>";
    out += "<header>";
    // A picture that imageDataURL doesn't accept is left out and the header is built without it,
    // so a bad logo doesn't stop the report.
    if (logo)
        if (auto url = imageDataURL(*logo)) out += "<img class=logo src=\"" + *url + "\">";
    out += "<div><div class=school>" + esc(schoolName) + "</div><h1>" + esc(report.title) + "</h1>";
    if (!report.subtitle.empty()) out += "<div class=muted>" + esc(report.subtitle) + "</div>";
    out += "<div class=muted>" + esc(tr("Printed %@", {AppFormat::dateTimeText(report.generatedAt)})) +
           "</div></div></header>\n<div class=rows tabindex=0><table><thead><tr>";
    for (const auto& heading : report.columns) out += "<th>" + esc(heading) + "</th>";
    out += "</tr></thead><tbody>";
    for (const auto& row : report.rows) {
        out += "<tr>";
        for (const auto& cell : row) out += "<td>" + esc(cell) + "</td>";
        out += "</tr>";
    }
    // One cell stretches across the table in place of the rows. A report without columns still
    // gets a span of 1, since 0 is not a valid colspan.
    if (report.rows.empty())
        out += "<tr><td colspan=" + std::to_string(report.columns.empty() ? 1 : report.columns.size()) +
               " class=muted>" + esc(tr("Nothing to show.")) + "</td></tr>";
    out += "</tbody></table></div>\n";
    // first counts from 0 and readers count from 1: with first 50, 25 rows here and a total of
    // 120, the text is "Rows 51 to 75 of 120".
    if (paging) {
        out += "<nav class=bar aria-label=\"" + esc(tr("Pages")) + "\"><span>" +
               esc(tr("Rows %@ to %@ of %@", {int64_t(paging->first + 1), int64_t(paging->first + report.rows.size()),
                                              int64_t(paging->total)})) +
               "</span>";
        if (!paging->previousLink.empty())
            out += "<a href=\"" + esc(paging->previousLink) + "\">" + esc(tr("Previous")) + "</a>";
        if (!paging->nextLink.empty()) out += "<a href=\"" + esc(paging->nextLink) + "\">" + esc(tr("Next")) + "</a>";
        out += "</nav>\n";
    }
    out += "<p class=summary>" + esc(report.summary) + "</p>\n</main>";
    if (autoPrint) out += printOnLoadElement(documentPrintDelay);
    out += "</body></html>";
    return out;
}

// The apostrophe goes on before the quoting, so that it ends up inside the quotes: =A1,B1 becomes
// "'=A1,B1". A cell such as -5 reads as a number and is left alone, while -5 days gets the
// apostrophe.
std::string csvCell(std::string_view cell) {
    std::string out(cell);
    // A tab or carriage return in front is the same attack by another road: spreadsheets drop
    // them and read what follows as a formula.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos &&
        !text::realNumber(cell))
        out = "'" + out;
    // A cell with none of these characters goes out bare. Otherwise it is wrapped in double quotes
    // and each quote inside is doubled, so 5" disc becomes "5"" disc", and a line break inside the
    // quotes doesn't end the row.
    if (out.find_first_of(",\"\n\r") == std::string::npos) return out;
    std::string quoted = "\"";
    for (char c : out) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv(const Report& report) {
    std::string out;
    // Rows are written as long as they are, without comparing them with the headings, so a kind
    // must fill each row to the same width. With no rows, the heading line is the whole result.
    auto line = [&](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + csvCell(cells[i]);
        out += "\n";
    };
    line(report.columns);
    for (const auto& row : report.rows) line(row);
    return out;
}

}  // namespace vevuvez::ReportRenderer
