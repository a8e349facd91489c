/*
 * Builds the record pane for the student held in the model's studentDraft: the icon toolbar and
 * the long form beneath it. Fields read and write the draft through bindings, while buttons call
 * the model or set a flag on it, so the views keep no copy of the record themselves. A draft id of
 * 0 means a new, unsaved student, and much of the pane depends on that test. The form's body puts
 * the sections together from the row builders and leaves out those whose data is empty.
 */
#include <algorithm>

#include "Vevuvez/Covers/CoverViews.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Reading/SuggestionInsightPanel.hpp"
#include "Vevuvez/Screens/ChangeHistoryPanel.hpp"
#include "Vevuvez/Screens/Desk/DeskBookCard.hpp"
#include "Vevuvez/Screens/Students/StudentsView.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "Vevuvez/Shell/FileKinds.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

std::optional<std::filesystem::path> studentPhotoURL(const AppModel& m) {
    const std::optional<Bytes>& photo = m.studentPhoto.get();
    if (!photo) return std::nullopt;
    return draftPictureFile(*photo);
}

namespace {

// Ties a control to one member of the draft. The getter looks the draft up again each time, so it
// follows a newly opened student, and the setter changes that member alone through modify().
// StudentsView watches the draft to schedule the auto save, so a field bound here needs no save
// call of its own. The binding keeps the raw model pointer, which must outlive it.
template <class T>
ui::Binding<T> draftField(AppModel* m, T Student::*field) {
    return ui::Binding<T>(
        [m, field] { return m->studentDraft.get().*field; },
        [m, field](T value) { m->studentDraft.modify([&](Student& s) { s.*field = std::move(value); }); });
}

// The id is given without its "student." prefix, which is added here. Locking disables the input
// but still shows its value.
ui::AnyView textRow(AppModel* m, const std::string& label, std::string Student::*field, const std::string& id,
                    bool locked) {
    return toolkit::FormRow(label, [&] {
        return ui::AnyView(toolkit::TextInput("", draftField<std::string>(m, field)))
            .disabled(locked)
            .id("student." + id);
    });
}

ui::AnyView divider() {
    return ui::Rectangle()
        .fill(Theme::hairline())
        .frame({.height = 1, .maxWidth = ui::infinity})
        .padding(ui::Edges::vertical, 6);
}

ui::AnyView heading(const std::string& text) {
    return ui::Text(text).font(ui::Font::system(11, ui::Font::Weight::bold));
}

// The lock covers the first six rows, whose values come from the school's system. The rows after
// the sync note are kept by the library's own staff, so they stay editable for a locked student
// too.
ui::AnyView fieldRows(AppModel* m) {
    const bool locked = m->studentIsLocked();
    ui::Views rows{
        toolkit::guideTarget(textRow(m, tr("Student ID"), &Student::admissionNumber, "id", locked), "students.id"),
        textRow(m, tr("First name"), &Student::firstName, "firstName", locked),
        textRow(m, tr("Last name"), &Student::lastName, "lastName", locked),
        textRow(m, tr("Year group"), &Student::yearGroup, "yearGroup", locked),
        textRow(m, tr("Form / class"), &Student::form, "form", locked),
        textRow(m, tr("Email"), &Student::email, "email", locked),
    };
    if (locked)
        rows.push_back(ui::AnyView(toolkit::SettingsNote(tr("These details come from the school's system and are kept "
                                                            "up to date by the sync. Change them there.")))
                           .id("student.syncNote"));
    // Passing false rather than locked is what keeps this row, the reading level and the notes
    // open for editing on synced records.
    rows.push_back(textRow(m, tr("Parent or carer's email"), &Student::parentEmail, "parentEmail", false));
    rows.push_back(textRow(m, tr("Reading level"), &Student::readingLevel, "readingLevel", false));
    // Ages are held to 0 to 19 as they are stored: typing 25 stores 19, and -3 stores 0. Zero is a
    // real choice here, meaning that the year group decides, so the lower bound must stay at 0.
    ui::Binding<int64_t> age(
        [m] { return m->studentDraft.get().readingAge; },
        [m](int64_t typed) {
            m->studentDraft.modify([&](Student& s) { s.readingAge = std::clamp<int64_t>(typed, 0, 19); });
        });
    rows.push_back(toolkit::FormRow(
        tr("Reading age"), [&] { return ui::AnyView(toolkit::IntField("", age, 70)).id("student.readingAge"); }));
    rows.push_back(toolkit::SettingsNote(
        tr("A reading level like Lexile 650L, AR 3.2 or Gold band, and the age the child reads at (0 to go by their "
           "year group). With “Stop children borrowing books above their reading level” on in Settings › Reading, "
           "harder or older books ask staff to confirm.")));
    rows.push_back(textRow(m, tr("Notes"), &Student::notes, "notes", false));
    for (const CustomField& field : m->studentCustomFields()) {
        // The binding is used after this loop has moved on, so it captures the id by value and not
        // the loop's reference to the field.
        const int64_t id = field.id;
        ui::Binding<std::string> value(
            [m, id] {
                const auto& values = m->studentDraft.get().custom;
                // A student without an entry for this field reads as empty text, and looking it up
                // adds nothing to the draft. The entry is created by the setter below on the first
                // edit, and clearing the text later leaves an entry holding an empty string.
                auto it = values.find(id);
                return it == values.end() ? std::string() : it->second;
            },
            [m, id](std::string text) { m->studentDraft.modify([&](Student& s) { s.custom[id] = std::move(text); }); });
        rows.push_back(toolkit::FormRow(field.name, [&] {
            return ui::AnyView(CustomFieldRow(field, value)).id("student.custom." + std::to_string(id));
        }));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 10, rows);
}

ui::AnyView photoRow(AppModel* m, const ChooseFile& chooseFile) {
    m->coverRevision.get();
    const std::optional<std::filesystem::path> file = studentPhotoURL(*m);
    const bool hasPhoto = m->studentPhoto.get().has_value();
    // The grey placeholder uses the same 60 by 74 as the picture, so the row keeps its size when a
    // photo is added or removed.
    ui::AnyView picture =
        file ? ui::AnyView(FileImage(*file, 60, 74, false))
             : ui::AnyView(ui::RoundedRectangle(4).fill(ui::Color::grey(0.5, 0.18)).frame({.width = 60, .height = 74}));
    // The click comes after this function has returned, so the lambda holds its own copy of
    // chooseFile instead of the reference passed in. The dialog answers through a callback, and an
    // empty answer leaves the current photo as it was.
    ui::Views buttons{ui::Button(hasPhoto ? tr("Change Photo…") : tr("Choose Photo…"), [m, chooseFile] {
                          ui::FileDialogOptions options;
                          options.kind = ui::FileDialogOptions::Kind::openFile;
                          options.title = tr("Choose a photo");
                          options.allowedExtensions = pictureExtensions();
                          options.defaultButton = tr("Choose");
                          chooseFile(options, [m](std::optional<std::filesystem::path> chosen) {
                              if (chosen) m->setStudentPhoto(*chosen);
                          });
                      }).id("student.choosePhoto")};
    if (hasPhoto)
        buttons.push_back(ui::Button(tr("Remove"), [m] { m->removeStudentPhoto(); })
                              .help(tr("Removes the picture."))
                              .id("student.removePhoto"));
    return ui::HStack(
        ui::VerticalAlignment::center, 10,
        {
            ui::AnyView(picture).id("student.photo"),
            ui::VStack(ui::HorizontalAlignment::leading, 6,
                       {
                           ui::Text(tr("Photo for the student's card")).foregroundColor(Theme::secondaryText()),
                           ui::HStack(ui::VerticalAlignment::center, 6, buttons),
                       }),
        });
}

// Needs a selected student: the id is dereferenced without a check, and body() tests for it before
// calling. The total adds up each entry in studentFines whatever its state, so amounts of 150 and
// 50 are shown as 200 in the units Money::shown takes.
ui::AnyView finesRow(AppModel* m) {
    int64_t owed = 0;
    for (const FineDetail& fine : m->studentFines.get()) owed += fine.fine.amount;
    // Taken once and captured by value, so the buttons settle the fines of the student this row
    // was built for, even if the selection changes before the click.
    const int64_t id = *m->selectedStudentID.get();
    ui::Views row{
        ui::Text(tr("Owes %@", {Money::shown(owed, m->settings.get().currencySymbol)}))
            .foregroundColor(Theme::red())
            .id("student.owes"),
        ui::Button(tr("Mark All Paid"), [m, id] { m->settleStudentFines(id, FineState::paid); })
            .help(tr("Marks all of this student's fines as paid."))
            .id("student.markAllPaid"),
    };
    // Taking payment is offered to whoever sees the row, but writing fines off only to
    // administrators.
    if (m->isAdministrator())
        row.push_back(ui::Button(tr("Waive All"), [m, id] { m->settleStudentFines(id, FineState::waived); })
                          .help(tr("Writes off all of this student's fines without taking payment."))
                          .id("student.waiveAll"));
    return ui::HStack(ui::VerticalAlignment::center, 8, row);
}

ui::AnyView actionsRow(AppModel* m) {
    const Student& draft = m->studentDraft.get();
    ui::Views row;
    // The two buttons exclude each other. Marking as left only raises confirmMarkLeft, so the
    // click by itself archives nobody, whereas restoring calls the model straight away.
    if (!draft.leftAt)
        row.push_back(
            ui::Button(tr("Mark as Left School…"), [m] { m->confirmMarkLeft = true; })
                .help(tr("Archives this student: their books are returned and they are hidden from the lists."))
                .id("student.markLeft"));
    else
        row.push_back(ui::Button(tr("Restore Student"), [m] { m->restoreStudent(); })
                          .help(tr("Brings this student back from the archive."))
                          .id("student.restore"));
    // The label names what the click will do, not the present state: an opted-out family sees
    // "Resume". Both labels run the same toggle.
    row.push_back(ui::Button(m->studentSummaryOptedOut.get() ? tr("Resume Summary Emails") : tr("Stop Summary Emails"),
                             [m] { m->toggleSummaryOptOut(); })
                      .help(tr("Reading summary emails go to the parent or carer at the end of each term unless the "
                               "family asks to stop."))
                      .id("student.summaryEmails"));
    row.push_back(ui::Button(tr("Reading Summary"), [m] { m->printStudentReadingSummary(); })
                      .help(tr("Prints a summary of this student's reading over the last 90 days, for their family."))
                      .id("student.readingSummary"));
    return ui::AnyView(ui::HStack(ui::VerticalAlignment::center, 10, row)).padding(ui::Edges::top, 6);
}

}  // namespace

// Save is offered even for a new student, since that is how the draft gets its id. Delete and
// Print wait for a saved record, and Delete for an administrator as well.
ui::AnyView StudentRecordToolbar::body() const {
    AppModel* m = model;
    const bool saved = m->studentDraft.get().id != 0;
    ui::Views icons;
    if (saved && m->isAdministrator())
        icons.push_back(ui::AnyView(DetailIcon("trash", "\U0001F5D1",
                                               tr("Deletes this record for good. Books or students that have loans "
                                                  "or fines can't be deleted."),
                                               false, [m] { m->deleteStudent(); })
                                        .named(tr("Delete")))
                            .id("student.delete"));
    icons.push_back(toolkit::guideTarget(
        ui::AnyView(DetailIcon("square.and.arrow.down", "\U0001F4BE", tr("Saves the changes to this record."), false,
                               [m] { m->saveStudent(); })
                        .named(tr("Save")))
            .id("student.save"),
        "students.save"));
    // The draft is read when the icon is clicked, not when the toolbar is built, so the card
    // carries edits made in between, saved or not.
    if (saved)
        icons.push_back(ui::AnyView(DetailIcon("printer", "\U0001F5A8", tr("Prints this student's ID card."), false,
                                               [m] { m->printStudentCards({m->studentDraft.peek()}); })
                                        .named(tr("Print")))
                            .id("student.print"));
    return DetailBar(icons);
}

// The sections come in a fixed order, and each optional one brings its own divider and heading, so
// a skipped section leaves no stray line behind. A new student sees the fields and the card note,
// with the photo, actions and lower panels following once the draft has an id.
ui::AnyView StudentRecordForm::body() const {
    AppModel* m = model;
    // Every row of the form shares one label column, wide enough for its widest word.
    toolkit::LabelColumn labels;
    const Student& draft = m->studentDraft.get();
    const bool saved = draft.id != 0;
    ui::Views column{
        ui::Text(saved ? draft.fullName() : tr("New Student"))
            .font(ui::Font::system(18, ui::Font::Weight::bold))
            .id("student.heading"),
        fieldRows(m),
        toolkit::SettingsNote(tr("The Student ID is what's scanned from the student's card at the desk.")),
    };
    if (saved) column.push_back(photoRow(m, chooseFile));
    // Must be asked before building the section, which would otherwise start with an empty card.
    if (showsReadingSection(*m)) {
        column.push_back(divider());
        column.push_back(heading(tr("Reading")));
        column.push_back(ui::AnyView(StudentReadingSection(*m)).id("student.reading"));
    }
    // Both tests are needed: finesRow dereferences the selected id, and with no fines it would
    // show a debt of zero.
    if (!m->studentFines.get().empty() && m->selectedStudentID.get()) {
        column.push_back(divider());
        column.push_back(heading(tr("Fines")));
        column.push_back(finesRow(m));
    }
    if (const auto& out = m->studentLoans.get(); !out.empty()) {
        column.push_back(divider());
        column.push_back(heading(tr("Books out")));
        for (const LoanDetail& loan : out) column.push_back(LoanRow(*m, loan, false));
    }
    // The note counts the rows listed: one loan gives "The only loan so far." and five give "The
    // last 5 loans, newest first." Nothing is sorted here, so that wording relies on
    // studentHistory already being in that order.
    if (const auto& history = m->studentHistory.get(); !history.empty()) {
        column.push_back(divider());
        column.push_back(heading(tr("Borrowing history")));
        for (const LoanDetail& loan : history) column.push_back(HistoryRow(loan, loan.bookTitle, m->now()));
        column.push_back(
            ui::AnyView(toolkit::SettingsNote(VevuvezLocalisation::plural(
                            int64_t(history.size()), "The only loan so far.", "The last %@ loans, newest first.")))
                .id("student.historyNote"));
    }
    if (draft.leftAt)
        column.push_back(ui::Text(tr("Left the school on %@.", {AppFormat::dateText(*draft.leftAt)}))
                             .foregroundColor(Theme::orange())
                             .id("student.leftLine"));
    if (saved) {
        column.push_back(divider());
        column.push_back(heading(tr("Actions")));
        column.push_back(actionsRow(m));
    }
    // The 520 limit applies to the form's own column. The suggestion and change history panels are
    // added outside that frame, so it doesn't narrow them.
    ui::Views content{ui::AnyView(ui::VStack(ui::HorizontalAlignment::leading, 10, column))
                          .frame({.maxWidth = 520, .alignment = ui::Alignment::leading()})};
    if (saved) {
        content.push_back(divider());
        content.push_back(SuggestionInsightPanel(*m));
        content.push_back(divider());
        content.push_back(ChangeHistoryPanel(*m));
    }
    return ui::VStack(ui::HorizontalAlignment::leading, 10, content);
}

}  // namespace vevuvez::desktop
