/*
 * Writes an HTML page into a folder of this user's own and starts xdg-open on it. open first
 * checks the folder, then clears out old pages, creates a file under a random name, writes it
 * fully and only then launches the program. Folder and file work goes through the checked folder's
 * descriptor, so it stays with that folder even if the path is changed meanwhile. An installed
 * opener replaces all of this.
 */
#include "Vevuvez/Printing/ReceiptPrinter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/Process/Process.hpp"
#include "platform/Random/SecureRandom.hpp"

namespace vevuvez::desktop::ReceiptPrinter {

namespace {

constexpr int64_t maximumAgeNanoseconds = int64_t(3600) * 1000000000;

// Holds the replacement installed by setOpener; empty means the browser is used. The
// function-local static is created on first use, whatever order other statics start in.
std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> installed;
    return installed;
}

// Owns one descriptor and closes it on every way out, including the exceptions thrown by open.
// Copying is barred because two owners would close the same number twice.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void throwFileError(int error, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error("The receipt couldn't be written", path,
                                            std::error_code(error, std::generic_category()));
}

// The folder, opened without following a link at its place; refused unless it is a real folder
// owned by this user, whose mode is then narrowed to the owner's.
int openFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Errors here and from mkdir are ignored: a folder that already exists is the ordinary case,
    // and the open and fstat below decide whether it can be used.
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link or an ordinary file in the folder's place is a refusal, thrown as Failure; other
        // errors keep their system code.
        if (errno == ELOOP || errno == ENOTDIR) throw Failure();
        throwFileError(errno, folder);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        throw Failure();
    }
    if ((info.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
    return fd;
}

// Whole nanoseconds, so that an age of exactly an hour is an hour.
int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Removes entries last modified more than an hour before `now`. It is best effort: whatever can't
// be listed, examined or deleted stays, and the new page is still written.
void clearOldPages(int folder, int64_t now) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and the caller's `folder` stays open.
    int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (dirent* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Links are not followed, so the age and type are the entry's own, not its target's.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // An entry exactly an hour old is kept. Directories are removed only if empty, as
        // AT_REMOVEDIR acts like rmdir.
        if (now - nanoseconds(info.st_mtim) <= maximumAgeNanoseconds) continue;
        ::unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    }
    ::closedir(entries);
}

std::string pageName() {
    static constexpr char digits[] = "0123456789ABCDEF";
    uint8_t bytes[4];
    platform::fillSecureRandom(bytes);
    std::string name = "receipt-";
    // Each byte gives two digits, high half first: 0x3F becomes "3F", so four bytes make eight
    // characters.
    for (uint8_t byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name + ".html";
}

}  // namespace

std::string Failure::description() const { return tr("Couldn't open the receipt to print it."); }

std::filesystem::path receiptsFolder() {
    // A relative value is ignored, and the temporary folder is used. That place is shared between
    // users, so the user id goes into the name.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "VevuvezReceipts";
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / ("VevuvezReceipts-" + std::to_string(::geteuid()));
}

std::filesystem::path open(const std::string& html, std::chrono::system_clock::time_point now) {
    if (opener()) {
        // With an opener installed nothing is written, and the returned path is empty.
        opener()(html);
        return {};
    }
    const std::filesystem::path folderPath = receiptsFolder();
    Descriptor folder(openFolder(folderPath));
    clearOldPages(folder.fd, std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());

    std::string name;
    int fd = -1;
    // O_EXCL refuses a name already taken, so an existing file is never overwritten. Only that
    // case draws another name, at most eight times in all; any other error ends the loop.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        name = pageName();
        fd = ::openat(folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    const std::filesystem::path page = folderPath / name;
    if (fd < 0) throwFileError(errno, page);
    {
        Descriptor file(fd);
        size_t written = 0;
        while (written < html.size()) {
            ssize_t n = ::write(file.fd, html.data() + written, html.size() - written);
            // A write may be interrupted or take only part of the data, so the loop continues from
            // `written` until everything is out.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of zero bytes sets no errno, so EIO is reported instead of looping
                // forever. The code is saved before unlinkat, which may change errno.
                int error = n < 0 ? errno : EIO;
                ::unlinkat(folder.fd, name.c_str(), 0);
                throwFileError(error, page);
            }
            written += size_t(n);
        }
    }
    auto program = platform::findProgram("xdg-open");
    if (!program || platform::startDetached(*program, {page.string()}) != 0) throw Failure();
    return page;
}

void setOpener(std::function<void(const std::string& html)> installed) { opener() = std::move(installed); }

}  // namespace vevuvez::desktop::ReceiptPrinter
