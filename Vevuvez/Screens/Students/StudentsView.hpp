#pragma once

// The Students screen: the searchable list of students on the left, the open record (or one of
// the catalogue panels about students) on the right, with the record's reading and family part.

#include <filesystem>
#include <optional>
#include <string>

#include "Vevuvez/Screens/Books/BooksView.hpp"
#include "VevuvezKit/Reading/ReadingJourney.hpp"
#include "VevuvezKit/Records/Student.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// Admission number, form and "left school", those that apply, joined by " · ".
std::string studentRowSubtitle(const Student& student);
// The footer's count line.
std::string studentCountLine(const AppModel& model);
// The open student's photo in its draft file of the covers folder, written once per picture;
// none without a photo.
std::optional<std::filesystem::path> studentPhotoURL(const AppModel& model);

// A journey to show (with the programme on), or a family link to offer for a current saved student.
bool showsReadingSection(const AppModel& model);
// "<symbol> <title> · N books read", with " · 🔥 …" while a weekly streak runs.
std::string readingLevelLine(const ReadingJourney& journey);
// "<symbol> <title>", then " → <next>" and " (+N)" where the level has them.
std::string readingLevelTooltip(const ReadingLevel& level);
// The sticker's title, then ": <hint>" when it has one.
std::string stickerTooltip(const ReadingSticker& sticker);

struct StudentsView : ui::View<StudentsView> {
    AppModel* model;
    ChooseFile chooseFile;
    explicit StudentsView(AppModel& model, ChooseFile chooseFile = layerOpenDialog())
        : model(&model), chooseFile(std::move(chooseFile)) {}
    ui::AnyView body() const;
};

struct StudentRecordToolbar : ui::View<StudentRecordToolbar> {
    AppModel* model;
    explicit StudentRecordToolbar(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

// The open student's form, and below it for a saved student the suggestions and the history.
struct StudentRecordForm : ui::View<StudentRecordForm> {
    AppModel* model;
    ChooseFile chooseFile;
    StudentRecordForm(AppModel& model, ChooseFile chooseFile) : model(&model), chooseFile(std::move(chooseFile)) {}
    ui::AnyView body() const;
};

// The level line, the family link block and the badges.
struct StudentReadingSection : ui::View<StudentReadingSection> {
    AppModel* model;
    explicit StudentReadingSection(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
