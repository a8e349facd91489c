/*
 * Answers two store lookups without a store, one fixed and one from the environment, where an
 * empty variable counts as unset.
 */
#include "VevuvezWebServer/Core/StoreSeams.hpp"

#include <cstdlib>

namespace vevuvez::web::seam {

std::optional<std::filesystem::path> supportFolder() { return std::nullopt; }

std::filesystem::path defaultLibraryURL() {
    const char* db = std::getenv("VEVUVEZ_DB");
    if (db && *db) return db;
    return "Library.sqlite";
}

}  // namespace vevuvez::web::seam
