#pragma once

#include <string>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Mail/MailMessage.hpp"
#include "VevuvezKit/Mail/MailRuns.hpp"
#include "VevuvezKit/Mail/Mailer.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

// The message that checks the mail settings: from the school's sender to its own From address,
// plain text, translated.
MailMessage testEmailMessage(const LibrarySettings& settings, Date now);

// Sends the test message with `password` and says where it went and, when it wasn't sent, why.
// Nothing is sent while the mail settings are incomplete. Blocks for the whole conversation.
MailTestResult sendTestEmail(const LibrarySettings& settings, const std::string& password,
                             const Mailer::Program& program = {});

}  // namespace vevuvez
