/*
 * Supplies the translated titles and default letters of the reminders, and turns a template into
 * finished text. A letter is translated with its placeholders still in it, so translations must
 * keep the braced names unchanged. signedOff has to see the template before fill does, because it
 * looks for "{school}" in the last line. Nothing is cached or shared; each call works on its own
 * strings.
 */
#include "VevuvezKit/Mail/ReminderText.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Mail/MailSecurity.hpp"
#include "VevuvezKit/Mail/ReminderKind.hpp"

namespace vevuvez {

std::string title(ReminderKind kind) {
    // Without a default case, compilers that check switches over enums can point out a newly added
    // kind. The return below serves values outside the enumerators.
    switch (kind) {
        case ReminderKind::dueSoon:
            return tr("Due soon");
        case ReminderKind::overdue:
            return tr("Overdue");
        case ReminderKind::reservationReady:
            return tr("Reservation ready");
        case ReminderKind::teacherDigest:
            return tr("Class overdue list");
        case ReminderKind::parentOverdue:
            return tr("Overdue (parent)");
        case ReminderKind::familyLink:
            return tr("Family link");
        case ReminderKind::readingSummary:
            return tr("Reading summary");
    }
    return "";
}

// The raw value is the English title.
std::string title(MailSecurity security) { return tr(rawValue(security)); }

namespace ReminderText {

std::string dueSoonSubject() { return tr("Library books due back soon"); }
std::string dueSoonBody() {
    return tr(
        "Dear {firstName},\n\nThese library books are due back soon:\n\n{books}\n\nPlease return or renew them by "
        "the date shown.\n\nThank you,\n{school} Library");
}
std::string overdueSubject() { return tr("Overdue library books"); }
// "{fine}" follows the full stop directly, so its value must bring its own leading space or line
// break; an empty value leaves the sentence as it is.
std::string overdueBody() {
    return tr(
        "Dear {firstName},\n\nThese library books are now overdue:\n\n{books}\n\nPlease return them to the "
        "library as soon as you can.{fine}\n\nThank you,\n{school} Library");
}
// The subject holds a placeholder too, so it needs fill just as the body does.
std::string parentOverdueSubject() { return tr("Overdue library books for {student}"); }
std::string parentOverdueBody() {
    return tr(
        "Dear parent or carer of {student},\n\n{firstName} has these library books that are now "
        "overdue:\n\n{books}\n\nCould you help {firstName} bring them back to the library as soon as you "
        "can?{fine}\n\nThank you,\n{school} Library");
}
std::string readySubject() { return tr("Your reserved library book is ready"); }
std::string readyBody() {
    return tr(
        "Dear {firstName},\n\nThe book you reserved is ready to collect from the library:\n\n{books}\n\nThank "
        "you,\n{school} Library");
}
std::string familyLinkSubject() { return tr("{firstName}'s library page"); }
std::string familyLinkBody() {
    return tr(
        "Dear parent or carer of {student},\n\nYou can see what {firstName} has borrowed from the library, when "
        "it is due back, and how their reading is going, at this private page:\n\n{link}\n\nAnyone with the "
        "link can see it, so please keep it to yourself.\n\nThank you,\n{school} Library");
}

std::string librarySignOff(const std::string& schoolName) {
    return schoolName.empty() ? tr("The school library") : tr("%@ Library", {schoolName});
}

// With no school name, a letter ending "Thank you,\n{school} Library" ends "Thank you,\nThe school
// library" instead, in the current language.
std::string signedOff(std::string templ, const std::string& schoolName) {
    if (!schoolName.empty()) return templ;
    // Trailing blanks and line breaks are passed over to find the last line with text. The
    // replacement stops at `end`, so they survive it.
    size_t end = templ.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return templ;
    size_t start = templ.find_last_of('\n', end);
    if (start == std::string::npos) return templ;  // a letter of one line has no sign-off of its own
    ++start;
    std::string line = templ.substr(start, end + 1 - start);
    const size_t school = line.find("{school}");
    // "{school}" is 8 characters long. It is cut from the copy in `line`, and a brace still left
    // there means another placeholder, whose value the fixed sign-off would lose, so the template
    // stays as it is.
    if (school == std::string::npos || line.erase(school, 8).find('{') != std::string::npos) return templ;
    return templ.replace(start, end + 1 - start, tr("The school library"));
}

std::string fill(std::string_view templ, const std::map<std::string, std::string>& values) {
    // One pass, so a value that holds a placeholder's text (a book called "{school}") stays as typed.
    std::string out;
    size_t from = 0;
    for (size_t open; (open = templ.find('{', from)) != std::string_view::npos;) {
        size_t close = templ.find('}', open + 1);
        // An opening brace that is never closed is ordinary text; the rest is copied after the
        // loop.
        if (close == std::string_view::npos) break;
        auto value = values.find(std::string(templ.substr(open + 1, close - open - 1)));
        // For an unknown name only the text up to and including the brace is copied, and the
        // search resumes right behind it, so a known placeholder further in is still found. In
        // "{{school}}" the first try looks up "{school" and fails, the second finds "school", and
        // with the value "Hillside" the result is "{Hillside}".
        if (value == values.end()) {
            out.append(templ.substr(from, open + 1 - from));
            from = open + 1;
            continue;
        }
        out.append(templ.substr(from, open - from)).append(value->second);
        from = close + 1;
    }
    // Copies what follows the last replacement, or the whole template when nothing matched.
    out.append(templ.substr(from));
    return out;
}

}  // namespace ReminderText

}  // namespace vevuvez
