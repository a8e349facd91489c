#include "VevuvezKit/API/InProcessBackend.hpp"

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

InProcessBackend::InProcessBackend(std::shared_ptr<LibraryStore> store) : store_(std::move(store)) {}

std::string InProcessBackend::call(std::string_view name, const std::string& body) {
    LibraryAPI::Reply reply = LibraryAPI::handle(name, body, *store_, staff_);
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
    StaffMember member = store_->signIn(username, password, Date::now());
    staff_ = member;
    return member;
}

void InProcessBackend::logout() noexcept { staff_.reset(); }

}  // namespace vevuvez
