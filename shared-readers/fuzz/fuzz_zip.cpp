/*
 * Opens the fuzz input as a zip archive and inflates every member it lists.
 */
#include "shared-readers/Sheet.hpp"
#include "shared-readers/ZipArchive.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const readers::ZipArchive archive(std::string(reinterpret_cast<const char*>(data), size));
        for (const auto& [name, entry] : archive.entries()) {
            // Caught for each member, so an unreadable one does not end the loop before the
            // others.
            try {
                (void)archive.data(name);
            } catch (const readers::DataSourceError&) {
            }
        }
    } catch (const readers::DataSourceError&) {
    }
    return 0;
}
