#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <cstdio>
#include <cstdlib>

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/API/RemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Texts that aren't valid UTF-8 are written with replacement characters rather than failing.
std::string written(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

LibraryAPI::Reply failure(int status, const std::string& message,
                          const std::optional<LibraryError>& library = std::nullopt) {
    return {.status = status, .body = LibraryAPI::errorBody(message, library), .changed = false};
}

}  // namespace

// ─── Arguments ───────────────────────────────────────────────────────────────────────────────

std::string APIArgs::Missing::description() const { return "The call is missing “" + name_ + "”."; }

APIArgs::APIArgs(Json values) {
    if (values.is_object()) values_ = std::move(values);
}

APIArgs APIArgs::parse(std::string_view body) {
    if (body.empty()) return {};
    return APIArgs(Json::parse(body, nullptr, false));
}

const Json* APIArgs::present(std::string_view name) const {
    auto found = values_.find(name);
    if (found == values_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string APIPermission::description() const { return "That needs an administrator."; }

// ─── Wire records ────────────────────────────────────────────────────────────────────────────

std::string LibraryAPI::resultBody(const Json& result) { return written(Json{{"result", result}}); }

std::string LibraryAPI::errorBody(const std::string& message, const std::optional<LibraryError>& library) {
    try {
        return written(ErrorBody{.message = message, .library = library}.replyJson());
    } catch (...) {
        return "";
    }
}

Json LibraryAPI::Login::toJson() const { return Json{{"username", username}, {"password", password}}; }

LibraryAPI::Login LibraryAPI::Login::fromJson(const Json& j) {
    json::requireObject(j);
    return {.username = json::read<std::string>(j, "username"), .password = json::read<std::string>(j, "password")};
}

Json LibraryAPI::LoginReply::toJson() const { return Json{{"token", token}, {"staff", staff.toJson()}}; }

LibraryAPI::LoginReply LibraryAPI::LoginReply::fromJson(const Json& j) {
    json::requireObject(j);
    return {.token = json::read<std::string>(j, "token"), .staff = json::readRecord<StaffMember>(j, "staff")};
}

// ─── The table ───────────────────────────────────────────────────────────────────────────────

void LibraryAPI::Table::add(std::string name, Entry entry) {
    if (!rows_.emplace(name, std::move(entry)).second) {
        std::fprintf(stderr, "The call table names “%s” twice.\n", name.c_str());
        std::abort();
    }
}

const LibraryAPI::Entry* LibraryAPI::Table::find(std::string_view name) const {
    auto found = rows_.find(name);
    return found == rows_.end() ? nullptr : &found->second;
}

std::vector<std::string> LibraryAPI::Table::names() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const auto& [name, entry] : rows_) names.push_back(name);
    return names;
}

const LibraryAPI::Table& LibraryAPI::table() {
    // Built once, on first use, by each area's registration; read-only afterwards.
    static const Table built = [] {
        Table t;
        api::registerCatalogueCalls(t);
        api::registerCatalogueToolCalls(t);
        api::registerCirculationCalls(t);
        api::registerPeopleCalls(t);
        api::registerAdministrationCalls(t);
        return t;
    }();
    return built;
}

bool LibraryAPI::hasCall(std::string_view name) { return table().find(name) != nullptr; }

bool LibraryAPI::callMutates(std::string_view name) {
    const Entry* entry = table().find(name);
    return entry && entry->mutates;
}

std::vector<std::string> LibraryAPI::callNames() { return table().names(); }

// ─── The dispatcher ──────────────────────────────────────────────────────────────────────────

LibraryAPI::Reply LibraryAPI::handle(std::string_view name, std::string_view body, LibraryStore& store,
                                     const std::optional<StaffMember>& staff) {
    try {
        const Entry* entry = table().find(name);
        if (!entry) return failure(404, "There is no call named “" + std::string(name) + "”.");
        if (store.loginsEnabled()) {
            if (!staff) return failure(401, "Sign in first.");
            if (entry->permission && !staff->isAdministrator()) return failure(403, "That needs an administrator.");
        }
        LibraryStore::ActingAs acting(store, staff ? staff->id : 0);
        APIArgs args = APIArgs::parse(body);
        try {
            AnyEncodable result = entry->run(args, store, staff);
            return {.status = 200, .body = resultBody(result.value), .changed = entry->mutates};
        } catch (const LibraryError& e) {
            return failure(409, e.description(), e);
        } catch (const APIArgs::Missing& e) {
            return failure(400, e.description());
        } catch (const APIForbidden& e) {
            return failure(403, e.description());
        } catch (const APIPermission& e) {
            // A row's own check inside its routine (waiving a fine).
            return failure(403, e.description());
        } catch (const Error& e) {
            return failure(500, e.description());
        } catch (const std::exception& e) {
            return failure(500, e.what());
        }
    } catch (...) {
        return failure(500, "The call failed.");
    }
}

}  // namespace vevuvez
