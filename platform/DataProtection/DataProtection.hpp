#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Protects small secrets (library keys, stored credentials) so that only the same user account
// can read them back: AES-256-GCM under a per-user key, kept in a file of mode 0600 inside a folder
// of mode 0700 and made on the first protection.
//
// A protected value is "VVDP", a format byte, a 12-byte nonce, the ciphertext and a 16-byte tag;
// the five header bytes are authenticated too. A damaged value, one made under another user's key
// or one whose key file is gone is refused, never returned as garbage.
class DataProtection {
public:
    using Bytes = std::vector<uint8_t>;
    using ByteView = std::span<const uint8_t>;

    // Keeps its key in "key" inside `folder`.
    explicit DataProtection(std::filesystem::path folder);

    // The current user's: "Ostrin/Data Protection" inside $XDG_DATA_HOME (when it is an absolute
    // path) or else inside ~/.local/share. Without a home folder every call fails.
    static DataProtection currentUser();
    static std::optional<std::filesystem::path> currentUserFolder();

    std::optional<Bytes> protect(ByteView plain) const;
    // None for a value that is not protected, is damaged, or was protected under another key.
    std::optional<Bytes> unprotect(ByteView protectedValue) const;
    // For secrets that older files may hold in the clear: a value without the protected header
    // comes back as it is; a protected one is unprotected (and refused when damaged).
    std::optional<Bytes> unprotectOrPlain(ByteView value) const;
    // Whether the value carries the header of a protected value (it may still be damaged).
    static bool looksProtected(ByteView value);

    const std::optional<std::filesystem::path>& folder() const { return folder_; }

private:
    DataProtection() = default;
    using Key = std::array<uint8_t, 32>;
    std::optional<Key> loadKey() const;
    std::optional<Key> loadOrCreateKey() const;
    std::optional<std::filesystem::path> keyPath() const;

    std::optional<std::filesystem::path> folder_;
};

}  // namespace platform
