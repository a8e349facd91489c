/*
 * Builds the school holidays group and the class teachers group, which follow one pattern: the
 * entries already stored, then fields for a new one, then a button that adds it. Typed text lives
 * in fields of AppModel, bound straight to the inputs, so the add actions pass no arguments and
 * the model finds the draft in its own state. Removal differs between the two: a holiday is named
 * by its position in the list, a teacher by the class they look after.
 */
#include "Vevuvez/Screens/Settings/SchoolCalendarSettings.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

// Used for the two date fields only. The name field is given no width.
constexpr double dayFieldWidth = 160;

// A listed holiday or teacher: its name over a second line, and its Remove button.
AnyView entryRow(const std::string& title, const std::string& detail, std::function<void()> remove,
                 const std::string& id) {
    // The caller's id goes on the Remove button, not on the row, so it has to differ from row to
    // row for the buttons to be told apart.
    return HStack(VerticalAlignment::center, 8,
                  {
                      VStack(HorizontalAlignment::leading, 1,
                             {
                                 Text(title).font(Font::system(12, Font::Weight::semibold)),
                                 Text(detail).foregroundColor(Theme::secondaryText()),
                             }),
                      Spacer(),
                      Button(tr("Remove"), std::move(remove)).id(id),
                  })
        .padding(EdgeInsets{6, 10, 6, 10})
        .background(RoundedRectangle(7).fill(Theme::cardBackground()));
}

AnyView emptyLine(const std::string& text) { return Text(text).foregroundColor(Theme::secondaryText()); }

}  // namespace

// The dates are bound as text, just as typed, and nothing is parsed here. What addHoliday has to
// say about them comes back through holidayMessage, shown beside the button.
AnyView HolidaySettings::body() const {
    AppModel& m = *model;
    return SettingsGroup(tr("School holidays"), true, [&m] {
        Views rows;
        const std::vector<HolidayPeriod> periods = m.settings.get().holidays();
        if (periods.empty()) rows.push_back(emptyLine(tr("No holidays added.")));
        for (size_t i = 0; i < periods.size(); ++i) {
            // The position counts from 0 in the order holidays() gave, and it is all that
            // removeHoliday receives. If the rows are ever sorted or filtered for display, this
            // must remain the original index, or Remove would take out a different holiday.
            const int64_t position = int64_t(i);
            rows.push_back(entryRow(
                periods[i].name, periods[i].start + " – " + periods[i].end,
                [&m, position] { m.removeHoliday(position); }, "holiday.remove." + std::to_string(i)));
        }
        rows.push_back(FormRow(tr("Name"), [&m] {
            return AnyView(toolkit::TextInput(tr("Half term"), m.holidayName.binding())).id("holidayName");
        }));
        rows.push_back(FormRow(tr("First day closed"), [&m] {
            return AnyView(toolkit::TextInput(tr("dd/mm/yyyy"), m.holidayFromText.binding(), dayFieldWidth))
                .id("holidayFrom");
        }));
        rows.push_back(FormRow(tr("Last day closed"), [&m] {
            return AnyView(toolkit::TextInput(tr("dd/mm/yyyy"), m.holidayToText.binding(), dayFieldWidth))
                .id("holidayTo");
        }));
        rows.push_back(HStack(VerticalAlignment::center, 8,
                              {
                                  Button(tr("Add Holiday"), [&m] { m.addHoliday(); }),
                                  Text(m.holidayMessage.get()).foregroundColor(Theme::secondaryText()),
                              }));
        rows.push_back(
            SettingsNote(tr("A book that would fall due during a holiday, or that is lent just before one, "
                            "is due after it. Days the school is closed are never counted as late.")));
        return AnyView(VStack(HorizontalAlignment::leading, 8, rows));
    });
}

// The group name is the key for a teacher: it titles the row, tells removeClassContact which entry
// to drop and completes the button's id. Two contacts with the same group would be
// indistinguishable to all three.
AnyView TeacherSettings::body() const {
    AppModel& m = *model;
    return SettingsGroup(tr("Class teachers"), true,
                         [&m] {
                             Views rows;
                             const std::vector<ClassContact>& contacts = m.classContacts.get();
                             if (contacts.empty()) rows.push_back(emptyLine(tr("No class teachers added.")));
                             for (const ClassContact& contact : contacts) {
                                 std::string detail = contact.name;
                                 // The dot goes in only when there is something on both sides of
                                 // it. A contact with a name and an email reads "name · email";
                                 // with either one missing, the other stands alone, and with
                                 // neither the second line is empty.
                                 if (!detail.empty() && !contact.email.empty()) detail += " · ";
                                 detail += contact.email;
                                 // A copy, because contacts refers to a list held by the model and
                                 // the action runs later, perhaps after that list has been
                                 // replaced.
                                 const std::string group = contact.group;
                                 rows.push_back(entryRow(
                                     contact.group, detail, [&m, group] { m.removeClassContact(group); },
                                     "teacher.remove." + group));
                             }
                             rows.push_back(FormRow(tr("Form / class"), [&m] {
                                 return AnyView(toolkit::TextInput("7R", m.contactGroup.binding())).id("contactGroup");
                             }));
                             rows.push_back(FormRow(tr("Name"), [&m] {
                                 return AnyView(toolkit::TextInput("", m.contactName.binding())).id("contactName");
                             }));
                             rows.push_back(FormRow(tr("Email"), [&m] {
                                 return AnyView(toolkit::TextInput("", m.contactEmail.binding())).id("contactEmail");
                             }));
                             // Passes nothing: the class, name and email are taken from the three
                             // drafts bound above.
                             rows.push_back(Button(tr("Add Teacher"), [&m] { m.setClassContact(); }));
                             rows.push_back(SettingsNote(
                                 tr("With “Email each class teacher” on, they get one list of their class's overdue "
                                    "books, as often as the students' own overdue emails.")));
                             return AnyView(VStack(HorizontalAlignment::leading, 8, rows));
                         })
        .onAppear([&m] { m.loadReadingSettings(); });
}

}  // namespace vevuvez::desktop
