/*
 * Serves the cover call by handing the store the picture before the id, then the server's clock.
 */
#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"

namespace vevuvez::api {

void serveCatalogueCalls(LibraryAPI::Table& t) {
    serve(t, calls::setBookCover,
          [](const Call& c, int64_t id, const std::optional<Bytes>& data) { c.store.setBookCover(data, id, now()); });
}

}  // namespace vevuvez::api
