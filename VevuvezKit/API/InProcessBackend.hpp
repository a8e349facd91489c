#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"

namespace vevuvez {

class LibraryStore;

// Hands every call to the dispatcher in this process, for the member of staff signed in here.
// Takes no lock: its user makes sure one call at a time reaches the store. The library it serves
// keeps time by `clock` (the server's own clock for the times its callers send).
class InProcessBackend : public RemoteBackend {
public:
    explicit InProcessBackend(std::shared_ptr<LibraryStore> store, std::function<Date()> clock = &Date::now);

    // A 401 reply fails as signedOut "Sign in first."; every other body comes back, error bodies
    // included, and a reply that changed the library adds one to the revision.
    std::string call(std::string_view name, const std::string& body) override;
    // API version 1, the schema version, the store's sign-in rule and school name, and the
    // backend's own revision.
    ServerInfo info() override;
    // The store's sign-in; a refusal is thrown and the member signed in before stays.
    StaffMember login(const std::string& username, const std::string& password) override;
    void logout() noexcept override;

    const std::shared_ptr<LibraryStore>& store() const { return store_; }
    const std::optional<StaffMember>& staff() const { return staff_; }
    int64_t revision() const { return revision_; }

private:
    std::shared_ptr<LibraryStore> store_;
    std::function<Date()> clock_;
    std::optional<StaffMember> staff_;
    int64_t revision_ = 0;
};

}  // namespace vevuvez
