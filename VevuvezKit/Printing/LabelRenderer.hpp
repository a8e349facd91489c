#pragma once

// Book labels and student cards as one self-contained HTML document of sheet-sized pages.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Printing/LabelSheet.hpp"

namespace vevuvez {

struct Book;
struct Student;

struct BookLabel {
    std::string barcode;
    std::string title;
    std::string author;
    std::string shelfMark;

    BookLabel() = default;
    BookLabel(std::string barcode, std::string title, std::string author, std::string shelfMark)
        : barcode(std::move(barcode)),
          title(std::move(title)),
          author(std::move(author)),
          shelfMark(std::move(shelfMark)) {}
    explicit BookLabel(const Book& book);
    friend bool operator==(const BookLabel&, const BookLabel&) = default;
};

struct StudentCard {
    std::string name;
    std::string studentClass;  // year group · form
    std::string admissionNumber;
    std::optional<Bytes> photo;

    StudentCard() = default;
    StudentCard(std::string name, std::string studentClass, std::string admissionNumber,
                std::optional<Bytes> photo = std::nullopt)
        : name(std::move(name)),
          studentClass(std::move(studentClass)),
          admissionNumber(std::move(admissionNumber)),
          photo(std::move(photo)) {}
    StudentCard(const Student& student, std::optional<Bytes> photo);
    friend bool operator==(const StudentCard&, const StudentCard&) = default;
};

namespace LabelRenderer {

std::string labelsHTML(const std::vector<BookLabel>& labels, const LabelSheet& sheet, const std::string& schoolName,
                       int64_t skip, bool outlines, bool autoPrint);
std::string cardsHTML(const std::vector<StudentCard>& cards, const LabelSheet& sheet, const std::string& schoolName,
                      const std::optional<Bytes>& logo, int64_t skip, const std::string& colour, bool outlines,
                      bool showClass, bool autoPrint);

// The steps above, open to the previews and tests.
std::string labelCell(const BookLabel& label, bool small, const std::string& schoolName);
std::string cardCell(const StudentCard& card, const std::string& logoTag, const std::string& schoolName,
                     bool showClass);
// Skipped places stay blank; every page is the sheet's size.
std::string page(const std::vector<std::string>& cells, const LabelSheet& sheet, int64_t skip, bool outlines,
                 bool autoPrint, const std::string& title, const std::string& css);
// Black on light colours, white otherwise and on anything unreadable.
std::string textColour(const std::string& colour);

}  // namespace LabelRenderer

}  // namespace vevuvez
