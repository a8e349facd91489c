/*
 * Seals small byte strings with AES-256-GCM under a 32-byte key kept in a file, and opens them
 * again. Sealing takes its key from loadOrCreateKey, which makes one when there is none, while
 * opening uses loadKey and creates nothing. An object holds just its folder, so the key is read
 * from disk at each call. Failures to find the key or to run the cipher come back as nullopt.
 */
#include "platform/DataProtection/DataProtection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tomcrypt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Files/AtomicFile.hpp"
#include "platform/Files/UserFolders.hpp"
#include "platform/Random/SecureRandom.hpp"

namespace platform {

namespace {

constexpr uint8_t header[] = {'V', 'V', 'D', 'P', 1};
// An empty secret takes 5 + 12 + 16 = 33 bytes, the shortest value unprotect will try to open.
constexpr size_t headerSize = sizeof header;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;

// The static initialiser registers AES with the library once, even when several threads arrive
// together. The index is negative when AES can't be found, which gcm checks for.
int aesIndex() {
    static int index = [] {
        register_cipher(&aes_desc);
        return find_cipher("aes");
    }();
    return index;
}

// Collects the differences of all n bytes instead of stopping at the first, so the time taken
// doesn't tell how much of a tag matched.
bool constantTimeEqual(const uint8_t* a, const uint8_t* b, size_t n) {
    uint8_t difference = 0;
    for (size_t i = 0; i < n; ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

// Runs AES-256-GCM one way; `tag` receives the computed tag in both directions.
bool gcm(const uint8_t* key, const uint8_t* nonce, const uint8_t* in, uint8_t* out, size_t length, uint8_t* tag,
         int direction) {
    // The library's call takes the plaintext first whichever way it runs.
    uint8_t* plain = direction == GCM_ENCRYPT ? const_cast<uint8_t*>(in) : out;
    uint8_t* sealed = direction == GCM_ENCRYPT ? out : const_cast<uint8_t*>(in);
    int cipher = aesIndex();
    if (cipher < 0) return false;
    gcm_state state;
    unsigned long tagLength = tagSize;
    // The header must go in before the text. An empty text skips gcm_process, as its pointer may
    // be null. When decrypting, the output is written before anything has been verified, so the
    // caller must compare the tag before using it.
    bool ok = gcm_init(&state, cipher, key, 32) == CRYPT_OK && gcm_add_iv(&state, nonce, nonceSize) == CRYPT_OK &&
              gcm_add_aad(&state, header, headerSize) == CRYPT_OK &&
              (length == 0 || gcm_process(&state, plain, length, sealed, direction) == CRYPT_OK) &&
              gcm_done(&state, tag, &tagLength) == CRYPT_OK && tagLength == tagSize;
    // Reached on failure too, because the state holds values derived from the key.
    zeromem(&state, sizeof state);
    return ok;
}

}  // namespace

DataProtection::DataProtection(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> DataProtection::currentUserFolder() {
    auto base = userDataHome();
    if (!base) return std::nullopt;
    return *base / "Ostrin" / "Data Protection";
}

// Without a home folder, folder_ stays empty and keyPath gives nullopt, so the failure shows at
// protect or unprotect and not here.
DataProtection DataProtection::currentUser() {
    DataProtection protection;
    protection.folder_ = currentUserFolder();
    return protection;
}

// The format byte is left out, so a value of an unknown format counts as protected and is refused.
bool DataProtection::looksProtected(ByteView value) {
    return value.size() >= 4 && std::memcmp(value.data(), header, 4) == 0;
}

std::optional<std::filesystem::path> DataProtection::keyPath() const {
    if (!folder_) return std::nullopt;
    return *folder_ / "key";
}

std::optional<DataProtection::Key> DataProtection::loadKey() const {
    auto path = keyPath();
    if (!path) return std::nullopt;
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Key key;
    uint8_t extra;
    size_t done = 0;
    bool ok = true;
    // A read may return fewer bytes than asked for, so it repeats until the key is full; the file
    // ending early counts as damage.
    while (done < key.size()) {
        ssize_t n = ::read(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // A key file of any other length is damaged; it is never replaced, so values it protected
    // stay readable once it is mended.
    if (ok && ::read(fd, &extra, 1) != 0) ok = false;
    ::close(fd);
    if (!ok) return std::nullopt;
    return key;
}

std::optional<DataProtection::Key> DataProtection::loadOrCreateKey() const {
    if (auto key = loadKey()) return key;
    auto path = keyPath();
    if (!path) return std::nullopt;
    std::error_code ignored;
    // Missing parents get the default mode; the key's own folder is made separately, with mode
    // 0700.
    std::filesystem::create_directories(folder_->parent_path(), ignored);
    if (::mkdir(folder_->c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    Key key;
    fillSecureRandom(key);
    // Two processes may make a key at the same moment: the first one linked in wins and the
    // other reads it.
    std::error_code error = writeFileAtomically(*path, key, false);
    if (error && error != std::errc::file_exists) return std::nullopt;
    // Another process's key is already in place, so the one generated here is dropped: values
    // sealed with it could never be opened.
    if (error) return loadKey();
    return key;
}

std::optional<DataProtection::Bytes> DataProtection::protect(ByteView plain) const {
    auto key = loadOrCreateKey();
    if (!key) return std::nullopt;
    // A 10-byte secret gives 43 bytes: header at 0, nonce at 5, ciphertext at 17 and tag at 27.
    Bytes out(headerSize + nonceSize + plain.size() + tagSize);
    std::memcpy(out.data(), header, headerSize);
    uint8_t* nonce = out.data() + headerSize;
    // GCM must not use a nonce twice under one key, so each value gets a new random one.
    fillSecureRandom(std::span(nonce, nonceSize));
    uint8_t* body = nonce + nonceSize;
    if (!gcm(key->data(), nonce, plain.data(), body, plain.size(), body + plain.size(), GCM_ENCRYPT)) {
        return std::nullopt;
    }
    return out;
}

std::optional<DataProtection::Bytes> DataProtection::unprotect(ByteView value) const {
    // The length check also keeps the subtraction for `length` below from wrapping round.
    if (!looksProtected(value) || value.size() < headerSize + nonceSize + tagSize) return std::nullopt;
    if (std::memcmp(value.data(), header, headerSize) != 0) return std::nullopt;  // a format we don't know
    // Not loadOrCreateKey: a newly made key couldn't open an existing value.
    auto key = loadKey();
    if (!key) return std::nullopt;
    const uint8_t* nonce = value.data() + headerSize;
    const uint8_t* body = nonce + nonceSize;
    size_t length = value.size() - headerSize - nonceSize - tagSize;
    Bytes plain(length);
    uint8_t tag[tagSize];
    if (!gcm(key->data(), nonce, body, plain.data(), length, tag, GCM_DECRYPT) ||
        !constantTimeEqual(tag, body + length, tagSize)) {
        // The decrypted bytes failed authentication, so they are wiped and not handed out.
        zeromem(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::optional<DataProtection::Bytes> DataProtection::unprotectOrPlain(ByteView value) const {
    if (!looksProtected(value)) return Bytes(value.begin(), value.end());
    return unprotect(value);
}

}  // namespace platform
