#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

// The home feed's recommended shelf is made from the pupil's book suggestions; until the store
// makes suggestions there are none, and the feed shows no recommended shelf for a known pupil.
std::vector<std::string> LibraryStore::suggestedTitleKeys(int64_t, int64_t, Date) { return {}; }

}  // namespace vevuvez
