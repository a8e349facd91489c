/*
 * Serves the backend's calls from a store in the same process, passing the signed-in member and
 * the backend's clock to the dispatcher. Successful changing calls advance a revision that info
 * reports.
 */
#include "VevuvezKit/API/InProcessBackend.hpp"

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

InProcessBackend::InProcessBackend(std::shared_ptr<LibraryStore> store, std::function<Date()> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::string InProcessBackend::call(std::string_view name, const std::string& body) {
    // The lambda keeps the served clock in force just for the dispatcher's run; the clock used
    // before is back once the reply is there.
    LibraryAPI::Reply reply = [&] {
        api::ServedClock served(clock_);
        return LibraryAPI::handle(name, body, *store_, staff_);
    }();
    if (reply.status == 401) throw RemoteFailure::signInFirst();
    if (reply.changed) ++revision_;
    return std::move(reply.body);
}

ServerInfo InProcessBackend::info() {
    return ServerInfo{.apiVersion = RemoteAPIVersion::current,
                      .schemaVersion = LibraryStore::schemaVersion,
                      .loginsEnabled = store_->loginsEnabled(),
                      .schoolName = store_->settings().schoolName,
                      .revision = revision_};
}

StaffMember InProcessBackend::login(const std::string& username, const std::string& password) {
    StaffMember member = store_->signIn(username, password, clock_());
    // Reached only when signIn didn't throw, so a refused sign-in leaves staff_ unchanged.
    staff_ = member;
    return member;
}

void InProcessBackend::logout() noexcept { staff_.reset(); }

}  // namespace vevuvez
