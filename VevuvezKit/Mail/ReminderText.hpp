#pragma once

#include <string>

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
}  // namespace ReminderText

}  // namespace vevuvez
