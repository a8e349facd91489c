/*
 * Turns books or students and a sheet measured in millimetres into a flat list of marks in screen
 * points, ready to be painted in order. labelPaging or cardPaging settles the page, pageCells says
 * which item falls in which cell, and sheetOf walks the grid and calls the label or card drawing
 * for each cell. Lengths are rounded one by one, so positions are sums of rounded parts. Nothing
 * is remembered between calls except the draft picture files, which draftPictureFile writes to
 * disk.
 */
#include "Vevuvez/Screens/Labels/SheetPicture.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>

#include "VevuvezKit/Core/FNV1a.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Printing/Code128.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "platform/Files/AtomicFile.hpp"

namespace vevuvez::desktop {

// Points per millimetre. A page 210 mm wide gets 600 / 210, about 2.86, and is 600 points wide;
// below 100 mm the limit of 6 applies, so an 85 mm page is 510 points wide.
double previewScale(const LabelSheet& sheet) { return std::min(600.0 / sheet.pageWidth, 6.0); }

// Rounding parts separately can differ from rounding their sum: at 2.5 points per mm, three
// lengths of 1.5 mm give 4 each, 12 in all, while 4.5 mm gives 11. Neighbouring parts must be
// placed by adding rounded lengths.
double pointsOf(double mm, double s) { return std::round(mm * s); }

namespace {

// Rounds up: 25 items at 24 to a page need 2 pages. An empty list still has 1 page, and perPage
// must be at least 1.
int64_t pagesOf(int64_t count, int64_t perPage) { return std::max<int64_t>(1, (count + perPage - 1) / perPage); }

PreviewPaging paging(int64_t count, int64_t perPage, int64_t skip, int64_t storedPage) {
    PreviewPaging p;
    // Raised to 1 before pagesOf divides by it.
    p.perPage = std::max<int64_t>(perPage, 1);
    p.skip = skip;
    // Skipped places count as used ones: 22 labels after 3 skipped fill 25 places, which is 2
    // pages at 24 each.
    p.pages = pagesOf(count + skip, p.perPage);
    // Pages count from 0, so a stored page 5 of 2 pages becomes 1. The bounds are valid because
    // pages is never below 1.
    p.page = std::clamp<int64_t>(storedPage, 0, p.pages - 1);
    return p;
}

// A type size given in millimetres of printed type, at least 5 points on screen.
double typeSize(double mm, double s) { return std::max(pointsOf(mm, s), 5.0); }
// Whole points keep the lines below on whole positions: size 11 gives 13.2, so 14.
double lineHeight(double size) { return std::ceil(size * 1.2); }
// No text measuring on a canvas: a fair width for trailing and centred text.
double roughWidth(const std::string& text, double size, bool bold) {
    size_t characters = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top bits and are
    // passed over, so "é" counts once.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++characters;
    // Four bold characters at size 10 are taken as 4 * 10 * 0.62 = 24.8 points wide.
    return static_cast<double>(characters) * size * (bold ? 0.62 : 0.56);
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes of accented letters can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

SheetMark fill(SheetMark::Role role, ui::Rect frame, ui::Color colour, double radius = 0) {
    SheetMark m;
    m.kind = SheetMark::Kind::fill;
    m.role = role;
    m.frame = frame;
    m.colour = colour;
    m.radius = radius;
    return m;
}

SheetMark text(SheetMark::Role role, ui::Point at, double width, const std::string& line, double size, bool bold,
               ui::Color colour) {
    SheetMark m;
    m.kind = SheetMark::Kind::text;
    m.role = role;
    // The given point is the top left of the line, and the height follows from the type size.
    m.frame = {at.x, at.y, width, lineHeight(size)};
    m.text = line;
    m.fontSize = size;
    m.bold = bold;
    m.colour = colour;
    return m;
}

SheetMark picture(SheetMark::Role role, ui::Rect frame, const std::filesystem::path& file, bool fills, double radius) {
    SheetMark m;
    m.kind = SheetMark::Kind::picture;
    m.role = role;
    m.frame = frame;
    m.picture = file;
    m.fills = fills;
    m.radius = radius;
    return m;
}

// Run k of the barcode: a bar when k is even, each run rounded on its own but at least 1 point.
void addBars(std::vector<SheetMark>& marks, const std::vector<int>& runs, double module, double x, double y,
             double height) {
    // Leaves the quiet zone of 10 modules that Code 128 needs before its first bar.
    x += std::round(10 * module);
    for (size_t k = 0; k < runs.size(); ++k) {
        // At 1.4 points a module, a run of 2 becomes 3 points. At 0.3, a run of 1 would round to 0
        // and vanish without the lower limit.
        const double width = std::max(1.0, std::round(module * runs[k]));
        if (k % 2 == 0) marks.push_back(fill(SheetMark::Role::bar, {x, y, width, height}, ui::Color::black()));
        // Moves on for spaces as well as bars; a space is simply the white left between two marks.
        x += width;
    }
}

double barsWidth(const std::vector<int>& runs, double module) {
    double width = std::round(10 * module);
    for (int run : runs) width += std::max(1.0, std::round(module * run));
    return width;
}

// A code that can't be encoded gives no runs. The label or card is then drawn without bars, and
// callers test for empty runs before working out a module width.
std::vector<int> runsOf(const std::string& code) {
    try {
        return Code128::modules(code);
    } catch (const std::exception&) {
        return {};
    }
}

// Calls drawCell row by row from the top left, blank cells included, and leaves it to decide what
// a blank looks like. The cells list must have an entry for each place in the grid, rows times
// columns.
template <class Cell>
SheetPicture sheetOf(const LabelSheet& sheet, const std::vector<std::optional<size_t>>& cells, Cell drawCell) {
    SheetPicture p;
    const double s = previewScale(sheet);
    p.scale = s;
    p.size = {pointsOf(sheet.pageWidth, s), pointsOf(sheet.pageHeight, s)};
    // The white page comes first so that everything else lies on it.
    p.marks.push_back(fill(SheetMark::Role::cell, {0, 0, p.size.width, p.size.height}, ui::Color::white()));
    const double cellW = pointsOf(sheet.labelWidth, s), cellH = pointsOf(sheet.labelHeight, s);
    const double gapX = pointsOf(sheet.gapX, s), gapY = pointsOf(sheet.gapY, s);
    double y = pointsOf(sheet.marginTop, s);
    for (int64_t r = 0; r < sheet.rows; ++r) {
        double x = pointsOf(sheet.marginLeft, s);
        for (int64_t c = 0; c < sheet.columns; ++c) {
            // Cells are numbered along the rows: with 3 columns, row 2 and column 1 is cell 7.
            drawCell(p.marks, cells[static_cast<size_t>(r * sheet.columns + c)], ui::Rect{x, y, cellW, cellH}, s);
            x += cellW + gapX;
        }
        y += cellH + gapY;
    }
    return p;
}

}  // namespace

PreviewPaging labelPaging(int64_t count, const LabelSheet& sheet, int64_t skip, int64_t storedPage) {
    const int64_t perPage = sheet.perPage();
    // The skip is clamped again here because the stored one may come from a larger sheet: 20 kept
    // from a sheet of 24 becomes 7 on a sheet of 8. A one-label sheet skips nothing.
    const int64_t used = perPage < 2 ? 0 : std::clamp<int64_t>(skip, 0, perPage - 1);
    return paging(count, perPage, used, storedPage);
}

PreviewPaging cardPaging(int64_t count, const LabelSheet& sheet, int64_t storedPage) {
    // Cards have no skip and start in the first cell.
    return paging(count, sheet.perPage(), 0, storedPage);
}

// Gives one entry for each place on the page, in sheetOf's order, with no value where the place is
// skipped or past the last item.
std::vector<std::optional<size_t>> pageCells(const PreviewPaging& paging, size_t count) {
    std::vector<std::optional<size_t>> cells;
    cells.reserve(static_cast<size_t>(paging.perPage));
    for (int64_t j = 0; j < paging.perPage; ++j) {
        // The place is counted from the start of the first sheet. With 24 to a page, 3 skipped and
        // 22 books, page 0 has three blanks and then book 0; page 1 starts at place 24 with book
        // 21, the last, and the rest are blank.
        const int64_t i = paging.page * paging.perPage + j;
        if (i >= paging.skip && i - paging.skip < static_cast<int64_t>(count))
            cells.emplace_back(static_cast<size_t>(i - paging.skip));
        else
            cells.emplace_back(std::nullopt);
    }
    return cells;
}

// Text that can't be read as a colour leaves BandColour's own defaults in place, and the text
// colour is still worked out from them.
BandColour bandColour(const std::string& schoolColour) {
    BandColour colour;
    auto readable = [&]() -> std::optional<unsigned long> {
        if (schoolColour.size() != 7 || schoolColour[0] != '#') return std::nullopt;
        std::string_view digits(schoolColour.data() + 1, 6);
        const bool negative = digits.front() == '-';
        // A leading sign takes one of the six places: "#+1A2B3" is read as 01A2B3. Five characters
        // remain, so the digits are never empty here.
        if (digits.front() == '+' || negative) digits.remove_prefix(1);
        unsigned long value = 0;
        for (char c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 16 + static_cast<unsigned long>(std::stoi(std::string(1, c), nullptr, 16));
        }
        // A minus sign is accepted only before zero.
        if (negative && value != 0) return std::nullopt;
        return value;
    };
    if (auto value = readable()) {
        // "#1A2B3C" gives red 26, green 43 and blue 60.
        colour.red = static_cast<int>((*value >> 16) & 0xFF);
        colour.green = static_cast<int>((*value >> 8) & 0xFF);
        colour.blue = static_cast<int>(*value & 0xFF);
    }
    // Weighs the channels by how bright they look, from 0 to 1. Yellow, #FFFF00, comes to about
    // 0.93 and gets black text; pure red comes to 0.21 and gets white.
    colour.blackText = (0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue) / 255 > 0.6;
    return colour;
}

// The name is made from a hash of the bytes, so the same picture maps to the same file and is
// written once, however often the preview is drawn. Returns no value if the file can't be written.
std::optional<std::filesystem::path> draftPictureFile(const Bytes& bytes, const std::filesystem::path& folder) {
    uint64_t hash = FNV1a64::offsetBasis;
    FNV1a64::add(hash, bytes.data(), bytes.size());
    char name[40];
    std::snprintf(name, sizeof name, "draft-%llx.jpg", static_cast<unsigned long long>(hash));
    const std::filesystem::path file = folder / name;
    std::error_code ignored;
    // An error while looking counts as not found, and the write is then tried.
    if (std::filesystem::exists(file, ignored)) return file;
    // A failure here is not checked, since the write below fails as well and reports it.
    std::filesystem::create_directories(folder, ignored);
    const std::error_code failed = platform::writeFileAtomically(file, std::span<const uint8_t>(bytes), false);
    // A file that has appeared since the check has the same hash in its name, so it is used as it
    // is.
    if (failed && failed != std::errc::file_exists) return std::nullopt;
    return file;
}

SheetPicture labelSheetPicture(const std::vector<Book>& books, const LabelSheet& sheet, const PreviewPaging& paging,
                               const std::string& schoolName) {
    // Labels under 24 mm high leave out the school and author lines and use smaller type for the
    // title and shelf mark.
    const bool small = sheet.labelHeight < 24;
    return sheetOf(
        sheet, pageCells(paging, books.size()),
        [&](std::vector<SheetMark>& marks, std::optional<size_t> index, ui::Rect cell, double s) {
            // Used or blank, every label is outlined.
            marks.push_back(fill(SheetMark::Role::outline, cell, ui::Color::grey(0.82)));
            // One point less on each side: the grey rectangle below shows around the white one as
            // the outline.
            const ui::Rect inner{cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2};
            marks.push_back(fill(SheetMark::Role::cell, inner, ui::Color::white()));
            if (!index) return;
            const BookLabel label(books[*index]);
            // Millimetres kept for everything but the bars. With school and author that is 15.6 +
            // 2.8 = 18.4; on a 30 mm label at 3 points per mm the inside is 88 points, 55 are kept
            // and the bars get 33. They never get less than 5 mm.
            const double kept = small ? 9.6 : (schoolName.empty() ? 13.0 : 15.6) + (label.author.empty() ? 0 : 2.8);
            const double barHeight = std::max(inner.height - pointsOf(kept, s), pointsOf(5, s));
            const double h = pointsOf(2, s), v = pointsOf(1.6, s);
            const std::vector<int> runs = runsOf(label.barcode);
            // The 20 stands for two quiet zones of 10 modules, so bars and margins together share
            // the width between the insets.
            double total = 20;
            for (int run : runs) total += run;
            const double module = runs.empty() ? 0 : (inner.width - 2 * h) / total;
            const double titleSize = typeSize(small ? 2.2932 : 2.8224, s);
            const double smallSize = typeSize(2.2932, s), schoolSize = typeSize(1.9404, s);
            const double shelfSize = typeSize(small ? 2.8224 : 3.8808, s);
            const double x = inner.x + h, width = inner.width - 2 * h;
            double y = inner.y + v;
            // Each line drawn moves y down by its height and 2 points, so a line left out leaves
            // no gap.
            auto line = [&](SheetMark::Role role, const std::string& t, double size, bool bold, ui::Color colour) {
                marks.push_back(text(role, {x, y}, width, t, size, bold, colour));
                y += lineHeight(size) + 2;
            };
            if (!small && !schoolName.empty())
                line(SheetMark::Role::schoolLine, upper(schoolName), schoolSize, false, ui::Color::grey(0.27));
            line(SheetMark::Role::title, label.title, titleSize, true, ui::Color::black());
            if (!small && !label.author.empty())
                line(SheetMark::Role::author, label.author, smallSize, false, ui::Color::grey(0.2));
            addBars(marks, runs, module, x, y, barHeight);
            y += barHeight + 2;
            // The code and the shelf mark differ in type size, so both are centred in the taller
            // line's height.
            const double footHeight = std::max(lineHeight(smallSize), lineHeight(shelfSize));
            marks.push_back(text(SheetMark::Role::code, {x, y + (footHeight - lineHeight(smallSize)) / 2}, width,
                                 label.barcode, smallSize, false, ui::Color::black()));
            if (!label.shelfMark.empty()) {
                // The shelf mark is set against the right edge by its estimated width.
                const double shelfWidth = roughWidth(label.shelfMark, shelfSize, true);
                marks.push_back(text(SheetMark::Role::shelfMark,
                                     {x + width - shelfWidth, y + (footHeight - lineHeight(shelfSize)) / 2}, shelfWidth,
                                     label.shelfMark, shelfSize, true, ui::Color::black()));
            }
        });
}

SheetPicture cardSheetPicture(const std::vector<Student>& students, const LabelSheet& sheet,
                              const PreviewPaging& paging, const CardDrawing& drawing) {
    const bool isShort = sheet.isShort(), narrow = sheet.isNarrow();
    const BandColour band = bandColour(drawing.schoolColour);
    const ui::Color bandFill(band.red / 255.0, band.green / 255.0, band.blue / 255.0);
    const ui::Color bandText = band.blackText ? ui::Color::black() : ui::Color::white();
    const std::string title = drawing.schoolName.empty() ? tr("Library card") : drawing.schoolName;
    std::vector<std::optional<size_t>> cells = pageCells(paging, students.size());
    return sheetOf(
        sheet, cells, [&](std::vector<SheetMark>& marks, std::optional<size_t> index, ui::Rect cell, double s) {
            if (!index) return;  // a card sheet's missing cards are simply absent
            const Student& student = students[*index];
            // The photo is left empty here because the picture file comes from drawing.photo
            // further down.
            const StudentCard card(student, std::nullopt);
            const ui::Rect inner{cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2};
            const double r = pointsOf(3, s);
            // The outline is a point larger all round, and its corner radius a point larger too,
            // so the border keeps an even width at the corners.
            marks.push_back(fill(SheetMark::Role::outline, cell, ui::Color::grey(0.6), r + 1));
            marks.push_back(fill(SheetMark::Role::cell, inner, ui::Color::white(), r));
            const double bandH = pointsOf(isShort ? 9 : 11, s), barcodeH = pointsOf(isShort ? 10 : 13, s);
            const double numberH = pointsOf(isShort ? 6 : 8, s);
            // The body gets what the other three parts leave: 54 mm at 3 points per mm, on a card
            // that is not short, gives 160 - 33 - 39 - 24 = 64 points. The limit of 10 keeps it
            // from going negative on very low cards.
            const double bodyH = std::max(inner.height - bandH - barcodeH - numberH, 10.0);
            const double inset = pointsOf(narrow ? 3 : 4, s);

            marks.push_back(fill(SheetMark::Role::band, {inner.x, inner.y, inner.width, bandH}, bandFill));
            double x = inner.x + inset;
            if (drawing.logo) {
                const double w = pointsOf(14, s), h = pointsOf(9, s);
                marks.push_back(
                    picture(SheetMark::Role::logo, {x, inner.y + (bandH - h) / 2, w, h}, *drawing.logo, false, 0));
                // Moves the title past the logo; its width is then measured from the new x to the
                // right inset.
                x += w + pointsOf(2.5, s);
            }
            const double titleSize = typeSize(narrow ? 2.9988 : 3.528, s);
            marks.push_back(text(SheetMark::Role::title, {x, inner.y + (bandH - lineHeight(titleSize)) / 2},
                                 inner.x + inner.width - inset - x, title, titleSize, true, bandText));

            const double bodyTop = inner.y + bandH;
            double photoW = 0;
            if (drawing.photo) {
                // No file, or one not read yet, leaves photoW at 0, so the name and class use the
                // full width.
                if (std::optional<std::filesystem::path> file = drawing.photo(student)) {
                    // Short is tested before narrow, so a card that is both gets the short card's
                    // photo size.
                    const double w = pointsOf(isShort ? 13 : narrow ? 15 : 19, s);
                    const double h = pointsOf(isShort ? 16 : narrow ? 19 : 23, s);
                    marks.push_back(picture(SheetMark::Role::photo,
                                            {inner.x + inner.width - inset - w, bodyTop + pointsOf(2, s), w, h}, *file,
                                            true, pointsOf(1.5, s)));
                    photoW = w + pointsOf(3, s);
                }
            }
            const double nameSize = typeSize(narrow ? 4.2336 : 5.292, s);
            const double textWidth = inner.width - 2 * inset - photoW;
            double y = bodyTop + pointsOf(2, s);
            marks.push_back(text(SheetMark::Role::name, {inner.x + inset, y}, textWidth, card.name, nameSize, true,
                                 ui::Color::black()));
            y += lineHeight(nameSize) + 2;
            if (drawing.showClass && !card.studentClass.empty())
                marks.push_back(text(SheetMark::Role::studentClass, {inner.x + inset, y}, textWidth, card.studentClass,
                                     typeSize(narrow ? 3.1752 : 3.528, s), false, ui::Color::grey(0.27)));

            // Placed by the body's height and not by where the text ended, so the barcodes line up
            // across the sheet.
            const double barTop = bodyTop + bodyH;
            const std::vector<int> runs = runsOf(card.admissionNumber);
            double total = 20;
            for (int run : runs) total += run;
            // The bars are fitted to the width less 6 mm.
            const double module = runs.empty() ? 0 : (inner.width - 6 * s) / total;
            // The runs' rounding can make the barcode wider or narrower than planned, so it is
            // centred by the width really drawn.
            const double drawn = runs.empty() ? 0 : barsWidth(runs, module);
            addBars(marks, runs, module, inner.x + (inner.width - drawn) / 2, barTop, barcodeH);

            const double numberSize = typeSize(isShort ? 2.4696 : 2.8224, s);
            const double numberWidth = roughWidth(card.admissionNumber, numberSize, false);
            marks.push_back(text(
                SheetMark::Role::number,
                {inner.x + (inner.width - numberWidth) / 2, barTop + barcodeH + (numberH - lineHeight(numberSize)) / 2},
                numberWidth, card.admissionNumber, numberSize, false, ui::Color::black()));
        });
}

}  // namespace vevuvez::desktop
