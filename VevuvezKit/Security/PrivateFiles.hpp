#pragma once

// The library's own files are for the account that runs the program alone: what is made from now
// on by the private file mask, and what an earlier, careless run left readable by others made
// private when a program starts.

#include <filesystem>
#include <string>

namespace vevuvez {

// Sets the process's file mask to 077. Called once, first thing, by each program that keeps a library.
void usePrivateFileMask();

// The library, its -wal and -shm companions and its key file lose every bit for the group and
// others; missing files, links and the in-memory library are left alone.
void privatiseLibraryFiles(const std::string& libraryPath);

// The same for each regular file directly in `folder` (a backups folder).
void privatiseFilesIn(const std::filesystem::path& folder);

}  // namespace vevuvez
