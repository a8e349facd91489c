#include "shared-readers/TabularFile.hpp"

namespace readers {

const std::vector<std::string>& TabularFile::supportedExtensions() {
    static const std::vector<std::string> all = {"csv", "tsv",     "txt", "tab",  "xlsx",   "xlsm",
                                                 "ods", "numbers", "mrc", "marc", "marcxml"};
    return all;
}

bool TabularFile::canRead(const std::filesystem::path&) { return false; }

std::vector<Sheet> TabularFile::read(const std::filesystem::path&, std::optional<char32_t>) {
    throw DataSourceError::unreadable("not built yet");
}

}  // namespace readers
