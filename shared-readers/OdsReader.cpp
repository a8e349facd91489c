/*
 * Turns the "content.xml" of an OpenDocument spreadsheet into named rows in a single pass of XML
 * events. Start events reset the state of a table, row or cell, text events fill the current cell,
 * and end events push the cell into its row, the row into its table and the table into the list.
 * Repeat counts are expanded on the way, cut to fixed limits and charged to a shared budget before
 * the copies are made. Hidden tables are filtered out only after the parse, since that choice
 * depends on all of them.
 */
#include "shared-readers/ExcelReader.hpp"

#include "shared-readers/WorkbookLimits.hpp"

#include <algorithm>
#include <set>

namespace readers {

namespace {

// A missing or unparsable count, zero, one and negative numbers all give 1, so callers can
// multiply by the result without checks; "3" gives 3.
std::size_t repeatCount(std::optional<std::string_view> text) {
    const auto value = text ? ExcelReader::integerValue(*text) : std::nullopt;
    return value && *value > 1 ? static_cast<std::size_t>(*value) : 1;
}

}  // namespace

std::vector<ExcelReader::NamedRows> ExcelReader::readODS(const ZipArchive& archive, SheetLines* lines) {
    if (!archive.entries().contains("content.xml")) {
        unreadable("no \"content.xml\" in the archive");
    }

    Budget budget;
    std::vector<OdsTable> tables;
    // Filled as styles are met, so a table is matched only against styles that stand before it in
    // the document.
    std::set<std::string, std::less<>> hiddenStyles;
    std::optional<std::string> currentStyle;
    int annotationDepth = 0;
    int tableDepth = 0;
    OdsTable table;
    Row row;
    // Only ever used through the row's bound, so it saturates there.
    std::size_t pendingEmpty = 0;
    std::size_t rowRepeat = 1;
    // The number the next row of the table starts at; repeated rows take one each.
    std::int64_t nextLine = 1;
    std::string cellText;
    std::size_t paragraphs = 0;
    std::size_t columnRepeat = 1;
    bool inCell = false;
    bool capturing = false;

    // Runs before the text grows, so a huge piece or repeat count fails without being stored
    // first.
    const auto makeRoom = [&](std::size_t more) {
        if (cellText.size() + more > limits::maxCellBytes) {
            unreadable("a cell holds more than " + std::to_string(limits::maxCellBytes) + " bytes of text");
        }
    };
    const auto addText = [&](std::size_t count, char c) {
        makeRoom(count);
        cellText.append(count, c);
    };

    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        // A cell's annotation holds paragraphs of its own, which would otherwise end up in the
        // cell's text. Everything inside is skipped, and nested annotations are counted so that
        // the matching end tag closes the skip.
        if (annotationDepth > 0) {
            if (name == "annotation") {
                ++annotationDepth;
            }
            return;
        }
        if (name == "style") {
            if (attributes["family"] == "table") {
                const auto styleName = attributes["name"];
                currentStyle = styleName ? std::optional<std::string>(*styleName) : std::nullopt;
            }
        } else if (name == "table-properties") {
            if (currentStyle && !attributes.empty() && attributes["display"] == "false") {
                hiddenStyles.insert(*currentStyle);
            }
        } else if (name == "table") {
            // Only the outermost table sets the name, visibility and line counter; a nested one
            // just raises the depth.
            if (tableDepth++ == 0) {
                budget.charge(1, 0);
                table.name = std::string(attributes["name"].value_or(""));
                const auto style = attributes["style-name"];
                table.hidden = style && hiddenStyles.contains(*style);
                table.rows.clear();
                table.lines.clear();
                nextLine = 1;
            }
        } else if (name == "table-row") {
            row.clear();
            pendingEmpty = 0;
            rowRepeat = repeatCount(attributes["number-rows-repeated"]);
        } else if (name == "table-cell" || name == "covered-table-cell") {
            inCell = true;
            cellText.clear();
            paragraphs = 0;
            columnRepeat = repeatCount(attributes["number-columns-repeated"]);
        } else if (name == "annotation") {
            annotationDepth = 1;
        } else if (inCell) {
            if (name == "p") {
                // The break goes before each paragraph but the first, so "a" and "b" become "a\nb"
                // with nothing trailing.
                if (paragraphs++ > 0) {
                    addText(1, '\n');
                }
                capturing = true;
            } else if (name == "s") {
                const std::size_t count = repeatCount(attributes["c"]);
                if (count > limits::spaces) {
                    unreadable("a space element stands for more than " + std::to_string(limits::spaces) + " spaces");
                }
                addText(count, ' ');
            } else if (name == "tab") {
                addText(1, '\t');
            } else if (name == "line-break") {
                addText(1, '\n');
            }
        }
    };
    events.onText = [&](std::string_view piece) {
        // Text counts only inside a paragraph, which leaves out the whitespace between elements.
        if (capturing && annotationDepth == 0) {
            makeRoom(piece.size());
            cellText += piece;
        }
    };
    events.onEnd = [&](std::string_view name) {
        if (annotationDepth > 0) {
            if (name == "annotation") {
                --annotationDepth;
            }
            return;
        }
        if (name == "style") {
            currentStyle.reset();
        } else if (name == "p") {
            capturing = false;
        } else if (name == "table-cell" || name == "covered-table-cell") {
            inCell = false;
            if (cellText.empty()) {
                // Empty cells are only counted here and become real once a filled cell follows, so
                // a long empty tail never reaches the row. For "a", an empty cell repeated 3 times
                // and "b", the row gets five cells. The repeat is cut before the addition so that
                // the sum cannot overflow.
                pendingEmpty = std::min(pendingEmpty + std::min(columnRepeat, limits::columns), limits::columns);
                return;
            }
            // The row never exceeds limits::columns, so this subtraction cannot wrap; cells beyond
            // the limit are cut off silently.
            const std::size_t empties = std::min(pendingEmpty, limits::columns - row.size());
            budget.charge(empties, 0);
            row.resize(row.size() + empties);
            pendingEmpty = 0;
            const std::size_t copies = std::min(columnRepeat, limits::columns - row.size());
            budget.charge(copies, cellText.size() * copies);
            row.insert(row.end(), copies, cellText);
        } else if (name == "table-row") {
            const std::int64_t first = nextLine;
            nextLine += std::int64_t(std::min<std::size_t>(rowRepeat, std::size_t(1) << 40));
            if (row.empty()) {
                return;
            }
            const std::size_t copies = std::min(rowRepeat, limits::rowCopies);
            // The first copy's cells were counted as they were read.
            budget.charge(row, copies - 1);
            // Charged once per row element, however many copies it makes.
            budget.chargeRows(1);
            table.rows.insert(table.rows.end(), copies, row);
            for (std::size_t i = 0; i < copies; ++i) table.lines.push_back(first + std::int64_t(i));
        } else if (name == "table") {
            if (tableDepth == 1) {
                tables.push_back(std::move(table));
                // A moved-from table has unspecified contents, so the next one starts from a fresh
                // value.
                table = OdsTable{};
            }
            --tableDepth;
        }
    };
    parse(archive, "content.xml", events);

    // If each table is hidden, all are returned rather than none.
    const bool allHidden = std::all_of(tables.begin(), tables.end(), [](const auto& t) { return t.hidden; });
    std::vector<NamedRows> out;
    for (auto& t : tables) {
        if (!t.hidden || allHidden) {
            out.emplace_back(std::move(t.name), std::move(t.rows));
            // Appended in step with the result, so the line numbers of skipped tables are left out
            // too.
            if (lines) lines->push_back(std::move(t.lines));
        }
    }
    return out;
}

}  // namespace readers
