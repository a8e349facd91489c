/*
 * Reads a whole file into a string through POSIX calls and splits file names at their last dot,
 * throwing filesystem_error when opening or reading fails.
 */
#include "shared-readers/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared-readers/Characters.hpp"

namespace readers::files {

namespace {

// `error` is an errno value, copied when the call is made, so closing the descriptor during the
// throw can't change it.
[[noreturn]] void fail(const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error("The file couldn't be read", file,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

std::string contents(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(file, errno);
    // Closes the descriptor on every way out, the throws included.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(file, errno);
    // Opening a directory for reading succeeds, so it is turned away here with a clear error.
    if (S_ISDIR(info.st_mode)) fail(file, EISDIR);
    // Read straight into the text, growing it when the file is longer than it said.
    std::string bytes(S_ISREG(info.st_mode) && info.st_size > 0 ? size_t(info.st_size) : size_t(0), '\0');
    size_t filled = 0;
    for (;;) {
        // A full buffer must grow before the next read: asking for 0 bytes returns 0, which would
        // look like the end of the file.
        if (filled == bytes.size()) bytes.resize(bytes.size() + (size_t(1) << 16));
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // A signal interrupted the call before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            fail(file, errno);
        }
        if (got == 0) break;
        filled += size_t(got);
    }
    // Cuts off the zero bytes that no read filled.
    bytes.resize(filled);
    return bytes;
}

// ".csv" gives "csv", and a name ending in a dot gives an empty extension.
std::string extension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return characters::lowercased(name.substr(dot + 1));
}

// A name whose only dot comes first, such as ".csv", gives an empty string.
std::string nameWithoutExtension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace readers::files
