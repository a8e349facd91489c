#include "shared-readers/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared-readers/Characters.hpp"

namespace readers::files {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error("The file couldn't be read", file,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

std::string contents(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(file, errno);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(file, errno);
    if (S_ISDIR(info.st_mode)) fail(file, EISDIR);
    std::string bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(size_t(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(file, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, size_t(got));
    }
    return bytes;
}

std::string extension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return characters::lowercased(name.substr(dot + 1));
}

std::string nameWithoutExtension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace readers::files

