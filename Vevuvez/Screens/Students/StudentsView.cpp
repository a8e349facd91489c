/*
 * Lays out the students screen as a record list beside a detail pane, both built from the
 * AppModel. Typing in the search, ticking the leavers box or asking for more rows first updates
 * the model and then calls reloadStudents(), after which the list is read from the model again.
 * The page size held there also drives the count line and the "show more" state, so these must use
 * the same comparison. The detail pane shows either a catalogue panel or the open student's
 * record, and changes to the draft schedule an auto save.
 */
#include "Vevuvez/Screens/Students/StudentsView.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/Catalogue/BulkEditPanel.hpp"
#include "Vevuvez/Screens/Catalogue/DuplicatesPanel.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// Serves both as the page size a new search starts from and as the number of rows each "show more"
// adds.
constexpr int64_t pageStep = 40;

ui::AnyView listToolbar(AppModel* m) {
    ui::Views controls{toolkit::guideTarget(ui::AnyView(ui::Button(tr("Add Student"), [m] { m->newStudent(); })
                                                            .lineLimit(1)
                                                            .fixedSize()
                                                            .help(tr("Starts a blank form for a new student."))
                                                            .id("students.add")),
                                            "students.add")};
    // Both menu entries work on the students as a group, so the menu is left out while a sign-in
    // is needed or the list is empty.
    if (!m->needsSignIn() && !m->students.get().empty()) {
        std::vector<toolkit::PopupEntry> entries;
        entries.emplace_back(tr("Find Duplicates"), [m] { m->findDuplicates(BulkTarget::students); });
        entries.emplace_back(tr("Change All…"), [m] { m->openBulkEdit(BulkTarget::students); });
        // Its one character never gives way to a longer Add button: the title beside them does.
        controls.push_back(
            ui::AnyView(toolkit::ButtonMenu("…", tr("More"), std::move(entries))).fixedSize().id("students.more"));
    }
    return ui::HStack(ui::VerticalAlignment::center, 8, controls);
}

ui::Views searchFields(AppModel* m) {
    ui::Binding<std::string> search([m] { return m->studentSearch.get(); },
                                    [m](std::string text) {
                                        // The order matters: reloadStudents() takes no arguments,
                                        // so the text and page size must be in the model before it
                                        // runs. Resetting the page means a list grown to 120 rows
                                        // goes back to 40 for the new search.
                                        m->studentSearch = std::move(text);
                                        m->studentPage = pageStep;
                                        m->reloadStudents();
                                    });
    ui::Binding<bool> leavers([m] { return m->showLeftStudents.get(); },
                              [m](bool on) {
                                  m->showLeftStudents = on;
                                  // Changing the filter makes a different list, so it starts again
                                  // from the first page, as a new search does.
                                  m->studentPage = pageStep;
                                  m->reloadStudents();
                              });
    const std::string hint = tr("Type to find students by name, ID, year or form.");
    return {
        toolkit::accessibleLabel(
            ui::AnyView(toolkit::TextInput(tr("Search name, ID, form…"), search)).help(hint).id("students.search"),
            tr("Search students"), hint),
        ui::AnyView(toolkit::CheckRow(tr("Show students who have left"), leavers)).id("students.showLeft"),
    };
}

// The click handler keeps its own copy of the student, so it doesn't depend on the list's vector,
// which a reload may replace.
ui::AnyView studentRow(AppModel* m, const Student& student) {
    const std::optional<int64_t>& selected = m->selectedStudentID.get();
    return ui::AnyView(ListRow(student.fullName(), studentRowSubtitle(student), "", selected && *selected == student.id,
                               std::nullopt, [m, student] { m->openStudent(student); }))
        .id("student." + std::to_string(student.id));
}

RecordList studentList(AppModel* m) {
    const std::vector<Student>& students = m->students.get();
    return {
        .title = tr("Students"),
        .toolbar = listToolbar(m),
        .searchCard = searchFields(m),
        .rows = ui::VStack(
            ui::HorizontalAlignment::leading, 2,
            {ui::ForEach(
                students, [](const Student& s) { return s.id; }, [m](const Student& s) { return studentRow(m, s); })}),
        .countLine = studentCountLine(*m),
        .full = int64_t(students.size()) >= m->studentPage.get(),
        .showMore =
            [m] {
                m->studentPage = m->studentPage.peek() + pageStep;
                m->reloadStudents();
            },
        .prefix = "students",
    };
}

ui::AnyView detailPane(AppModel* m, const ChooseFile& chooseFile) {
    const auto& duplicates = m->duplicates.get();
    const auto& bulk = m->bulkEdit.get();
    // The model holds one duplicates state and one bulk edit state for all kinds of record, so the
    // target is checked too. Without it a panel opened for another kind would appear here.
    const bool duplicatesShown = duplicates && duplicates->target == BulkTarget::students;
    const bool bulkShown = bulk && bulk->target == BulkTarget::students;
    ui::Views pane;
    ui::AnyView content;
    // Duplicates win if both panels are open. The toolbar is added only in the last branch,
    // because its icons act on the open record.
    if (duplicatesShown) {
        content = ui::AnyView(DuplicatesPanel(*m)).padding(24).id("students.duplicatesPanel");
    } else if (bulkShown) {
        content = ui::AnyView(BulkEditPanel(*m)).padding(24).id("students.bulkPanel");
    } else {
        pane.push_back(StudentRecordToolbar(*m));
        content = ui::AnyView(StudentRecordForm(*m, chooseFile))
                      .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::topLeading()})
                      .padding(24);
    }
    // Only the content goes into the scroll view. The toolbar was pushed before it and so stays in
    // place while a long form scrolls.
    pane.push_back(ui::ScrollView(content).frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity}));
    return ui::VStack(ui::HorizontalAlignment::center, 0, pane)
        .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity});
}

}  // namespace

std::string studentRowSubtitle(const Student& student) {
    std::string line;
    // Empty parts are skipped before the separator is added, so number 1042 with no form, for a
    // leaver, gives "1042 · left school" with no doubled dot.
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += " · ";
        line += part;
    };
    add(student.admissionNumber);
    add(student.form);
    if (student.leftAt) add(tr("left school"));
    return line;
}

std::string studentCountLine(const AppModel& m) {
    const int64_t shown = int64_t(m.students.get().size());
    // The same test as the list's full flag. At a page of 40, 40 rows give "Showing the first 40",
    // while 12 rows give the plain "12 students".
    if (shown >= m.studentPage.get())
        return tr("Showing the first %@. Search to narrow.", {std::to_string(m.studentPage.get())});
    return VevuvezLocalisation::plural(int64_t(shown), "%@ student", "%@ students");
}

// The whole draft is watched here at the top, so edits from any field or photo-free part of the
// form reach scheduleAutoSave() in one place.
ui::AnyView StudentsView::body() const {
    AppModel* m = model;
    return ui::AnyView(recordScreen(*m, studentList(m), detailPane(m, chooseFile)))
        .onChange<Student>(m->studentDraft.get(), [m](const Student&) { m->scheduleAutoSave(); });
}

}  // namespace vevuvez::desktop
