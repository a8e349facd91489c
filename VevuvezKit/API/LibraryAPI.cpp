/*
 * Builds the table of named calls and runs one of them against the store. The table is filled in
 * two passes, first the declared rows, then the routines for rows that need their own, and is only
 * read afterwards. handle finds the row, checks sign-in and permission, parses the arguments, runs
 * the row's check and routine, and turns the result or whatever was thrown into a status and a
 * JSON body. A clock kept per thread tells the routines what time to work by.
 */
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <cstdio>
#include <cstdlib>

#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Calls/Backups.hpp"
#include "VevuvezKit/Store/Calls/Catalogue.hpp"
#include "VevuvezKit/Store/Calls/CatalogueTools.hpp"
#include "VevuvezKit/Store/Calls/Challenges.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"
#include "VevuvezKit/Store/Calls/Mail.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Calls/Printing.hpp"
#include "VevuvezKit/Store/Calls/Reading.hpp"
#include "VevuvezKit/Store/Calls/ReadingFeed.hpp"
#include "VevuvezKit/Store/Calls/ReadingJourney.hpp"
#include "VevuvezKit/Store/Calls/ReadingSummaries.hpp"
#include "VevuvezKit/Store/Calls/Reminders.hpp"
#include "VevuvezKit/Store/Calls/Suggestions.hpp"
#include "VevuvezKit/Store/Calls/YearEnd.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// Texts that aren't valid UTF-8 are written with replacement characters rather than failing.
std::string written(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

LibraryAPI::Reply failure(int status, const std::string& message,
                          const std::optional<LibraryError>& library = std::nullopt) {
    // A failure never reports a change, so a refused call doesn't advance the in-process backend's
    // revision.
    return {.status = status, .body = LibraryAPI::errorBody(message, library), .changed = false};
}

std::string orTables(const std::string& own, const std::string& tables) { return own.empty() ? tables : own; }

}  // namespace

// ─── Arguments ───────────────────────────────────────────────────────────────────────────────

std::string APIArgs::Missing::description() const { return "The call is missing “" + name_ + "”."; }

APIArgs::APIArgs(Json values) {
    // Anything else leaves values_ as its default empty object, so every argument reads as absent.
    if (values.is_object()) values_ = std::move(values);
}

APIArgs APIArgs::parse(std::string_view body) {
    if (body.empty()) return {};
    Json values = parseJson(body);
    if (!values.is_object())
        throw DecodingError("", std::string("expected an object, found ") + values.type_name(),
                            DecodingError::Kind::typeMismatch);
    return APIArgs(std::move(values));
}

// The pointer leads into values_, so it holds only as long as this APIArgs lives unchanged.
const Json* APIArgs::present(std::string_view name) const {
    auto found = values_.find(name);
    if (found == values_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string APIPermission::description() const { return "That needs an administrator."; }

// The parser's own words name its internals, not what the caller can do.
std::string LibraryAPI::unreadableBodyMessage() { return tr("The request couldn't be read."); }

std::string LibraryAPI::busyMessage() { return tr("The library is busy. Try again."); }

std::string LibraryAPI::diskFullMessage() { return tr("The disk holding the library is full."); }

// ─── Wire records ────────────────────────────────────────────────────────────────────────────

// Written around the result rather than wrapping it in a new object, which would copy the whole
// tree of a long answer (the catalogue's listing) first.
std::string LibraryAPI::resultBody(const Json& result) { return "{\"result\":" + written(result) + "}"; }

std::string LibraryAPI::errorBody(const std::string& message, const std::optional<LibraryError>& library) {
    try {
        // handle writes its refusals through here from inside its catch blocks; an exception
        // leaving this function would replace the intended status with the general 500.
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

namespace {

[[noreturn]] void misdeclared(const char* what, std::string_view name) {
    // A string_view needn't end in a null character, so its length is passed along as the
    // precision.
    std::fprintf(stderr, "The call table %s “%.*s”.\n", what, int(name.size()), name.data());
    std::abort();
}

}  // namespace

LibraryAPI::Entry& LibraryAPI::Table::declare(std::string_view name, std::optional<Permission> permission,
                                              bool mutates) {
    // try_emplace leaves an existing row untouched and reports it through added. The returned
    // reference stays valid while more rows are declared, since a std::map doesn't move its
    // elements.
    auto [row, added] = rows_.try_emplace(std::string(name), Entry{.permission = permission, .mutates = mutates});
    if (!added) misdeclared("names twice", name);
    return row->second;
}

LibraryAPI::Entry& LibraryAPI::Table::declared(std::string_view name) {
    auto found = rows_.find(name);
    if (found == rows_.end()) misdeclared("never declared", name);
    return found->second;
}

const LibraryAPI::Entry* LibraryAPI::Table::find(std::string_view name) const {
    auto found = rows_.find(name);
    // A row that is declared but has no run routine is hidden here, so handle answers 404 for it
    // just as for an unknown name.
    return found == rows_.end() || !found->second.run ? nullptr : &found->second;
}

std::vector<std::string> LibraryAPI::Table::names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : rows_)
        if (entry.run) names.push_back(name);
    return names;
}

std::vector<std::string> LibraryAPI::Table::declaredNames() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const auto& [name, entry] : rows_) names.push_back(name);
    return names;
}

const LibraryAPI::Table& LibraryAPI::standardTable() {
    // A function-local static is initialised once even when several threads arrive together. The
    // order inside matters: rows are declared before routines are attached, as declared() ends the
    // process for a name that has no row.
    static const Table built = [] {
        Table t;
        api::declareAll(t, calls::catalogue);
        api::declareAll(t, calls::catalogueTools);
        api::declareAll(t, calls::circulation);
        api::declareAll(t, calls::people);
        api::declareAll(t, calls::administration);
        api::declareAll(t, calls::mail);
        api::declareAll(t, calls::reading);
        api::declareAll(t, calls::readingJourneys);
        api::declareAll(t, calls::summaryCalls);
        api::declareAll(t, calls::suggestionCalls);
        api::declareAll(t, calls::readingFeed);
        api::declareAll(t, calls::challenges);
        api::declareAll(t, calls::printing);
        api::declareAll(t, calls::reminders);
        api::declareAll(t, calls::yearEnd);
        api::declareAll(t, calls::backupCalls);
        // The rows whose store operation alone doesn't serve them.
        api::serveCatalogueCalls(t);
        api::serveCatalogueToolCalls(t);
        api::serveCirculationCalls(t);
        api::servePeopleCalls(t);
        api::serveAdministrationCalls(t);
        api::serveReminderCalls(t);
        return t;
    }();
    return built;
}

bool LibraryAPI::hasCall(std::string_view name) { return standardTable().find(name) != nullptr; }

bool LibraryAPI::callMutates(std::string_view name) {
    // A declared row without a routine counts as no row, so the answer is false even when its own
    // mutates flag is true.
    const Entry* entry = standardTable().find(name);
    return entry && entry->mutates;
}

std::vector<std::string> LibraryAPI::callNames() { return standardTable().names(); }

// ─── The dispatcher ──────────────────────────────────────────────────────────────────────────

LibraryAPI::Reply LibraryAPI::handle(std::string_view name, std::string_view body, LibraryStore& store,
                                     const std::optional<StaffMember>& staff) {
    return handle(standardTable(), name, body, store, staff);
}

LibraryAPI::Reply LibraryAPI::handle(const Table& table, std::string_view name, std::string_view body,
                                     LibraryStore& store, const std::optional<StaffMember>& staff) {
    // Two layers of try: the inner one maps known errors to their statuses, the outer one catches
    // what is thrown before it, such as by the sign-in test, and what its handlers throw
    // themselves.
    try {
        const Entry* entry = table.find(name);
        if (!entry) return failure(404, "There is no call named “" + std::string(name) + "”.");
        // With logins off neither a member of staff nor a permission is asked for, though the
        // row's own check still runs and may refuse.
        if (store.loginsEnabled()) {
            if (!staff) return failure(401, "Sign in first.");
            // Which permission the row names makes no difference: naming one at all means
            // administrators only.
            if (entry->permission && !staff->isAdministrator())
                return failure(403, orTables(entry->refusals.notAdministrator, APIPermission().description()));
        }
        // Declared at this level so that it covers both the check and the routine and ends when
        // handle returns.
        LibraryStore::ActingAs acting(store, staff ? staff->id : 0);
        APIArgs args;
        try {
            args = APIArgs::parse(body);
        } catch (const DecodingError&) {
            return failure(400, unreadableBodyMessage());
        }
        const std::string& unreadable = entry->refusals.unreadableArguments;
        try {
            // Comes before run, so a refusal here is thrown before the routine has read an
            // argument or touched the store.
            if (entry->check) entry->check(args, store, staff);
            AnyEncodable result = entry->run(args, store, staff);
            // A routine's own text goes out as it is, without being parsed or checked, so it must
            // already be one complete JSON value. For example, the text [1,2] gives
            // {"result":[1,2]}.
            std::string body = result.text ? "{\"result\":" + *result.text + "}" : resultBody(result.value);
            // Tells what kind of call it was, not what it did: a changing call that found nothing
            // to change still reports changed.
            return {.status = 200, .body = std::move(body), .changed = entry->mutates};
        } catch (const LibraryError& e) {
            // A request that isn't there is not-found, as every missing row is; the library part
            // lets a desktop over a server show it as the library's words, not a server fault.
            return failure(e.kind() == LibraryError::Case::requestNotFound ? 404 : 409, e.description(), e);
        } catch (const APIArgs::Missing& e) {
            return failure(400, orTables(unreadable, e.description()));
        } catch (const APIArgs::Unreadable& e) {
            // Has to be caught ahead of InvalidArgument, its base class, or the row's own text for
            // unreadable arguments would never be used.
            return failure(400, orTables(unreadable, e.description()));
        } catch (const RowNotFound& e) {
            return failure(404, e.description());
        } catch (const InvalidArgument& e) {
            // Thrown by a check or routine about a value it could read, so the error's own words
            // are kept rather than the row's.
            return failure(400, e.description());
        } catch (const DecodingError& e) {
            // A row with a text of its own for unreadable arguments answers a value of another
            // shape as it answers a missing one.
            if (!unreadable.empty()) return failure(400, unreadable);
            // Arguments read through APIArgs fail as Unreadable instead, so a DecodingError that
            // gets this far is answered as the server's failure.
            return failure(500, e.description());
        } catch (const APIForbidden& e) {
            return failure(403, e.description());
        } catch (const APIPermission& e) {
            // A row's own check inside its routine (waiving a fine).
            return failure(403, e.description());
        } catch (const SQLiteError& e) {
            // Busy and full are picked out first because the caller can act on them; other
            // database errors become a 500.
            if (isBusy(e)) return failure(busyStatus, busyMessage());
            if (isDiskFull(e)) return failure(diskFullStatus, diskFullMessage());
            return failure(500, e.description());
        } catch (const FileError& e) {
            if (isDiskFull(e)) return failure(diskFullStatus, diskFullMessage());
            return failure(500, e.description());
        } catch (const Error& e) {
            // The general handlers follow the specific ones, since the first that matches wins and
            // Error is a base of several above.
            return failure(500, e.description());
        } catch (const std::exception& e) {
            return failure(500, e.what());
        }
    } catch (...) {
        return failure(500, "The call failed.");
    }
}

}  // namespace vevuvez

namespace vevuvez::api {

namespace {
// One pointer per thread, so calls served on different threads can't change each other's time. It
// points to the clock without copying it, so that clock must outlive its ServedClock.
thread_local const std::function<Date()>* servedClock = nullptr;
}  // namespace

// Falls back to the system's time when no clock is being served or the served function is empty,
// which would throw if called.
Date now() { return servedClock && *servedClock ? (*servedClock)() : Date::now(); }

// The earlier clock is saved before it is replaced, so servings can nest: with B begun inside A,
// the end of B brings A back. They must therefore end in reverse order and on the thread they
// began on.
ServedClock::ServedClock(const std::function<Date()>& clock) : before_(servedClock) { servedClock = &clock; }
ServedClock::~ServedClock() { servedClock = before_; }

}  // namespace vevuvez::api
