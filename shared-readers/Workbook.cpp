#include "shared-readers/Workbook.hpp"

#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/ZipArchive.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace readers {

namespace {

// Read whole rather than mapped: an upload being replaced while it is read must not
// bring the process down.
Bytes contents(const std::filesystem::path& file) {
    if (std::filesystem::is_directory(file)) {
        throw std::filesystem::filesystem_error("cannot read a folder", file,
                                                std::make_error_code(std::errc::is_a_directory));
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno != 0 ? errno : ENOENT;
        throw std::filesystem::filesystem_error("cannot open the file", file,
                                                std::error_code(error, std::generic_category()));
    }
    Bytes bytes;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    if (in.bad() || (size > 0 && in.gcount() != size)) {
        throw std::filesystem::filesystem_error("cannot read the file", file,
                                                std::make_error_code(std::errc::io_error));
    }
    return bytes;
}

}  // namespace

const std::array<std::string, 3>& Spreadsheet::extensions() {
    static const std::array<std::string, 3> all = {"xlsx", "xlsm", "ods"};
    return all;
}

bool Spreadsheet::canRead(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) {
        return false;
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const auto& all = extensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

std::vector<Sheet> Spreadsheet::read(const std::filesystem::path& file) {
    const ZipArchive archive(contents(file));
    const bool ods = archive.entries().contains("content.xml");
    auto tables = ods ? ExcelReader::readODS(archive) : ExcelReader::readXLSX(archive);
    std::vector<Sheet> sheets;
    sheets.reserve(tables.size());
    for (auto& [name, rows] : tables) {
        sheets.push_back(Sheet{std::move(name), normalize(std::move(rows))});
    }
    return sheets;
}

std::vector<std::vector<std::string>> Spreadsheet::normalize(std::vector<std::vector<std::string>> rows) {
    const auto lastFilled = [](const std::vector<std::string>& row) {
        std::size_t last = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (!row[i].empty()) {
                last = i + 1;
            }
        }
        return last;
    };
    std::size_t width = 0;
    std::size_t kept = 0;
    for (auto& row : rows) {
        const std::size_t last = lastFilled(row);
        if (last == 0) {
            continue;
        }
        width = std::max(width, last);
        if (kept != static_cast<std::size_t>(&row - rows.data())) {
            rows[kept] = std::move(row);
        }
        ++kept;
    }
    rows.resize(kept);
    // One far cell would otherwise widen every row of the sheet.
    if (kept > 0 && width > limits::cells / kept) {
        unreadable("a sheet would hold more than " + std::to_string(limits::cells) + " cells");
    }
    for (auto& row : rows) {
        row.resize(width);
    }
    return rows;
}

}  // namespace readers
