/*
 * Replaces or creates a file by way of a finished temporary beside it. The order matters: write,
 * fsync, close, move into place, then sync the folder, so the name never points at half-written
 * data.
 */
#include "platform/Files/AtomicFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {

namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Repeats after short writes and interrupted calls until all the data is written.
std::error_code writeAll(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        done += size_t(n);
    }
    return {};
}

// The rename itself must reach the disk too, or a power cut can bring the old name back.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> data,
                                    bool replaceExisting) {
    std::string pattern = path.string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) return lastError();
    std::string temporary(name.data());

    std::error_code error = writeAll(fd, data);
    if (!error && ::fsync(fd) != 0) error = lastError();
    // Closes the file in either case, but an earlier error is the one reported.
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error) {
        // rename replaces an existing file, whereas link fails with EEXIST if the name is taken,
        // which is how file_exists comes about.
        if (replaceExisting) {
            if (::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
        } else if (::link(temporary.c_str(), path.c_str()) != 0) {
            error = lastError();
        }
    }
    // After a link the temporary is a second name for the finished file; after a successful rename
    // it is already gone.
    if (error || !replaceExisting) ::unlink(temporary.c_str());
    if (!error) syncFolder(path.parent_path());
    return error;
}

}  // namespace platform
