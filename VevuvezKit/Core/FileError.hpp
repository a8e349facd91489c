#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez {

// A failure of the file system (folder missing, no permission, disk full), passed on as the
// operating system reported it.
class FileError : public Error {
public:
    FileError(std::filesystem::path path, std::error_code code) : path_(std::move(path)), code_(code) {}
    std::string description() const override;
    std::string caseName() const override { return "fileError"; }
    const std::filesystem::path& path() const { return path_; }
    std::error_code code() const { return code_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
};

}  // namespace vevuvez
