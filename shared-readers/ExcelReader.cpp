/*
 * Turns the parts of an xlsx package into named sheets of text rows. readXLSX drives the work: the
 * package's relationships lead to the workbook part, whose own relationships lead to the shared
 * strings, the styles and then the worksheets, in that order because cells refer to strings and
 * styles by index. Parts are read through callbacks set on an XMLEvents, which keep their state in
 * local variables of the function that set them. One Budget covers the sheet list, the shared
 * strings and the worksheets together, while relationships and number formats are each counted
 * against a Budget of their own.
 */
#include "shared-readers/ExcelReader.hpp"

#include "shared-readers/WorkbookLimits.hpp"

#include <algorithm>
#include <map>

namespace readers {

// Both totals only grow: cells trimmed or overwritten later are not given back. The callers here
// charge before they store, so an overrun raises before the memory is taken.
void ExcelReader::Budget::charge(std::size_t cells, std::size_t bytes) {
    cells_ += cells;
    memory_ += cells * limits::cellCost + bytes;
    check();
}

// A row without cells still counts as one cell a copy, so repeating an empty row is never free.
// Three copies of a row holding "ab" and "c" charge 6 cells, 9 bytes of text and 3 rows.
void ExcelReader::Budget::charge(const Row& row, std::size_t copies) {
    std::size_t bytes = 0;
    for (const auto& cell : row) {
        bytes += cell.size();
    }
    charge(std::max<std::size_t>(row.size(), 1) * copies, bytes * copies);
    chargeRows(copies);
}

// Rows add to the memory total but not to the cell count.
void ExcelReader::Budget::chargeRows(std::size_t rows) {
    memory_ += rows * limits::rowCost;
    check();
}

void ExcelReader::Budget::check() const {
    // Reaching a limit exactly still passes; only going over it raises.
    if (cells_ > limits::cells) {
        unreadable("the workbook holds more than " + std::to_string(limits::cells) + " cells");
    }
    if (memory_ > limits::workbookMemory) {
        unreadable("the workbook's cells and their text would take more than " +
                   std::to_string(limits::workbookMemory) + " bytes");
    }
}

namespace {

// Called with the size a text would have once the next piece is added, so the limit is enforced
// before the text grows.
void cellBytes(std::size_t size) {
    if (size > limits::maxCellBytes) {
        unreadable("a cell holds more than " + std::to_string(limits::maxCellBytes) + " bytes of text");
    }
}

// A missing attribute and one that is no integer are treated alike: both give the fallback.
std::int64_t integerOr(std::optional<std::string_view> text, std::int64_t fallback) {
    if (!text) {
        return fallback;
    }
    return ExcelReader::integerValue(*text).value_or(fallback);
}

// Empty components are dropped, so "/xl//workbook.xml" gives "xl" and "workbook.xml". The pieces
// are views into `path`, whose text must outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto piece = path.substr(0, slash);
        if (!piece.empty()) {
            out.push_back(piece);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return out;
}

// The result has no leading slash, the form in which members are looked up in the archive.
std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) {
            out += '/';
        }
        out += part;
    }
    return out;
}

// Types are matched by their ending, so the same kind of part is found whatever namespace precedes
// it. The pointer leads into `all` and holds only while that vector is unchanged; null means no
// match.
const ExcelReader::Relationship* firstOfType(const std::vector<ExcelReader::Relationship>& all,
                                             std::string_view suffix) {
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.type.ends_with(suffix); });
    return found == all.end() ? nullptr : &*found;
}

// One worksheet member to rows. Empty rows and the empty cells that end a row are not
// kept: the grid is trimmed afterwards anyway, and blank styled areas cost nothing.
using Parse = std::function<void(XMLEvents&)>;

// `run` starts the parse; the callbacks gather one cell's text, turn it into a value when the cell
// ends, and store the row when the row ends. `lines` gets one number for each row returned, so the
// two stay parallel although empty rows are left out.
ExcelReader::Rows worksheetRows(const Parse& run, const std::vector<std::string>& sharedStrings,
                                const std::vector<ExcelReader::NumberFormat>& formats, bool date1904,
                                ExcelReader::Budget& budget, std::vector<std::int64_t>& lines) {
    ExcelReader::Rows rows;
    ExcelReader::Row row;
    // A row's own "r" says its number; without one it follows the row before.
    std::int64_t line = 0;
    std::size_t column = 0;
    std::string type = "n";
    std::int64_t style = 0;
    std::string text;
    bool inCell = false;
    bool inValue = false;

    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        if (name == "row") {
            row.clear();
            column = 0;
            const auto number = ExcelReader::integerValue(attributes["r"].value_or(""));
            // A number is taken only if it is above the last one, which keeps the line numbers
            // strictly rising. Rows marked 3, unmarked and 2 become 3, 4 and 5.
            line = number && *number > line ? *number : line + 1;
        } else if (name == "c") {
            inCell = true;
            type = attributes["t"].value_or("n");
            style = integerOr(attributes["s"], 0);
            text.clear();
            // A usable reference places the cell: "C5" sets column 2. Without one the cell stays
            // where the end of the previous cell left `column`, directly after it.
            if (const auto reference = attributes["r"]) {
                if (const auto index = ExcelReader::columnIndex(*reference)) {
                    column = *index;
                }
            }
        } else if (name == "v" || (name == "t" && inCell)) {
            // Inline strings keep their text in "t" elements inside the cell, and several of them
            // are joined into one text.
            inValue = true;
        }
    };
    events.onText = [&](std::string_view piece) {
        if (inValue) {
            // The text of one element can arrive in several pieces, so the sum is checked, not the
            // piece.
            cellBytes(text.size() + piece.size());
            text += piece;
        }
    };
    events.onEnd = [&](std::string_view name) {
        if (name == "v" || name == "t") {
            inValue = false;
        } else if (name == "c") {
            inCell = false;
            // Cells beyond the widest sheet are dropped, as ods rows stop there.
            if (column < limits::columns) {
                std::string value = ExcelReader::cellValue(type, text, sharedStrings, formats, style, date1904);
                if (column < row.size()) {
                    // The column already exists, either as a gap filled earlier or as a cell given
                    // twice; the later value wins, even an empty one.
                    budget.charge(1, value.size());
                    row[column] = std::move(value);
                } else if (!value.empty()) {
                    // The gap before the cell is charged too, and before the resize that creates
                    // it. With 2 cells in the row and a value for column 5, that is 5 + 1 - 2 = 4
                    // cells.
                    budget.charge(column + 1 - row.size(), value.size());
                    row.resize(column + 1);
                    row[column] = std::move(value);
                }
            }
            // Counts dropped and empty cells as well, so that a following cell without a reference
            // lands in the right place.
            ++column;
        } else if (name == "row") {
            // Empty values are never appended, so an empty last cell comes from a later empty cell
            // that overwrote a filled one.
            while (!row.empty() && row.back().empty()) {
                row.pop_back();
            }
            if (!row.empty()) {
                budget.chargeRows(1);
                rows.push_back(std::move(row));
                lines.push_back(line);
            }
            // The row may just have been moved from; clearing it gives it a known state again.
            row.clear();
        }
    };
    run(events);
    return rows;
}

// Only the span is captured: the bytes must stay alive until the parse has run.
Parse fromBytes(std::span<const std::uint8_t> bytes) {
    return [bytes](XMLEvents& events) { ExcelReader::parse(bytes, events); };
}

// The archive is held by reference and must outlive the Parse; the member's name is copied.
// Whether the member exists is not reported back, so callers look in the archive's entries first.
Parse fromMember(const ZipArchive& archive, const std::string& member) {
    return [&archive, member](XMLEvents& events) { ExcelReader::parse(archive, member, events); };
}

}  // namespace

// Sheets come back in workbook order. `lines`, when given, is appended to and not cleared, so pass
// an empty list if its positions are to match those of the returned sheets.
std::vector<ExcelReader::NamedRows> ExcelReader::readXLSX(const ZipArchive& archive, SheetLines* lines) {
    // An empty part name stands for the package itself, whose relationships are in "_rels/.rels".
    const auto package = relationships("", archive);
    const auto* office = firstOfType(package, "/officeDocument");
    // Without such a relationship the customary location is tried.
    const std::string workbookPath = office ? office->target : "xl/workbook.xml";
    const auto workbook = archive.data(workbookPath);
    if (!workbook) {
        unreadable("no workbook part at \"" + workbookPath + "\"");
    }

    Budget budget;
    std::vector<SheetEntry> entries;
    bool date1904 = false;
    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        if (name == "sheet") {
            const auto sheetName = attributes["name"];
            const auto id = attributes["id"];
            if (sheetName && id) {
                budget.charge(1, sheetName->size());
                const auto state = attributes["state"];
                // Any state other than "visible" hides a sheet, so "veryHidden" counts as well as
                // "hidden"; no state at all means visible.
                entries.push_back({std::string(*sheetName), std::string(*id), state && *state != "visible"});
            }
        } else if (name == "workbookPr") {
            const auto flag = attributes["date1904"];
            date1904 = flag && (*flag == "1" || *flag == "true");
        }
    };
    parse(*workbook, events);

    const auto parts = relationships(workbookPath, archive);
    std::vector<std::string> strings;
    if (const auto* r = firstOfType(parts, "/sharedStrings")) {
        if (archive.entries().contains(r->target)) {
            // Charged to the workbook's own budget, so what the strings use is no longer there for
            // the sheets.
            strings = sharedStringsOf(fromMember(archive, r->target), &budget);
        }
    }
    std::vector<NumberFormat> formats;
    if (const auto* r = firstOfType(parts, "/styles")) {
        if (archive.entries().contains(r->target)) {
            formats = numberFormatsOf(fromMember(archive, r->target));
        }
    }

    // Chart sheets hold no cells: they are not offered, nor do they count among the visible sheets.
    const auto relationshipOf = [&](const SheetEntry& entry) {
        const auto r = std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.id == entry.id; });
        return r == parts.end() ? nullptr : &*r;
    };
    // This has to come before `allHidden` is worked out: a visible chart sheet left in the list
    // would keep hidden worksheets from being offered.
    std::erase_if(entries, [&](const SheetEntry& entry) {
        const auto* r = relationshipOf(entry);
        return r != nullptr && r->type.ends_with("/chartsheet");
    });
    // When no sheet is visible, the hidden ones are read after all instead of giving an empty
    // result.
    const bool allHidden = std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.hidden; });
    std::vector<NamedRows> sheets;
    for (const auto& entry : entries) {
        if (entry.hidden && !allHidden) {
            continue;
        }
        const auto* r = relationshipOf(entry);
        if (r == nullptr) {
            continue;
        }
        if (!archive.entries().contains(r->target)) {
            continue;
        }
        std::vector<std::int64_t> numbers;
        // worksheetRows fills `numbers` here, so the list can only be moved into `lines`
        // afterwards. Skipped sheets reach neither line, which keeps both lists in step.
        sheets.emplace_back(entry.name,
                            worksheetRows(fromMember(archive, r->target), strings, formats, date1904, budget, numbers));
        if (lines) lines->push_back(std::move(numbers));
    }
    return sheets;
}

// The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels". A part without such
// a member has none, which is no error.
std::vector<ExcelReader::Relationship> ExcelReader::relationships(const std::string& of, const ZipArchive& in) {
    auto parts = pieces(of);
    const std::string file = parts.empty() ? std::string() : std::string(parts.back());
    if (!parts.empty()) {
        parts.pop_back();
    }
    const std::string folder = joined(parts);
    const auto bytes = in.data((folder.empty() ? "" : folder + "/") + "_rels/" + file + ".rels");
    if (!bytes) {
        return {};
    }
    std::vector<Relationship> out;
    Budget budget;
    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        if (name != "Relationship") {
            return;
        }
        const auto id = attributes["Id"];
        const auto target = attributes["Target"];
        // External targets name nothing in the archive. A relationship without a TargetMode is
        // internal and passes this test.
        if (!id || !target || attributes["TargetMode"] == "External") {
            return;
        }
        budget.charge(1, id->size() + target->size());
        // Targets are written relative to the folder of the part that owns them, so they are
        // stored resolved, ready for a lookup in the archive.
        out.push_back({std::string(*id), std::string(attributes["Type"].value_or("")), resolve(*target, folder)});
    };
    parse(*bytes, events);
    return out;
}

// A leading slash starts at the archive's root, anything else in the folder `from`:
// "../media/a.png" from "xl/worksheets" gives "xl/media/a.png". A ".." at the root has nothing
// left to remove and is ignored.
std::string ExcelReader::resolve(std::string_view target, std::string_view from) {
    std::vector<std::string_view> components;
    if (!target.starts_with('/')) {
        components = pieces(from);
    }
    for (const auto piece : pieces(target)) {
        if (piece == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (piece != ".") {
            components.push_back(piece);
        }
    }
    return joined(components);
}

std::vector<std::string> ExcelReader::sharedStrings(std::span<const std::uint8_t> bytes) {
    return sharedStringsOf(fromBytes(bytes));
}

// Each "si" gives one string, even an empty one, because cells refer to the strings by position.
// Rich text spreads a string over several "t" elements, which are joined. Without a `shared`
// budget the strings are counted against one of their own.
std::vector<std::string> ExcelReader::sharedStringsOf(const std::function<void(XMLEvents&)>& run, Budget* shared) {
    std::vector<std::string> strings;
    std::string current;
    bool inText = false;
    int phonetic = 0;
    Budget own;
    Budget& budget = shared ? *shared : own;
    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes&) {
        if (name == "si") {
            current.clear();
        } else if (name == "t") {
            // Text inside "rPh" is a reading aid for the characters beside it, not part of the
            // string.
            inText = phonetic == 0;
        } else if (name == "rPh") {
            ++phonetic;
        }
    };
    events.onEnd = [&](std::string_view name) {
        if (name == "si") {
            budget.charge(1, current.size());
            // Decoding waits for the whole string, so an escape that arrives split over two pieces
            // is still recognised.
            strings.push_back(unescaped(current));
        } else if (name == "t") {
            inText = false;
        } else if (name == "rPh") {
            --phonetic;
        }
    };
    events.onText = [&](std::string_view piece) {
        if (inText) {
            cellBytes(current.size() + piece.size());
            current += piece;
        }
    };
    run(events);
    return strings;
}

std::vector<ExcelReader::NumberFormat> ExcelReader::numberFormats(std::span<const std::uint8_t> bytes) {
    return numberFormatsOf(fromBytes(bytes));
}

// The result is indexed by a cell's style number: entry k belongs to the k-th "xf" of "cellXfs".
// Ids are matched with codes only after the parse, so the order of the two sections doesn't
// matter.
std::vector<ExcelReader::NumberFormat> ExcelReader::numberFormatsOf(const std::function<void(XMLEvents&)>& run) {
    std::map<std::int64_t, std::string> codes;
    std::vector<std::int64_t> ids;
    bool inCellFormats = false;
    Budget budget;
    XMLEvents events;
    events.onStart = [&](std::string_view name, const XMLAttributes& attributes) {
        if (name == "numFmt") {
            const auto id = attributes["numFmtId"];
            const auto value = id ? integerValue(*id) : std::nullopt;
            if (!value) {
                return;
            }
            if (const auto code = attributes["formatCode"]) {
                budget.charge(1, code->size());
                codes.insert_or_assign(*value, std::string(*code));
            } else {
                // The last definition of an id decides, and one without a code takes back an
                // earlier code.
                codes.erase(*value);
            }
        } else if (name == "cellXfs") {
            // Other sections hold "xf" elements too; counting those would shift every style
            // number.
            inCellFormats = true;
        } else if (name == "xf" && inCellFormats) {
            // Charged without text, so that a long list of formats is bounded too.
            budget.charge(1, 0);
            ids.push_back(integerOr(attributes["numFmtId"], 0));
        }
    };
    events.onEnd = [&](std::string_view name) {
        if (name == "cellXfs") {
            inCellFormats = false;
        }
    };
    run(events);
    std::vector<NumberFormat> formats;
    formats.reserve(ids.size());
    for (const auto id : ids) {
        const auto code = codes.find(id);
        // An id that the styles define no code for, as with built-in formats, keeps just its id.
        formats.push_back({id, code == codes.end() ? std::nullopt : std::optional<std::string>(code->second)});
    }
    return formats;
}

// Reads the leading letters as a number in base 26 with digits 1 to 26 and makes it count from 0.
// For "AB12", A gives 1, B gives 1 * 26 + 2 = 28, the digit stops the loop, and the result is 27.
std::optional<std::size_t> ExcelReader::columnIndex(std::string_view reference) {
    // Far enough past the widest sheet to stay there, near enough never to overflow.
    constexpr std::size_t saturated = std::size_t{1} << 40;
    std::size_t n = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        std::size_t place = 0;
        if (c >= 'A' && c <= 'Z') {
            place = static_cast<std::size_t>(c - 'A' + 1);
        } else if (c >= 'a' && c <= 'z') {
            place = static_cast<std::size_t>(c - 'a' + 1);
        } else {
            break;
        }
        n = std::min(n * 26 + place, saturated);
        ++letters;
    }
    // With at least one letter n is 1 or more, so the subtraction below can't wrap round.
    if (letters == 0) {
        return std::nullopt;
    }
    return n - 1;
}

}  // namespace readers
