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

// The template with every "{name}" of each entry replaced by its value, plain text, case and all;
// braces of other names stay as they are.
std::string fill(std::string_view templ, const std::map<std::string, std::string>& values);
}  // namespace ReminderText

}  // namespace vevuvez
