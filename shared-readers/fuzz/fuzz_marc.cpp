#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared-readers/MARCFile.hpp"

// ISO 2709 splitting, parsing and rows; MARCXML too when the bytes look like it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        readers::MARCFile::sheet(bytes, "fuzz");
    } catch (const readers::DataSourceError&) {
    }
    try {
        for (const auto& record : readers::MARCFile::isoRecords(bytes)) readers::MARCFile::row(record);
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
