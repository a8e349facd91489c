#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace platform {

// Writes `data` to a new temporary file beside `path` (mode 0600), flushes it to the disk and then
// moves it into place, so that a reader sees either the old file whole or the new one whole.
// A crash part-way leaves at most a stray temporary file "<path>.XXXXXX" and the old file intact.
// With `replaceExisting` false an existing file is kept and the result is `file_exists`.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> data,
                                    bool replaceExisting = true);

}  // namespace platform
