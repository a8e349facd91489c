/*
 * Checks how long uploaded backups stay on disk: writeBackupFile creates the file, addBackup gives
 * it a key and an hour, and it goes when the hour is over or the object is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "VevuvezWebServer/Core/PendingUploads.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
namespace fs = std::filesystem;

namespace {

// If stat fails, the zeroed struct gives 0, which matches neither expected mode.
int mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return int(st.st_mode & 0777);
}

}  // namespace

TEST(PendingUploads, AnUploadedBackupIsAPrivateFileThatGoesAfterAnHourOrWithTheServer) {
    fs::path folder;
    fs::path kept;
    {
        PendingUploads uploads;
        Date now = Date::now();
        fs::path file = uploads.writeBackupFile(Bytes{1, 2, 3});
        folder = file.parent_path();
        EXPECT_EQ(mode(file), 0600);
        EXPECT_EQ(mode(folder), 0700);
        EXPECT_TRUE(file.filename().string().starts_with("vevuvez-restore-"));
        // Stands in for SQLite's write-ahead log, which has to go together with its database.
        std::ofstream(file.string() + "-wal") << "left by a check";
        std::string key = uploads.addBackup(file, LibraryKey::random(), now);

        EXPECT_EQ(uploads.backup(key, now.adding(3599)), file);
        // The hour's end is exclusive, and by the time these lookups return the file is gone too.
        EXPECT_FALSE(uploads.backup(key, now.adding(3600)));
        EXPECT_FALSE(uploads.backupKey(key, now.adding(3600)));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(file.string() + "-wal"));

        kept = uploads.writeBackupFile(Bytes{4});
        uploads.addBackup(kept, std::nullopt, now);
        // A path it did not write is never deleted.
        vvtest::TempFolder elsewhere;
        fs::path foreign = elsewhere.path / "mine.sqlite";
        std::ofstream(foreign) << "x";
        std::string other = uploads.addBackup(foreign, std::nullopt, now);
        uploads.removeBackup(other);
        EXPECT_TRUE(fs::exists(foreign));
        EXPECT_TRUE(fs::exists(kept));
    }
    // Its hour was not over, so the destructor removed it, and the folder with it.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(folder));
}
