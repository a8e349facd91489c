#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Security/Hashes.hpp"
#include "VevuvezKit/Security/LibraryKey.hpp"

namespace vevuvez {

// A place that keeps library keys between runs, keyed by the library's path exactly as given.
class KeyVault {
public:
    virtual ~KeyVault() = default;
    // Every failure reads as no key.
    virtual std::optional<LibraryKey> loadKey(const std::string& libraryPath) const = 0;
    virtual void saveKey(const LibraryKey& key, const std::string& libraryPath) = 0;
    // Failures, a missing key included, are ignored.
    virtual void deleteKey(const std::string& libraryPath) noexcept = 0;
};

// Keeps each key in "<library path>.key", protected for the current user, written whole and
// atomically so that a reader sees the old key or the new one, never a part.
class FileKeyVault final : public KeyVault {
public:
    static std::string keyFilePath(const std::string& libraryPath) { return libraryPath + ".key"; }

    std::optional<LibraryKey> loadKey(const std::string& libraryPath) const override;
    // Throws KeyVaultError when the key can't be protected, FileError when the file can't be written.
    void saveKey(const LibraryKey& key, const std::string& libraryPath) override;
    void deleteKey(const std::string& libraryPath) noexcept override;
};

class KeyVaultError : public Error {
public:
    enum class Case { failed };
    explicit KeyVaultError(std::string message) : message_(std::move(message)) {}
    Case kind() const { return Case::failed; }
    const std::string& message() const { return message_; }
    // Never shown on its own, so it is not translated.
    std::string description() const override { return message_; }
    std::string caseName() const override { return "failed"; }

private:
    std::string message_;
};

// The process-wide vault: a FileKeyVault until another is put in its place.
namespace KeyVaults {
std::shared_ptr<KeyVault> shared();
void setShared(std::shared_ptr<KeyVault> vault);
}  // namespace KeyVaults

// The one way to the current user's data protection: protects, or (protect false) unprotects.
std::optional<Bytes> dataProtection(ByteView data, bool protect);

}  // namespace vevuvez
