/*
 * Proposes the next student ID by taking one more than the highest number in use under the
 * settings' prefix, then stepping past IDs already taken. It reserves nothing, so callers pass IDs
 * not yet saved in avoiding.
 */
#include <algorithm>
#include <unordered_set>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

std::string LibraryStore::nextStudentID(const std::set<std::string>& avoiding) {
    if (remote_) {
        return remoteCall(calls::nextStudentID, std::vector<std::string>(avoiding.begin(), avoiding.end()));
    }
    LibrarySettings pattern = settings();
    std::string lowerPrefix = text::lowercased(text::trimmed(pattern.studentIDPrefix));
    // One below the start, so a start of 100 gives 100 when no higher number exists. Starts under
    // 1 count as 1.
    int64_t highest = std::max<int64_t>(pattern.studentIDStart, 1) - 1;
    std::unordered_set<std::string> used;
    auto consider = [&](const std::string& id) {
        std::string lower = text::lowercased(id);
        if (lower.starts_with(lowerPrefix)) {
            std::string_view rest = std::string_view(lower).substr(lowerPrefix.size());
            // Fifteen digits always fit an int64_t. Longer or non-numeric endings don't raise
            // highest but still count as used.
            if (!rest.empty() && rest.size() <= 15 && rest.find_first_not_of("0123456789") == std::string_view::npos)
                highest = std::max(highest, *text::wholeNumber(rest));
        }
        used.insert(std::move(lower));
    };
    for (const auto& row : db_.query("SELECT admission_number FROM students")) consider(row.string("admission_number"));
    for (const auto& id : avoiding) consider(id);
    int64_t candidate = highest + 1;
    while (used.contains(text::lowercased(pattern.formatStudentID(candidate)))) ++candidate;
    return pattern.formatStudentID(candidate);
}

}  // namespace vevuvez
