#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vvtest {

// A fresh folder under the system's temporary folder, removed with the object.
struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vvweb-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        auto file = path / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::filesystem::path path;
};

}  // namespace vvtest
