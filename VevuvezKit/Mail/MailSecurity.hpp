#pragma once

#include <array>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// How the connection to the mail server is secured.
enum class MailSecurity { startTLS, ssl, none };

template <>
struct RawValues<MailSecurity> {
    static constexpr std::array<std::string_view, 3> texts{"STARTTLS (usually port 587)", "SSL/TLS (usually port 465)",
                                                           "None (local server only)"};
};

// The translated title the settings screens offer; the raw value is the English one.
std::string title(MailSecurity security);

}  // namespace vevuvez
