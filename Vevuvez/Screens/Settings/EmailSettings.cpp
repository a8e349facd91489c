/*
 * Builds the Email pane, where each control is bound straight to a setting in the model. Small
 * helpers turn a settings field and its setter into a binding, and row helpers put such a binding
 * beside a label, so most groups are lists of these pairs. The password and the result of a test
 * email come from the model's own state instead of the settings. Nothing is sent from here except
 * through the model's sendTestEmail. For a library on a server the whole pane gives way to one
 * note.
 */
#include "Vevuvez/Screens/Settings/EmailSettings.hpp"

#include "Vevuvez/Screens/Settings/SchoolCalendarSettings.hpp"
#include "Vevuvez/Screens/Settings/SettingsWindow.hpp"
#include "Vevuvez/Shell/RecordToolbar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailSecurity.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Controls.hpp"
#include "shared-ui/Accessibility/PlatformAccessibility.hpp"
#include "shared-ui/Guides/Guide.hpp"
#include "shared-ui/Input/TextInput.hpp"
#include "shared-ui/Menus/Menus.hpp"
#include "shared-ui/Settings/SettingsViews.hpp"
#include "shared-ui/Theme/Theme.hpp"

namespace vevuvez::desktop {

using namespace ui;
using toolkit::FormRow;
using toolkit::SettingsGroup;
using toolkit::SettingsNote;
using toolkit::Theme;

namespace {

// Shared by the text fields, the password field and the security menu in the mail server group, so
// that they come out equally wide.
constexpr double fieldWidth = 260;
// For the summary dates and the note for families, which hold longer text.
constexpr double wideFieldWidth = 320;
constexpr int portWidth = 80;
constexpr int dayFieldWidth = 60;
// The row with the test button has no label in front of it, so this padding moves it in from the
// left edge instead.
constexpr double controlIndent = 84;
constexpr int bodyHeight = 120;

// The setting is named by a pointer to its field and a pointer to its setter. With smtpHost and
// setSmtpHost, reading gives m.settings.get().smtpHost and typing calls m.setSmtpHost(value). The
// compiler checks the types alone, so a field paired with another string's setter would still
// build: keep each pair matched.
Binding<std::string> textSetting(AppModel& m, std::string LibrarySettings::*field,
                                 void (AppModel::*setter)(const std::string&)) {
    return Binding<std::string>([&m, field] { return m.settings.get().*field; },
                                [&m, setter](std::string value) { (m.*setter)(value); });
}

// The same pairing for whole numbers. The number is passed on to the setter just as the field
// gives it, with 0 treated like any other value.
Binding<int64_t> numberSetting(AppModel& m, int64_t LibrarySettings::*field, void (AppModel::*setter)(int64_t)) {
    return Binding<int64_t>([&m, field] { return m.settings.get().*field; },
                            [&m, setter](int64_t value) { (m.*setter)(value); });
}

// The same pairing for switches. The setter is told the new state rather than asked to toggle, so
// repeating a call with the same value asks for the same result.
Binding<bool> switchSetting(AppModel& m, bool LibrarySettings::*field, void (AppModel::*setter)(bool)) {
    return Binding<bool>([&m, field] { return m.settings.get().*field; }, [&m, setter](bool on) { (m.*setter)(on); });
}

// The inner closure captures by value, which copies the strings behind the reference parameters.
// It therefore stays valid after this function has returned and the caller's temporary labels are
// gone.
AnyView textRow(const std::string& label, const std::string& placeholder, Binding<std::string> value, double width,
                const std::string& id) {
    return FormRow(label, [=] { return toolkit::TextInput(placeholder, value, width).id(id); });
}

// The closed menu and its entries take their wording from the same title() function, so the
// current choice reads the same in both places. Each entry copies its own security value, as the
// loop variable is gone by the time an entry is chosen.
AnyView securityMenu(AppModel& m) {
    std::vector<toolkit::PopupEntry> entries;
    for (MailSecurity security : {MailSecurity::startTLS, MailSecurity::ssl, MailSecurity::none})
        entries.emplace_back(title(security), [&m, security] { m.setSmtpSecurity(security); });
    return toolkit::PopupMenu(title(m.settings.get().smtpSecurity), entries, fieldWidth).id("email.security");
}

AnyView mailServerGroup(AppModel& m) {
    return SettingsGroup(tr("Mail server"), true, [&m] {
        // The password isn't a field of LibrarySettings, so textSetting can't reach it and the
        // binding is written out by hand against the model's mailPassword.
        Binding<std::string> password([&m] { return m.mailPassword.get(); },
                                      [&m](std::string typed) { m.setMailPassword(typed); });
        // Starts with the button alone. The result of the last test is added beside it once the
        // model has a message, so no empty text takes up room before then.
        Views testLine{toolkit::guideTarget(Button(tr("Send Test Email"), [&m] { m.sendTestEmail(); })
                                                .help(tr("Sends a test email to the From address, to check the "
                                                         "mail settings."))
                                                .id("email.test"),
                                            "email.test")};
        if (!m.mailTestMessage.get().empty())
            testLine.push_back(
                Text(m.mailTestMessage.get()).foregroundColor(Theme::secondaryText()).id("email.testMessage"));
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                textRow(tr("Server"), "smtp.example.org",
                        textSetting(m, &LibrarySettings::smtpHost, &AppModel::setSmtpHost), fieldWidth, "email.server"),
                FormRow(tr("Port"),
                        [&m] {
                            return toolkit::IntField(
                                       "", numberSetting(m, &LibrarySettings::smtpPort, &AppModel::setSmtpPort),
                                       portWidth)
                                .id("email.port");
                        }),
                FormRow(tr("Security"), [&m] { return securityMenu(m); }),
                textRow(tr("User name"), tr("Usually the email address"),
                        textSetting(m, &LibrarySettings::smtpUser, &AppModel::setSmtpUser), fieldWidth, "email.user"),
                FormRow(tr("Password"),
                        [password] {
                            // The binding is captured by value because it is a local variable of
                            // the surrounding closure. The width is set with frame() here, where
                            // the neighbouring fields take it as an argument.
                            return SecureField(tr("Not shown again"), password)
                                .frame(fieldWidth, std::nullopt)
                                .id("email.password");
                        }),
                textRow(tr("From name"), tr("Oakfield School Library"),
                        textSetting(m, &LibrarySettings::fromName, &AppModel::setFromName), fieldWidth,
                        "email.fromName"),
                textRow(tr("From address"), "library@school.example",
                        textSetting(m, &LibrarySettings::fromAddress, &AppModel::setFromAddress), fieldWidth,
                        "email.fromAddress"),
                HStack(VerticalAlignment::center, 8, testLine).padding(Edges::leading, controlIndent),
                SettingsNote(tr("Use your school's email provider's SMTP details (for Microsoft 365 and Google "
                                "Workspace this is usually an app password, not the normal sign-in). The test goes "
                                "to the From address. The password is kept in a private file beside the library "
                                "database, not in the database or its backups.")),
            });
    });
}

// A number with its unit after it. It isn't limited to days: the hour to send from uses it too,
// with "o'clock" as the unit. Label, unit, binding and id are copied into the closure for the same
// reason as in textRow.
AnyView dayRow(const std::string& label, const std::string& unit, Binding<int64_t> value, const std::string& id) {
    return FormRow(label, [=] {
        return HStack(VerticalAlignment::center, 6,
                      {
                          toolkit::IntField("", value, dayFieldWidth).id(id),
                          Text(unit),
                      });
    });
}

// What 0 means differs from row to row and is told to the user in the unit text: it turns off the
// due-soon and overdue reminders, but in the repeat row it means a single reminder. A change to
// either meaning has to be made in these texts as well.
AnyView whenGroup(AppModel& m) {
    return SettingsGroup(tr("When to send"), true, [&m] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                toolkit::CheckRow(tr("Send reminders automatically"),
                                  switchSetting(m, &LibrarySettings::remindersAuto, &AppModel::setRemindersAuto))
                    .id("email.auto"),
                dayRow(tr("Send from"), tr("o'clock"),
                       numberSetting(m, &LibrarySettings::remindFromHour, &AppModel::setRemindFromHour),
                       "email.fromHour"),
                dayRow(tr("Due soon"), tr("days before the due date (0 for never)"),
                       numberSetting(m, &LibrarySettings::remindDueSoonDays, &AppModel::setRemindDueSoonDays),
                       "email.dueSoon"),
                dayRow(tr("Overdue"), tr("days after the due date (0 for never)"),
                       numberSetting(m, &LibrarySettings::remindOverdueAfterDays, &AppModel::setRemindOverdueAfterDays),
                       "email.overdue"),
                dayRow(tr("Then every"), tr("days (0 sends just one)"),
                       numberSetting(m, &LibrarySettings::remindOverdueEveryDays, &AppModel::setRemindOverdueEveryDays),
                       "email.every"),
                toolkit::CheckRow(
                    tr("Tell students when a reserved book is ready"),
                    switchSetting(m, &LibrarySettings::remindReservations, &AppModel::setRemindReservations))
                    .id("email.reservations"),
                toolkit::CheckRow(tr("Email each class teacher their class's overdue books"),
                                  switchSetting(m, &LibrarySettings::remindTeachers, &AppModel::setRemindTeachers))
                    .id("email.teachers"),
                toolkit::CheckRow(tr("Email a parent or carer about their child's overdue books"),
                                  switchSetting(m, &LibrarySettings::remindParents, &AppModel::setRemindParents))
                    .id("email.parents"),
                SettingsNote(tr("Emails go to the address on each student's record, one email per student listing "
                                "all their books. A book is never emailed about twice for the same reminder, and a "
                                "failed send is retried after 6 hours. Automatic sending only happens while Vevuvez "
                                "is open. See what's due under Reminders in the sidebar.")),
            });
    });
}

// The dates are one string, with commas between them and the day first, as the placeholder shows.
// They go to setSummaryDates as typed, without being split or checked here. The note's "the hour
// above" is the "Send from" row in whenGroup, so this group has to stay below that one.
AnyView summariesGroup(AppModel& m) {
    return SettingsGroup(tr("End-of-term reading summaries"), true, [&m] {
        return VStack(
            HorizontalAlignment::leading, 8,
            {
                toolkit::CheckRow(tr("Email each family a reading summary at the end of every term"),
                                  switchSetting(m, &LibrarySettings::summaryAuto, &AppModel::setSummaryAuto))
                    .id("email.summaryAuto"),
                textRow(tr("Send on"), "18/12/2026, 02/04/2027, 20/07/2027",
                        textSetting(m, &LibrarySettings::summaryDates, &AppModel::setSummaryDates), wideFieldWidth,
                        "email.summaryDates"),
                textRow(tr("Note for families"), tr("Added to the bottom of every summary (optional)"),
                        textSetting(m, &LibrarySettings::summaryNote, &AppModel::setSummaryNote), wideFieldWidth,
                        "email.summaryNote"),
                SettingsNote(tr("On each day listed (from the hour above, while Vevuvez is running) every student "
                                "who borrowed a book since the last one is emailed their summary at their parent or "
                                "carer's address. Families who have asked to stop are left out. Each summary has a "
                                "link to stop them when Settings › Reading has the web address parents use.")),
            });
    });
}

// All that one editor needs for one kind of email: its standard texts, the settings fields that
// hold the school's own texts, and the setters for them. wordingGroup fills it by position, and
// subject and body have the same types throughout, so swapping two members here, or two values
// there, would still compile and save text in the wrong place.
struct Wording {
    std::string title;
    std::string standardSubject;
    std::string standardBody;
    // These name a field and not its value, so the editor reads the setting as it is at the time.
    std::string LibrarySettings::*subject;
    std::string LibrarySettings::*body;
    void (AppModel::*setSubject)(const std::string&);
    void (AppModel::*setBody)(const std::string&);
    // The prefix for the ids of the editor's controls: "email.overdueWording" gives
    // "email.overdueWording.subject", ".body" and ".standard". It has to differ for each email.
    std::string id;
};

// An empty setting stands for the standard wording, and the two fields show that differently: the
// subject stays empty with the standard text as its placeholder, while the message box is filled
// with the standard text, ready to be edited.
AnyView wordingEditor(AppModel& m, const Wording& w) {
    // With nothing stored the box shows the standard message. Changing one word then stores the
    // whole message, standard parts included, and from there on the stored text is shown. Clearing
    // the box stores an empty string, which brings the standard message back. The field, the
    // standard text and the setter are copied out of w, which doesn't outlive the building of the
    // group.
    Binding<std::string> body(
        [&m, field = w.body, standard = w.standardBody] {
            const std::string& stored = m.settings.get().*field;
            return stored.empty() ? standard : stored;
        },
        [&m, setter = w.setBody](std::string text) { (m.*setter)(text); });
    // "Use Standard Wording" stores empty strings rather than the standard texts, so the email
    // counts as unedited again and follows any later change to the standard wording. The button's
    // closure holds a copy of w, since it runs long after the list it came from is gone.
    return VStack(
        HorizontalAlignment::leading, 6,
        {
            Text(w.title).font(Font::system(13, Font::Weight::bold)),
            toolkit::accessibleLabel(toolkit::TextInput(w.standardSubject, textSetting(m, w.subject, w.setSubject))
                                         .frame({.maxWidth = infinity}),
                                     tr("Subject"), w.title)
                .id(w.id + ".subject"),
            toolkit::accessibleLabel(EditorBox(body, bodyHeight), tr("Message"), w.title).id(w.id + ".body"),
            HStack(VerticalAlignment::center, 8,
                   {
                       Button(tr("Use Standard Wording"),
                              [&m, w] {
                                  (m.*w.setSubject)("");
                                  (m.*w.setBody)("");
                              })
                           .help(tr("Goes back to the standard wording for this email."))
                           .id(w.id + ".standard"),
                   }),
        });
}

AnyView wordingGroup(AppModel& m) {
    return SettingsGroup(tr("Wording"), false, [&m] {
        // The order within each entry is the order of the members of Wording. A further kind of
        // email needs just another entry here, once it has its fields in LibrarySettings and its
        // setters in AppModel.
        const std::vector<Wording> wordings = {
            {tr("Due soon"), ReminderText::dueSoonSubject(), ReminderText::dueSoonBody(),
             &LibrarySettings::dueSoonSubject, &LibrarySettings::dueSoonBody, &AppModel::setDueSoonSubject,
             &AppModel::setDueSoonBody, "email.dueSoonWording"},
            {tr("Overdue"), ReminderText::overdueSubject(), ReminderText::overdueBody(),
             &LibrarySettings::overdueSubject, &LibrarySettings::overdueBody, &AppModel::setOverdueSubject,
             &AppModel::setOverdueBody, "email.overdueWording"},
            {tr("Reserved book ready"), ReminderText::readySubject(), ReminderText::readyBody(),
             &LibrarySettings::readySubject, &LibrarySettings::readyBody, &AppModel::setReadySubject,
             &AppModel::setReadyBody, "email.readyWording"},
        };
        Views rows{
            SettingsNote(tr("Placeholders: {firstName}, {student}, {school}, {books}, {count} and {fine} "
                            "(late fines, overdue emails only)."))};
        // Passing a reference to an element of this local list is enough, because wordingEditor
        // copies whatever its closures need later.
        for (const Wording& w : wordings) rows.push_back(wordingEditor(m, w));
        return VStack(HorizontalAlignment::leading, 14, rows);
    });
}

}  // namespace

AnyView EmailSettings::body() const {
    AppModel& m = *model;
    // The remote test comes before any group is built, so none of the mail settings can be edited
    // from this pane for a library on a server. Without an open store the full pane is shown.
    if (m.store && m.store->isRemote())
        return singleGroupPane(tr("section|Email"), [] {
            return SettingsNote(tr("Email is sent by the server. Set it up in the web version's Settings › Email."));
        });
    return VStack(HorizontalAlignment::leading, 0,
                  {
                      mailServerGroup(m),
                      whenGroup(m),
                      summariesGroup(m),
                      TeacherSettings(m),
                      wordingGroup(m),
                  });
}

}  // namespace vevuvez::desktop
