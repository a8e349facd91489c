#pragma once

// One page of a label or card sheet as the marks a canvas paints, in points at the preview's
// scale. Worked out apart from the drawing so the layout can be checked mark by mark.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"
#include "VevuvezKit/Records/Book.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Geometry.hpp"

namespace vevuvez::desktop {

struct SheetMark {
    enum class Kind { fill, text, picture };
    enum class Role {
        outline,
        cell,
        band,
        bar,
        schoolLine,
        title,
        author,
        code,
        shelfMark,
        name,
        studentClass,
        number,
        logo,
        photo
    };
    Kind kind = Kind::fill;
    Role role = Role::cell;
    ui::Rect frame;
    ui::Color colour;
    double radius = 0;
    std::string text;  // text marks: one line, drawn from the frame's top left
    double fontSize = 0;
    bool bold = false;
    std::filesystem::path picture;
    bool fills = false;  // picture: fill the frame (cropped) rather than fit inside it
};

struct SheetPicture {
    double scale = 1;
    ui::Size size;
    std::vector<SheetMark> marks;
};

// Points per millimetre: the sheet at most 600 points wide, and never more than 6.
double previewScale(const LabelSheet& sheet);
// Millimetres at scale `s`, to whole points, halves away from zero.
double pointsOf(double mm, double s);

struct PreviewPaging {
    int64_t perPage = 1;
    int64_t skip = 0;
    int64_t pages = 1;
    int64_t page = 0;  // the stored page brought into 0 … pages − 1
};
PreviewPaging labelPaging(int64_t count, const LabelSheet& sheet, int64_t skip, int64_t storedPage);
PreviewPaging cardPaging(int64_t count, const LabelSheet& sheet, int64_t storedPage);
// For each position of the page, the list index it shows, or none for a blank.
std::vector<std::optional<size_t>> pageCells(const PreviewPaging& paging, size_t count);

// The band colour of cards: "#" and six hexadecimal digits, else the default purple.
struct BandColour {
    int red = 107, green = 63, blue = 160;
    bool blackText = false;
};
BandColour bandColour(const std::string& schoolColour);

// "draft-<FNV-1a in hex>.jpg" in `folder`, written when missing; none when it can't be written.
std::optional<std::filesystem::path> draftPictureFile(const Bytes& bytes, const std::filesystem::path& folder);

SheetPicture labelSheetPicture(const std::vector<Book>& books, const LabelSheet& sheet, const PreviewPaging& paging,
                               const std::string& schoolName);

struct CardDrawing {
    std::string schoolName;
    std::string schoolColour;
    bool showClass = true;
    std::optional<std::filesystem::path> logo;
    std::function<std::optional<std::filesystem::path>(const Student&)> photo;
};
SheetPicture cardSheetPicture(const std::vector<Student>& students, const LabelSheet& sheet,
                              const PreviewPaging& paging, const CardDrawing& drawing);

}  // namespace vevuvez::desktop
