/*
 * Lends a list of barcodes to one borrower, or takes the listed books back, in one go. Text typed
 * in the borrower field makes the model look for matches; once a student is chosen, by search or
 * from the matches, the barcode form appears with its two buttons. Both buttons run the same model
 * call, and the outcome comes back as a message and a list of failed codes. The functions keep no
 * state of their own: the body reads it all from the model and hands it to them.
 */
#include "Vevuvez/Screens/ClassSetsScreen.hpp"

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Screens/ClassSetLoanList.hpp"
#include "Vevuvez/Shell/Components.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using toolkit::Theme;

namespace {

// The form when there is one, else the year group, which may be empty as well, so callers check
// the result. It returns a reference into the student, who must outlive its use.
const std::string& classGroup(const Student& s) { return s.form.empty() ? s.yearGroup : s.form; }

// The search field with its buttons. Clear is there only while a borrower is chosen.
ui::AnyView borrowerRow(AppModel* m, bool chosen) {
    ui::Binding<std::string> query([m] { return m->classSetQuery.get(); },
                                   [m](std::string typed) {
                                       // The text is stored before the matches are updated: the
                                       // update is given no argument and has to find the new text
                                       // in the model.
                                       m->classSetQuery = std::move(typed);
                                       m->updateClassSetMatches();
                                   });
    // Enter in the field makes the same call as the Find button, so a scanner that ends with Enter
    // needs no click.
    ui::AnyView field = toolkit::TextInput(tr("Student ID or name"), query, std::nullopt, std::nullopt, false, false,
                                           [m] { m->findClassSetStudent(); });
    // This lambda refers to the field and the flag by reference, so it is good only while
    // borrowerRow is running. The button actions run later and take the model's pointer by value.
    return toolkit::FormRow(tr("Borrower"), [&] {
        return ui::AnyView(ui::HStack({
            toolkit::accessibleLabel(field, tr("Borrower"),
                                     tr("Type or scan the borrower's ID, or part of their name."))
                .id("classSets.borrower"),
            ui::Button(tr("Find"), [m] { m->findClassSetStudent(); }).id("classSets.find"),
            ui::when(chosen, ui::Button(tr("Clear"), [m] { m->clearClassSetStudent(); }).id("classSets.clear")),
        }));
    });
}

ui::AnyView matchList(AppModel* m, const std::vector<Student>& matches) {
    return ui::VStack(ui::HorizontalAlignment::leading, 0,
                      {ui::ForEach(
                          matches, [](const Student& s) { return s.id; },
                          [m](const Student& s) {
                              // The separator appears only between two parts. With form 7B and
                              // number 1042 the line is "7B · 1042"; without a form or year group
                              // it is "1042", and without a number "7B".
                              std::string subtitle = classGroup(s);
                              if (!s.admissionNumber.empty())
                                  subtitle += (subtitle.empty() ? "" : " · ") + s.admissionNumber;
                              // The action keeps a copy of the student, because the list of
                              // matches may have been replaced by the time the row is pressed.
                              return ui::AnyView(ListRow(s.fullName(), subtitle, "", false, std::nullopt,
                                                         [m, s] { m->chooseClassSetStudent(s); }))
                                  .id("classSets.match." + std::to_string(s.id));
                          })})
        .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()});
}

// Needs a chosen borrower. The editor is bound straight to the model's text, so the buttons pass
// no barcodes, only the direction: true lends and false returns.
ui::AnyView codesForm(AppModel* m, const Student& borrower) {
    std::string line = borrower.fullName();
    if (!classGroup(borrower).empty()) line += " · " + classGroup(borrower);
    return ui::VStack(ui::HorizontalAlignment::leading, 10,
                      {
                          ui::Text(line).font(ui::Font::system(14, ui::Font::Weight::bold)).id("classSets.chosen"),
                          ui::Text(tr("Book barcodes, one on each line")).foregroundColor(Theme::secondaryText()),
                          ui::AnyView(EditorBox(m->classSetCodes.binding(), 150)).id("classSets.codes"),
                          ui::HStack(ui::VerticalAlignment::center, 8,
                                     {
                                         ui::Button(tr("Lend All"), [m] { m->runClassSet(true); })
                                             .help(tr("Lends every listed book to this borrower."))
                                             .id("classSets.lend"),
                                         ui::Button(tr("Return All"), [m] { m->runClassSet(false); })
                                             .help(tr("Returns every listed book."))
                                             .id("classSets.return"),
                                     }),
                      });
}

}  // namespace

// The values are read as references into the model and used only while the body is built.
ui::AnyView ClassSetsView::body() const {
    AppModel* m = model;
    const std::optional<Student>& borrower = m->classSetStudent.get();
    const std::vector<Student>& matches = m->classSetMatches.get();
    const std::string& message = m->classSetMessage.get();
    const std::vector<BulkResult::Failure>& problems = m->classSetProblems.get();

    // The arguments of a call are evaluated before the call, so codesForm would run even when the
    // condition is false. The inner check on the borrower is what keeps an empty optional from
    // being dereferenced, and it must stay although it repeats the condition. matchList needs no
    // such check, since an empty list is fine for it.
    ui::Views card{
        borrowerRow(m, borrower.has_value()),
        ui::when(!matches.empty(), matchList(m, matches)),
        ui::when(borrower.has_value(), borrower ? codesForm(m, *borrower) : ui::AnyView()),
        ui::when(!message.empty(),
                 ui::Text(message).font(ui::Font::system(13, ui::Font::Weight::medium)).id("classSets.message")),
        ui::ForEach(
            problems, [](const BulkResult::Failure& f) { return f.code; },
            [](const BulkResult::Failure& f) {
                // One red line for each code that failed, giving the code and the reason.
                return ui::Text(f.code + ": " + f.message).foregroundColor(Theme::red());
            }),
    };
    ui::Views content{
        toolkit::SettingsNote(tr("Lend a whole set of books to one person, such as a teacher, or "
                                 "take a set back in one go. Add the "
                                 "teacher as a student, for example with the year group Staff. The "
                                 "books-at-once limit doesn't apply.")),
        ui::VStack(ui::HorizontalAlignment::leading, 10, card)
            .padding(14)
            .frame({.maxWidth = ui::infinity, .alignment = ui::Alignment::leading()})
            .background(ui::AnyView(ui::RoundedRectangle(10).fill(Theme::panelBackground()))),
    };
    // The borrower's loans stand below the card, not in it. This view reads its loans from the
    // model itself and draws nothing when there are none.
    content.push_back(ClassSetLoanList(*m));
    return ScreenPage(*m, tr("Class Sets"), 14, {}, content);
}

}  // namespace vevuvez::desktop
