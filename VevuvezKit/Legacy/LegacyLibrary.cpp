#include "VevuvezKit/Legacy/LegacyLibrary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Legacy/LegacyCipher.hpp"

namespace vevuvez {

namespace fs = std::filesystem;

namespace {

constexpr const char* folderName = "com.tarnwick-group.lorv";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A decrypted copy in a folder of its own that only this user can enter, written without following
// or reusing anything already there; removed with every file SQLite made beside it.
class PrivateCopy {
public:
    explicit PrivateCopy(const Bytes& contents) {
        auto temporary = fs::temp_directory_path();
        folder_ = temporary / ("vevuvez-legacy-" + UUID::random().uuidString());
        if (::mkdir(folder_.c_str(), 0700) != 0) {
            folder_.clear();
            return;
        }
        path_ = folder_ / ("vevuvez-legacy-" + UUID::random().uuidString() + ".sqlite");
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        size_t written = 0;
        while (written < contents.size()) {
            ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += size_t(n);
        }
        written_ = ::close(fd) == 0 && written == contents.size();
    }
    ~PrivateCopy() {
        if (folder_.empty()) return;
        std::error_code ignored;
        for (const char* companion : {"", "-wal", "-shm", "-journal"}) fs::remove(path_.string() + companion, ignored);
        fs::remove_all(folder_, ignored);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    bool written() const { return written_; }
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
    bool written_ = false;
};

}  // namespace

std::string LegacyError::description() const {
    return tr("The old library file “%@” couldn't be opened. It may be damaged or in use by the old app.", {fileName_});
}

std::vector<fs::path> LegacyLibrary::candidateFolders() {
    if (auto chosen = environment("VEVUVEZ_LEGACY_DIR")) {
        std::error_code error;
        fs::path folder = fs::absolute(*chosen, error);
        return {error ? fs::path(*chosen) : folder};
    }
    fs::path publicFolder = environment("PUBLIC").value_or("C:\\Users\\Public");
    return {publicFolder / "Public Documents" / folderName, publicFolder / "Documents" / folderName,
            fs::path(std::string("C:\\Users\\Public\\Public Documents\\") + folderName)};
}

std::optional<LegacyLibrary> LegacyLibrary::find() {
    for (const auto& folder : candidateFolders()) {
        // A Windows path is a relative name here, which would be looked for in the working folder.
        if (!folder.is_absolute()) continue;
        if (fileExists(folder / "lorvitems.wdf") || fileExists(folder / "lorvusers.wdf")) return LegacyLibrary{folder};
    }
    return std::nullopt;
}

bool LegacyReader::withDatabase(const fs::path& file, std::string_view password,
                                const std::function<void(SQLiteDatabase&)>& body) {
    if (!fileExists(file)) return false;
    const std::string name = file.filename().string();
    std::optional<Bytes> plain;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw LegacyError::unreadable(name);
        Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw LegacyError::unreadable(name);
        plain = LegacyCipher::decrypt(raw, password);
    }
    if (!plain || !LegacyCipher::isSQLiteDatabase(*plain)) throw LegacyError::unreadable(name);
    PrivateCopy copy(*plain);
    plain.reset();
    if (!copy.written()) throw LegacyError::unreadable(name);
    try {
        SQLiteDatabase db(copy.path().string(), std::nullopt);
        // The file came from a folder anyone may write to: its schema gets no say in what runs.
        db.execute("PRAGMA trusted_schema = OFF");
        body(db);
    } catch (...) {
        throw LegacyError::unreadable(name);
    }
    return true;
}

}  // namespace vevuvez
