/*
 * Builds and reads the names, URL texts and private folders that backups are made with. A backup's
 * time is kept in its name: fileName writes it as local time, dateOfName reads it back, and
 * BackupInfo::from accepts only files whose names parse. An unfinished copy bears the name
 * partialName gives until commitFile renames it, and removeAbandonedPartials takes that name apart
 * again, so the two must change together. Failures throw FileError, except in clean-up and size
 * lookups, where they are passed over.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "VevuvezKit/Backups/Backup.hpp"
#include "VevuvezKit/Core/FileError.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/UUID.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = "Library-";
constexpr std::string_view partialEnding = ".partial";

std::error_code lastErrno() { return {errno, std::generic_category()}; }

// An empty text is refused too, which also covers a partial name with nothing where the process id
// belongs.
bool isDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Checks neither characters nor overflow: callers pass at most four characters that isDigits has
// accepted.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

void syncPath(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw FileError(path, lastErrno());
    int result = ::fsync(fd);
    // Taken before close, which may overwrite errno; it counts only when fsync failed.
    std::error_code error = lastErrno();
    ::close(fd);
    if (result != 0) throw FileError(path, error);
}

}  // namespace

std::optional<BackupInfo> BackupInfo::from(const fs::path& file) {
    std::string name = file.filename().string();
    auto date = backupFiles::dateOfName(name);
    if (!date) return std::nullopt;
    std::error_code error;
    auto size = fs::file_size(file, error);
    return BackupInfo{file, *date, error ? 0 : int64_t(size)};
}

Json BackupInfo::toJson() const {
    return {{"url", backupFiles::fileURLText(url)}, {"date", json::fromDate(date)}, {"size", size}};
}

BackupInfo BackupInfo::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {backupFiles::pathOfURLText(read<std::string>(j, "url")), read<Date>(j, "date"), read<int64_t>(j, "size")};
}

Json BackupResult::toJson() const { return {{"url", backupFiles::fileURLText(url)}}; }

BackupResult BackupResult::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {backupFiles::pathOfURLText(read<std::string>(j, "url"))};
}

namespace backupFiles {

std::string fileName(Date at) {
    // Rounds down on both sides of 1970: -0.5 becomes -1, where a plain cast would give 0.
    std::time_t seconds = std::time_t(std::floor(at.secondsSince1970));
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(prefix) + stamp + ".sqlite";
}

std::optional<Date> dateOfName(const std::string& fileName) {
    // "Library-" + "yyyy-MM-dd-HHmmss" + ".sqlite", letter case exactly so.
    constexpr std::string_view extension = ".sqlite";
    // The stamp has 17 characters: 10 for the date, a dash and 6 for the time. Fixing the total
    // first keeps every index and substr below in range.
    if (fileName.size() != prefix.size() + 17 + extension.size()) return std::nullopt;
    std::string_view name(fileName);
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - extension.size()) != extension)
        return std::nullopt;
    std::string_view stamp = name.substr(prefix.size(), 17);
    if (stamp[4] != '-' || stamp[7] != '-' || stamp[10] != '-') return std::nullopt;
    std::string_view year = stamp.substr(0, 4), month = stamp.substr(5, 2), day = stamp.substr(8, 2),
                     time = stamp.substr(11, 6);
    if (!isDigits(year) || !isDigits(month) || !isDigits(day) || !isDigits(time)) return std::nullopt;
    std::tm local{};
    local.tm_year = number(year) - 1900;
    local.tm_mon = number(month) - 1;
    local.tm_mday = number(day);
    local.tm_hour = number(time.substr(0, 2));
    local.tm_min = number(time.substr(2, 2));
    local.tm_sec = number(time.substr(4, 2));
    // Lets the C library decide whether summer time applied. In the hour repeated when clocks go
    // back, the name can't tell which of the two was meant.
    local.tm_isdst = -1;
    const std::tm asWritten = local;
    if (asWritten.tm_mon > 11 || asWritten.tm_mday < 1 || asWritten.tm_hour > 23 || asWritten.tm_min > 59 ||
        asWritten.tm_sec > 59)
        return std::nullopt;
    // mktime also normalises its argument, hence the copy above. Month 00 gets past the range test
    // as tm_mon -1, comes back as 11 and is refused below. The hour isn't compared, so a time
    // skipped when clocks go forward still counts.
    std::time_t seconds = std::mktime(&local);
    // 31 February would come back as a day of March.
    if (local.tm_mday != asWritten.tm_mday || local.tm_mon != asWritten.tm_mon) return std::nullopt;
    return Date(double(seconds));
}

std::string readOnlyURI(const fs::path& file) {
    std::string path = file.string();
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string escaped;
    for (char c : path) {
        if (c == '%')
            escaped += "%25";
        else if (c == '?')
            escaped += "%3f";
        else if (c == '#')
            escaped += "%23";
        else
            escaped += c;
    }
    bool drive = escaped.size() > 1 && escaped[1] == ':';
    return "file://" + std::string(drive ? "/" : "") + escaped + "?mode=ro";
}

// Escapes byte by byte, so a character of several bytes gets several escapes: é in UTF-8 becomes
// %C3%A9.
std::string fileURLText(const fs::path& file) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : file.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

fs::path pathOfURLText(const std::string& text) {
    constexpr std::string_view scheme = "file://";
    if (text.compare(0, scheme.size(), scheme) != 0) return text;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (size_t i = scheme.size(); i < text.size(); ++i) {
        // Decoded only when two hex digits follow: %20 gives 2 * 16 + 0 = 32, a space. A stray or
        // cut-off percent sign is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            path += char(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            path += text[i];
        }
    }
    return path;
}

// Stays in the target's folder because a rename can't cross file systems. Process 4711 gets
// "Library-2025-03-03-140509.sqlite.4711.partial".
fs::path partialName(const fs::path& target) {
    return target.parent_path() /
           (target.filename().string() + "." + std::to_string(::getpid()) + std::string(partialEnding));
}

void removeAbandonedPartials(const fs::path& folder) noexcept {
    try {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // The copy, and the journal the engine keeps beside it while writing.
            std::string name = it->path().filename().string();
            size_t ending = name.rfind(partialEnding);
            if (ending == std::string::npos || name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string after = name.substr(ending + partialEnding.size());
            if (!after.empty() && after != "-journal") continue;
            std::string rest = name.substr(0, ending);
            std::string pid = rest.substr(rest.rfind('.') + 1);
            // Nine digits at most fit a 32-bit pid_t and keep stol from overflowing.
            if (!isDigits(pid) || pid.size() > 9) continue;
            // Another process's backup still being written is left alone.
            if (::kill(pid_t(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
            // Reached only when kill reported ESRCH, no such process. Signal 0 delivers nothing,
            // and a refusal for lack of permission still means the process exists.
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    } catch (...) {
        // Left for the next backup.
    }
}

// The order matters: the contents must be on disk before the final name points to them, and
// flushing the folder then makes the rename itself last. If that last flush throws, the new file
// is already in place under its final name.
void commitFile(const fs::path& from, const fs::path& to) {
    syncPath(from, O_RDONLY);
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw FileError(to, error);
    syncPath(to.parent_path().empty() ? fs::path(".") : to.parent_path(), O_RDONLY | O_DIRECTORY);
}

PrivateFolder::PrivateFolder(const std::string& prefix) {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) temporary = "/tmp";
    path_ = temporary / (prefix + UUID::random().uuidString());
    // mkdir fails if the path already exists, so a folder made by someone else is never taken
    // over. After a throw here the destructor doesn't run, and there is nothing to remove.
    if (::mkdir(path_.c_str(), 0700) != 0) throw FileError(path_, lastErrno());
    // The umask may have taken bits away, never added them; set exactly.
    ::chmod(path_.c_str(), 0700);
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path PrivateFolder::copyIn(const fs::path& file, const std::string& name) const {
    fs::path copy = path_ / name;
    std::error_code error;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
    if (error) throw FileError(file, error);
    // The copy may have taken over the source's permissions, so they are replaced, not added to.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, error);
    if (error) throw FileError(copy, error);
    return copy;
}

}  // namespace backupFiles

}  // namespace vevuvez
