#pragma once

// One secret per file, protected for the current user (the SMTP password, the roster
// credentials): the folder made with mode 0700, the file written whole with mode 0600 and moved
// into place, and nothing ever written in the clear.

#include <filesystem>
#include <optional>
#include <string>

namespace vevuvez {

// The unprotected text; none when the file is missing, unreadable or not a protected value (a
// file in the clear is never trusted as a secret).
std::optional<std::string> readSecretFile(const std::filesystem::path& file) noexcept;
// An empty secret removes the file. Whether the file now holds the secret (or is gone); when the
// secret can't be protected nothing is written and the old file stays.
bool writeSecretFile(const std::filesystem::path& file, const std::string& secret) noexcept;

}  // namespace vevuvez
