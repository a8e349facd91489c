#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vevuvez {

// The default subjects and bodies of the reminder e-mails, translated anew at every use. Braced
// placeholders ({firstName}, {books}, {fine}, {school}, {student}, {link}) are filled in by the
// reminder builders after translation.
namespace ReminderText {
std::string dueSoonSubject();
std::string dueSoonBody();
std::string overdueSubject();
std::string overdueBody();
std::string parentOverdueSubject();
std::string parentOverdueBody();
std::string readySubject();
std::string readyBody();
std::string familyLinkSubject();
std::string familyLinkBody();

// The sign-off of a school's mails: "Hillside Library", or a text of its own while the school has no
// name, as a name can't stand in for itself ("School Library"). Translated.
std::string librarySignOff(const std::string& schoolName);
// The template with its last line given the nameless sign-off when the school has no name and that
// line, after others, holds "{school}" and no other placeholder; otherwise as it is.
std::string signedOff(std::string templ, const std::string& schoolName);

// The template with every "{name}" of each entry replaced by its value, plain text, case and all;
// braces of other names stay as they are.
std::string fill(std::string_view templ, const std::map<std::string, std::string>& values);
}  // namespace ReminderText

}  // namespace vevuvez
