#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

// The home feed's recommended shelf: the titles of the pupil's book suggestions, best first.
std::vector<std::string> LibraryStore::suggestedTitleKeys(int64_t studentID, int64_t limit, Date now) {
    std::vector<std::string> keys;
    for (const auto& suggestion : suggestions(studentID, limit, now)) keys.push_back(suggestion.book.titleKey());
    return keys;
}

}  // namespace vevuvez
