/*
 * Keeps the group and others out of the library's files in two ways: a process-wide mask for files
 * still to be made, and a chmod pass over those already there.
 */
#include "VevuvezKit/Security/PrivateFiles.hpp"

#include <sys/stat.h>

#include "VevuvezKit/Security/KeyVault.hpp"

namespace vevuvez {

namespace {

void privatise(const std::string& name) {
    struct stat st {};
    // With lstat a symbolic link is seen as itself and fails S_ISREG, so it's skipped.
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(name.c_str(), st.st_mode & 0700);
    }
}

}  // namespace

void usePrivateFileMask() { ::umask(077); }

void privatiseLibraryFiles(const std::string& libraryPath) {
    if (libraryPath.empty() || libraryPath == ":memory:") return;
    for (const std::string& name :
         {libraryPath, libraryPath + "-wal", libraryPath + "-shm", FileKeyVault::keyFilePath(libraryPath)}) {
        privatise(name);
    }
}

void privatiseFilesIn(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) privatise(entry.path().string());
}

}  // namespace vevuvez
