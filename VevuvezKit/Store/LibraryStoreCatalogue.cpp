#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::map<std::string, int64_t> LibraryStore::copyCounts() {
    if (remote_) return remoteCall<std::map<std::string, int64_t>>("copyCounts");
    std::map<std::string, int64_t> counts;
    for (const auto& row : db_.query("SELECT title_key, COUNT(*) AS n FROM books GROUP BY title_key"))
        counts[row.string("title_key")] = row.int_("n");
    return counts;
}

}  // namespace vevuvez
