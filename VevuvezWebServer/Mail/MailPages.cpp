/*
 * Builds the email settings page and the reminders page as HTML strings and handles what their
 * forms post. A settings post goes through one shared step that lays the form over the stored
 * settings, stores them and then keeps a newly typed password through Mailer; saving and testing
 * differ in what follows. Handlers that succeed answer with a redirect, so reloading the page
 * doesn't post again. Reminder wording is stored empty when it equals the standard text and filled
 * in again for display, so the reading and showing sides must agree on that rule.
 */
#include "VevuvezWebServer/Mail/MailPages.hpp"

#include <algorithm>
#include <vector>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/MailSecurity.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Mail/ReminderRun.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Mail/TestEmail.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Mail/ReminderRuns.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Where the settings handlers redirect to. The form actions, the link in statusLine and the route
// registrations spell the path out themselves, so a change here must be made there too.
const std::string settingsPath = "/settings/email";

// Plain digits without grouping, as the value of a number input has to be: 1000 gives "1000".
std::string number(int64_t value) { return std::to_string(value); }
// The inner text is placed as it is, so it must already be markup with its user text escaped.
std::string grid(std::string_view inner) { return "<div class=\"grid2\">" + std::string(inner) + "</div>"; }
// The extra attributes are handed on as they come; callers escape any text they put in them, such
// as a translated placeholder.
std::string field(std::string_view name, std::string_view label, std::string_view type, std::string_view value,
                  std::string_view extra = "") {
    return labelledInput(name, label, type, value, extra) + "<br>";
}
// Escapes the heading but not the inner markup, so pass the heading raw and the inner part already
// escaped.
std::string card(std::string_view heading, std::string_view inner) {
    return "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(heading) + "</h2>" + std::string(inner) +
           "</div>";
}

// The field exactly as it arrived, with no trimming, which matters for a password. A field that
// wasn't posted reads as empty, the same as one left blank.
std::string posted(const Req& req, const std::string& name) {
    auto found = req.form.find(name);
    return found == req.form.end() ? "" : found->second;
}

// Browsers post the line breaks of a textarea as CR LF. Dropping the CR lets an unedited body
// compare equal to a standard text written with plain line feeds.
std::string withoutCarriageReturns(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows it: "a\r\nb" becomes "a\nb", while a lone CR, or one
        // at the very end, is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        joined += text[i];
    }
    return joined;
}

// The three reminder kinds of the wording card, in page order.
struct WordingKind {
    // Prefix of the two form fields and also the value of the reset button, so "overdue" posts as
    // overdueSubject, overdueBody and reset=overdue. wordingCard writes these names and
    // readReminderText reads them back.
    const char* kind;
    const char* heading;
    // Pointers to members, so that one loop can both show and store the wording of each kind.
    std::string LibrarySettings::*subject;
    std::string LibrarySettings::*body;
    // Functions rather than strings, so the standard wording is fetched when a page is built or a
    // form is read, not when the table is initialised.
    std::string (*standardSubject)();
    std::string (*standardBody)();
};

// Adding a row is enough for the card and for applyEmailSettings, as both loop over this table.
// The headings stay untranslated here and go through tr when shown.
const WordingKind wordingKinds[] = {
    {"dueSoon", "Due soon", &LibrarySettings::dueSoonSubject, &LibrarySettings::dueSoonBody,
     ReminderText::dueSoonSubject, ReminderText::dueSoonBody},
    {"overdue", "Overdue", &LibrarySettings::overdueSubject, &LibrarySettings::overdueBody,
     ReminderText::overdueSubject, ReminderText::overdueBody},
    {"ready", "Reserved book ready", &LibrarySettings::readySubject, &LibrarySettings::readyBody,
     ReminderText::readySubject, ReminderText::readyBody},
};

// A blank stored text means the standard wording is in use. This is the counterpart of
// readReminderText, which stores an empty text for wording left at the standard.
std::string shownText(const std::string& stored, const std::string& standard) {
    return text::trimmed(stored).empty() ? standard : stored;
}

std::string wordingCard(const LibrarySettings& s) {
    std::string inner =
        helpText(tr("Placeholders: {firstName}, {student}, {school}, {books}, {count} and {fine} "
                    "(late fines, overdue emails only)."));
    for (const auto& kind : wordingKinds) {
        // Escaped once here because it is used three times below, as heading text and inside two
        // aria-label attributes.
        std::string heading = htmlEscape(tr(kind.heading));
        // Goes into the markup unescaped, which works because it comes from the constant table and
        // not from input.
        std::string name = kind.kind;
        // The reset button submits the whole settings form, so pressing it also saves the other
        // fields. Its value tells readReminderText which kind to clear; the other kinds are read
        // as typed.
        inner += "<h3>" + heading + "</h3><input type=\"text\" name=\"" + name + "Subject\" value=\"" +
                 htmlEscape(shownText(s.*kind.subject, kind.standardSubject())) + "\" aria-label=\"" + heading +
                 "\"><br><textarea name=\"" + name + "Body\" rows=\"8\" style=\"margin-top:8px\" aria-label=\"" +
                 heading + "\">" + htmlEscape(shownText(s.*kind.body, kind.standardBody())) +
                 "</textarea><br><p><button class=\"plain small\" name=\"reset\" value=\"" + name + "\">" +
                 htmlEscape(tr("Use Standard Wording")) + "</button></p>";
    }
    return card(tr("Wording"), inner);
}

// The stored password is never written into the page. Its field is always empty, and
// passwordStored merely changes the placeholder to dots; a field left empty keeps the password
// there is, since applyEmailForm skips it.
std::string mailServerCard(const LibrarySettings& s, bool passwordStored) {
    std::string securities;
    // The options come from the enum itself and post its raw value, which applyEmailSettings turns
    // back with fromRawValue.
    for (auto security : allCases<MailSecurity>())
        securities += optionTag(rawValue(security), title(security), security == s.smtpSecurity);
    std::string inner =
        grid(field("smtpHost", tr("Server"), "text", s.smtpHost,
                   "placeholder=\"" + htmlEscape(tr("smtp.yourschool.org")) + "\" autocapitalize=\"none\"") +
             field("smtpPort", tr("Port"), "number", number(s.smtpPort), "min=\"1\" max=\"65535\"") +
             "<div><label for=\"f-smtpSecurity\">" + htmlEscape(tr("Security")) +
             "</label><select id=\"f-smtpSecurity\" name=\"smtpSecurity\">" + securities + "</select></div>" +
             field("smtpUser", tr("User name"), "text", s.smtpUser,
                   "placeholder=\"" + htmlEscape(tr("Usually the email address")) +
                       "\" autocomplete=\"off\" autocapitalize=\"none\"") +
             field("smtpPassword", tr("Password"), "password", "",
                   "placeholder=\"" + htmlEscape(passwordStored ? "••••••••" : tr("Not shown again")) +
                       "\" autocomplete=\"new-password\"") +
             field("fromName", tr("From name"), "text", s.fromName,
                   "placeholder=\"" + htmlEscape(tr("Hillside School Library")) + "\"") +
             field("fromAddress", tr("From address"), "email", s.fromAddress,
                   "placeholder=\"" + htmlEscape(tr("library@yourschool.org")) + "\""));
    return card(tr("Mail server"),
                inner + helpText(tr("Use your school's email provider's SMTP details (for Microsoft 365 and Google "
                                    "Workspace this is usually an app password, not the normal sign-in). The test "
                                    "goes to the From address. The password is kept in a private file beside the "
                                    "library database, not in the database or its backups.")));
}

// The min and max given here are hints to the browser. applyEmailSettings passes the same ranges
// when it reads the form, so change both together.
std::string whenToSendCard(const LibrarySettings& s) {
    std::string hourLabel = tr("Send from (o'clock)");
    return card(
        tr("When to send"),
        settingsCheckbox("remindersAuto", tr("Send reminders automatically"), s.remindersAuto) +
            grid(field("remindFromHour", hourLabel, "number", number(s.remindFromHour), "min=\"0\" max=\"23\"") +
                 field("remindDueSoonDays", tr("Due soon"), "number", number(s.remindDueSoonDays),
                       "min=\"0\" max=\"60\"") +
                 field("remindOverdueAfterDays", tr("Overdue"), "number", number(s.remindOverdueAfterDays),
                       "min=\"0\" max=\"365\"") +
                 field("remindOverdueEveryDays", tr("Then every"), "number", number(s.remindOverdueEveryDays),
                       "min=\"0\" max=\"365\"")) +
            helpText(tr("days before the due date (0 for never)") + " · " +
                     tr("days after the due date (0 for never)") + " · " + tr("days (0 sends just one)")) +
            settingsCheckbox("remindReservations", tr("Tell students when a reserved book is ready"),
                             s.remindReservations) +
            settingsCheckbox("remindTeachers", tr("Email each class teacher their class's overdue books"),
                             s.remindTeachers) +
            settingsCheckbox("remindParents", tr("Email a parent or carer about their child's overdue books"),
                             s.remindParents) +
            helpText(tr("Emails go to the address on each student's record, one email per student listing all "
                        "their books. A book is never emailed about twice for the same reminder, and a failed send "
                        "is retried after 6 hours. Automatic sending only happens while Vevuvez is open. See what's "
                        "due under Reminders in the sidebar.")));
}

// The dates travel as one line of text, and applyEmailSettings stores that text without parsing
// it.
std::string summariesCard(const LibrarySettings& s) {
    return card(
        tr("End-of-term reading summaries"),
        settingsCheckbox("summaryAuto", tr("Email each family a reading summary at the end of every term"),
                         s.summaryAuto) +
            grid(field("summaryDates", tr("Send on"), "text", s.summaryDates,
                       "placeholder=\"" + htmlEscape(tr("18/12/2026, 02/04/2027, 20/07/2027")) + "\"") +
                 field("summaryNote", tr("Note for families"), "text", s.summaryNote,
                       "placeholder=\"" + htmlEscape(tr("Added to the bottom of every summary (optional)")) + "\"")) +
            helpText(tr("On each day listed (from the hour above, while Vevuvez is running) every student "
                        "who borrowed a book since the last one is emailed their summary at their parent or "
                        "carer's address. Families who have asked to stop are left out. Each summary has a "
                        "link to stop them when Settings › Reading has the web address parents use.")));
}

// Saves the form's settings, then a newly typed password. A failure of either is the error flash
// and the way back (a value the store refuses the page again, as typed); "Saved." and the test
// e-mail come only after both.
std::optional<http::Response> applyEmailForm(Req& req) {
    // Declared outside both callbacks because the first fills it in and the second builds the page
    // from it, so a refused form comes back with what was typed.
    LibrarySettings typed;
    std::string password = posted(req, "smtpPassword");
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& store) {
                // Starting from the stored settings keeps the values that this form doesn't carry;
                // applyEmailSettings then overwrites just the ones it does.
                typed = store.settings();
                applyEmailSettings(typed, req);
                // Before anything is saved, so a refused password changes nothing.
                if (!password.empty()) Mailer::checkPassword(password);
                store.saveSettings(typed);
                store.logActivity("Changed the email settings", "", req.staff, Date::now());
            },
            [&](LibraryStore& store) { return emailSettingsPage(store, req, typed); }))
        return refused;
    // The password is kept apart from the settings and written after them. If this write fails,
    // the settings have already been saved and the message concerns the password alone. An empty
    // field means no change, so a stored password can't be cleared from here.
    if (!password.empty() && !Mailer::savePassword(password)) {
        req.flash(tr("The mail password couldn't be saved. Check that the library's folder can be written to."), true);
        return redirectResponse(refererPath(req.request));
    }
    return std::nullopt;
}

http::Response saveForm(Req& req) {
    if (auto refused = applyEmailForm(req)) return *refused;
    req.flash(tr("Saved."));
    return redirectResponse(settingsPath);
}

http::Response testEmail(Req& req) {
    if (auto refused = applyEmailForm(req)) return *refused;
    // Read again from the store, so the test runs on what was just saved, and savedPassword below
    // likewise gives a password typed in this same post.
    LibrarySettings settings = req.app.withStore([](LibraryStore& store) { return store.settings(); });
    // The form may be saved while incomplete, so readiness is checked here before a connection is
    // tried.
    if (!Mailer::isReady(settings)) {
        req.flash(tr("Fill in the mail server and From address first."), true);
        return redirectResponse(settingsPath);
    }
    // sendMail gives back a failure text or nothing. The failure goes into the flash as an error;
    // otherwise the message names the From address.
    if (auto failure = sendMail(testEmailMessage(settings, Date::now()), settings, Mailer::savedPassword()))
        req.flash(tr("Failed: %@", {*failure}), true);
    else
        req.flash(tr("Sent to %@.", {settings.fromAddress}));
    return redirectResponse(settingsPath);
}

http::Response setClassContact(Req& req) {
    // The add form on the settings page posts these three fields; what the store refuses is
    // answered through refusedChange, and no "Saved." is shown then.
    ClassContact contact{.group = req.value("group"), .name = req.value("name"), .email = req.value("email")};
    if (auto refused = refusedChange(req, [&](LibraryStore& store) { store.setClassContact(contact); }))
        return *refused;
    req.flash(tr("Saved."));
    return redirectResponse(settingsPath);
}

http::Response deleteClassContact(Req& req) {
    // The class name alone identifies the contact to remove; each table row carries it in a hidden
    // field.
    std::string group = req.value("group");
    if (auto refused = refusedChange(req, [&](LibraryStore& store) { store.deleteClassContact(group); }))
        return *refused;
    return redirectResponse(settingsPath);
}

http::Response sendRemindersNow(Req& req) {
    ReminderRunAnswer answer = runReminders(req.app, false, Date::now());
    // No run means nothing was attempted. Any reason other than busy is reported as email not
    // being set up, so a new NoReminderRun value needs its own message here.
    if (!answer.run) {
        req.flash(answer.why == NoReminderRun::busy ? tr("Emails are already being sent. Try again in a minute.")
                                                    : tr("Email isn't set up yet."),
                  true);
    } else if (answer.run->nothingDue) {
        req.flash(tr("Nothing to send."));
    } else {
        // Shown as an error only when nothing got through: 0 sent and 2 failed is an error, while
        // 3 sent and 1 failed is an ordinary message whose text comes from summary.
        req.flash(summary(*answer.run), answer.run->sent == 0 && answer.run->failed > 0);
    }
    return redirectResponse("/reminders");
}

std::string statusLine(const LibrarySettings& s, bool ready) {
    // Missing setup comes first, because the automatic sending setting says nothing useful until
    // mail can be sent.
    if (!ready) {
        return "<p><span style=\"color:var(--bad)\">" + htmlEscape(tr("Email isn't set up yet.")) +
               "</span> <a class=\"button plain small\" href=\"/settings/email\">" + htmlEscape(tr("Open Settings…")) +
               "</a></p>";
    }
    if (s.remindersAuto) {
        return helpText(
            tr("Reminders are sent automatically from %@:00 each day while Vevuvez is open. You can "
               "also send them now.",
               {number(s.remindFromHour)}));
    }
    return helpText(tr("Automatic sending is off (Settings › Email). Press Send Now to send what's listed below."));
}

std::string dueRow(const PendingReminder& reminder) {
    std::vector<std::string> titles;
    for (const auto& item : reminder.items) titles.push_back(item.title);
    std::string joined;
    for (const auto& t : titles) joined += (joined.empty() ? "" : ", ") + t;
    // Uses the same address check as the Send Now button in remindersPage, so the button is
    // disabled when every row shows the missing address text.
    std::string address =
        isValidEmailAddress(reminder.to)
            ? "<span class=\"muted\">" + htmlEscape(reminder.to) + "</span>"
            : "<span style=\"color:var(--bad)\">" + htmlEscape(tr("No email address on file")) + "</span>";
    return "<tr><td><strong>" + htmlEscape(reminder.studentName) + "</strong> <span class=\"muted\">·</span> " +
           htmlEscape(title(reminder.kind)) + "<br><span class=\"muted\">" + htmlEscape(joined) +
           "</span></td><td style=\"text-align:right\">" + address + "</td></tr>";
}

std::string logRow(const ReminderLogEntry& entry) {
    std::string mark = entry.error ? "<span style=\"color:var(--bad)\">✗</span>" : "✓";
    // A failed entry shows its error in the place of the time, so the time of a failed attempt
    // isn't visible in the list.
    std::string when = entry.error ? htmlEscape(*entry.error) : htmlEscape(AppFormat::dateTimeText(entry.sentAt));
    return "<tr><td>" + mark + " " + htmlEscape(entry.studentName) + " · " + htmlEscape(title(entry.kind)) + " · " +
           htmlEscape(entry.bookTitle) + "</td><td class=\"muted\" style=\"text-align:right\">" + when + "</td></tr>";
}

// How many log entries remindersPage asks the store for.
constexpr int64_t historyShown = 40;

}  // namespace

// Returns the subject and body to store, where empty stands for the standard wording. An unedited
// or blank field therefore keeps following the standard text if that text changes later, instead
// of freezing a copy of it.
std::pair<std::string, std::string> readReminderText(std::string_view kind, const std::string& standardSubject,
                                                     const std::string& standardBody, const Req& req) {
    // Reset applies to the one kind whose name the button posted, and whatever was typed in its
    // two fields is ignored.
    if (auto reset = req.form.find("reset"); reset != req.form.end() && reset->second == kind) return {"", ""};
    std::string name(kind);
    std::string subject = text::trimmed(posted(req, name + "Subject"));
    std::string body = text::trimmed(withoutCarriageReturns(posted(req, name + "Body")));
    if (subject == standardSubject) subject.clear();
    // The posted body has been trimmed, so the standard one is trimmed too; otherwise a standard
    // text ending in a line break would never match and would be stored as custom wording.
    if (body == text::trimmed(standardBody)) body.clear();
    return {subject, body};
}

void applyEmailSettings(LibrarySettings& s, const Req& req) {
    s.smtpHost = req.value("smtpHost");
    int64_t port = req.int_("smtpPort", 1, 65535, s.smtpPort);
    // A missing or unknown value gives nothing, and the present security setting then stays.
    auto security = fromRawValue<MailSecurity>(req.value("smtpSecurity"));
    // Must be worked out before the next line overwrites the old value it compares with.
    bool securityChanged = security && *security != s.smtpSecurity;
    if (security) s.smtpSecurity = *security;
    // The usual port follows a change of security; a port of the school's own choosing stays.
    if (securityChanged && (port == 587 || port == 465)) {
        if (s.smtpSecurity == MailSecurity::ssl) port = 465;
        if (s.smtpSecurity == MailSecurity::startTLS) port = 587;
    }
    s.smtpPort = port;
    s.smtpUser = req.value("smtpUser");
    s.fromName = req.value("fromName");
    s.fromAddress = req.value("fromAddress");
    s.remindersAuto = postedCheckbox(req, "remindersAuto");
    s.remindFromHour = req.int_("remindFromHour", 0, 23, s.remindFromHour);
    s.remindDueSoonDays = req.int_("remindDueSoonDays", 0, 60, s.remindDueSoonDays);
    s.remindOverdueAfterDays = req.int_("remindOverdueAfterDays", 0, 365, s.remindOverdueAfterDays);
    s.remindOverdueEveryDays = req.int_("remindOverdueEveryDays", 0, 365, s.remindOverdueEveryDays);
    s.remindReservations = postedCheckbox(req, "remindReservations");
    s.remindTeachers = postedCheckbox(req, "remindTeachers");
    s.remindParents = postedCheckbox(req, "remindParents");
    s.summaryAuto = postedCheckbox(req, "summaryAuto");
    s.summaryDates = req.value("summaryDates");
    s.summaryNote = req.value("summaryNote");
    for (const auto& kind : wordingKinds) {
        // Assigns the returned pair straight to the two settings fields of this kind, subject
        // first.
        std::tie(s.*kind.subject, s.*kind.body) =
            readReminderText(kind.kind, kind.standardSubject(), kind.standardBody(), req);
    }
}

std::string classContactsSection(LibraryStore& store, const Req& req) {
    std::vector<ClassContact> contacts;
    // A failed read shows as an empty list, so the rest of the settings page and the add form
    // still appear.
    try {
        contacts = store.classContacts();
    } catch (const std::exception&) {
        contacts.clear();
    }
    std::string html =
        "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(tr("Class teachers")) + "</h2><br>";
    if (contacts.empty()) {
        html += helpText(tr("No class teachers added."));
    } else {
        html += "<table>";
        for (const auto& contact : contacts) {
            // Each row has a form of its own with its own CSRF field, so Remove posts just that
            // class.
            html += "<tr><td><strong>" + htmlEscape(contact.group) + "</strong></td><td>" + htmlEscape(contact.name) +
                    "</td><td class=\"muted\">" + htmlEscape(contact.email) +
                    "</td><td style=\"text-align:right\"><form method=\"post\" "
                    "action=\"/settings/email/teachers/delete\">" +
                    csrfInput(req) + hiddenInput("group", contact.group) + "<button class=\"plain small\">" +
                    htmlEscape(tr("Remove")) + "</button></form></td></tr>";
        }
        html += "</table>";
    }
    html += "<form method=\"post\" action=\"/settings/email/teachers\" class=\"grid2\" style=\"margin-top:12px\">" +
            csrfInput(req) + labelledInput("group", tr("Form / class"), "text", "", "required placeholder=\"7R\"") +
            labelledInput("name", tr("Name"), "text", "") +
            labelledInput("email", tr("Email"), "email", "", "required") + "<p><button class=\"plain\">" +
            htmlEscape(tr("Add Teacher")) + "</button></p></form>";
    html +=
        helpText(tr("With “Email each class teacher” on, they get one list of their class's overdue books, as "
                    "often as the students' own overdue emails."));
    return html + "</div>";
}

std::string emailSettingsPage(LibraryStore& store, const Req& req) {
    // The ordinary view, showing what is stored. The longer overload exists so that a refused form
    // can be shown with its typed values instead.
    return emailSettingsPage(store, req, store.settings());
}

std::string emailSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    // The main form is closed before the class teachers section is added, because that section has
    // forms of its own and HTML doesn't allow forms inside forms. The test button overrides the
    // form's action and skips the browser's validation, but posts the same fields.
    std::string body = "<form method=\"post\" action=\"/settings/email/save\">" + csrfInput(req) +
                       mailServerCard(s, !Mailer::savedPassword().empty()) + whenToSendCard(s) + summariesCard(s) +
                       wordingCard(s) + "<p class=\"row\"><button>" + htmlEscape(tr("Save")) +
                       "</button><button class=\"plain\" formnovalidate formaction=\"/settings/email/test\">" +
                       htmlEscape(tr("Send Test Email")) + "</button></p></form>" + classContactsSection(store, req);
    return staffPage(tr("section|Email"), settingsPath, body, store, req);
}

std::string remindersPage(LibraryStore& store, const Req& req) {
    LibrarySettings s = store.settings();
    std::vector<PendingReminder> due;
    // The due list and the history are read separately, so a failure in one leaves it empty
    // without hiding the other.
    try {
        due = store.pendingReminders(Date::now());
    } catch (const std::exception&) {
        due.clear();
    }
    std::vector<ReminderLogEntry> history;
    try {
        history = store.reminderHistory(historyShown);
    } catch (const std::exception&) {
        history.clear();
    }
    const bool ready = Mailer::isReady(s);
    // One usable address is enough to enable Send Now. With an empty list any_of gives false, so
    // the button is disabled then as well.
    const bool sendable = std::any_of(due.begin(), due.end(),
                                      [](const PendingReminder& reminder) { return isValidEmailAddress(reminder.to); });

    std::string rows;
    for (const auto& reminder : due) rows += dueRow(reminder);
    if (due.empty()) rows = "<tr><td class=\"muted\">" + htmlEscape(tr("No reminders are due.")) + "</td></tr>";
    std::string body = statusLine(s, ready) + "<br><div class=\"card\"><h2 style=\"margin-top:0\">" +
                       htmlEscape(tr("Ready to send")) + "</h2><table>" + rows +
                       "</table><form method=\"post\" action=\"/reminders/send\" style=\"margin-top:12px\">" +
                       csrfInput(req) + "<button" + (ready && sendable ? "" : " disabled") + ">" +
                       htmlEscape(tr("Send Now")) + "</button></form></div>";
    if (!history.empty()) {
        std::string logRows;
        for (const auto& entry : history) logRows += logRow(entry);
        body += card(tr("Recently sent"), "<table>" + logRows + "</table>");
    }
    return staffPage(tr("Reminders"), "/reminders", body, store, req);
}

void registerMailRoutes(AppState& app, http::Router& router) {
    // Wraps a handler so that administratorGate runs first; if it gives a response, that is the
    // answer and the handler never runs. The handler is captured by value because the parameter is
    // gone by the time a request arrives.
    auto gated = [&app](const char* method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, [handle](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    // The same route without the administrator check: the reminders page and sending now don't
    // need an administrator, unlike the settings.
    auto open = [&app](const char* method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, handle);
    };
    router.add("POST", "/settings/email/teachers", gated("POST", setClassContact));
    router.add("POST", "/settings/email/teachers/delete", gated("POST", deleteClassContact));
    // Handlers are passed as plain function pointers, so a lambda given here can't capture
    // anything and must reach the app through req. The method is named twice, for the router and
    // for pageRoute, and both should match.
    router.add(
        "GET", "/settings/email", gated("GET", [](Req& req) {
            return htmlResponse(req.app.withStore([&](LibraryStore& store) { return emailSettingsPage(store, req); }));
        }));
    router.add("POST", "/settings/email/save", gated("POST", saveForm));
    router.add("POST", "/settings/email/test", gated("POST", testEmail));
    router.add(
        "GET", "/reminders", open("GET", [](Req& req) {
            return htmlResponse(req.app.withStore([&](LibraryStore& store) { return remindersPage(store, req); }));
        }));
    router.add("POST", "/reminders/send", open("POST", sendRemindersNow));
}

}  // namespace vevuvez::web
