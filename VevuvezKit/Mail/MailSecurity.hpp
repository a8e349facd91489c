#pragma once

#include <string>

#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

// The translated title the settings screens offer; the raw value is the English one.
std::string title(MailSecurity security);

}  // namespace vevuvez
