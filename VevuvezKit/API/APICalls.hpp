#pragma once

// How each area writes its rows of the call table. One registration function per area, each in
// its own APICalls<Area>.cpp next to the operations it calls; LibraryAPI::table() calls them all.
//
//     reads(t, "book", [](const Call& c) { return c.store.book(c.args.required<int64_t>("id")); });
//     changes(t, "deleteBook", Permission::deleteRecords, [](const Call& c) { … });
//
// A routine reads its arguments in the row's order, then runs one store operation; returning
// nothing answers {}.

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::api {

// What one run routine is handed.
struct Call {
    const APIArgs& args;
    LibraryStore& store;
    const std::optional<StaffMember>& staff;
};

// The serving library's clock, read by a routine just before its store operation.
inline Date now() { return Date::now(); }

// A caller's moment, never later than the server's: a desk replaying queued work sends past times
// on purpose, but nothing is dated in the future.
inline Date settledTime(std::optional<Date> at, Date now) { return at && *at <= now ? *at : now; }

template <class F>
LibraryAPI::Run routine(F run) {
    return [run = std::move(run)](const APIArgs& args, LibraryStore& store,
                                  const std::optional<StaffMember>& staff) -> AnyEncodable {
        const Call call{args, store, staff};
        if constexpr (std::is_void_v<std::invoke_result_t<const F&, const Call&>>) {
            run(call);
            return EmptyResult{};
        } else {
            return run(call);
        }
    };
}

// A row that leaves the library as it is.
template <class F>
void reads(LibraryAPI::Table& t, std::string name, F run) {
    t.add(std::move(name), {.permission = std::nullopt, .mutates = false, .run = routine(std::move(run))});
}

// A row that changes the library, open to every signed-in member of staff.
template <class F>
void changes(LibraryAPI::Table& t, std::string name, F run) {
    t.add(std::move(name), {.permission = std::nullopt, .mutates = true, .run = routine(std::move(run))});
}

// A row that changes the library and, while staff logins are on, needs an administrator.
template <class F>
void changes(LibraryAPI::Table& t, std::string name, Permission needs, F run) {
    t.add(std::move(name), {.permission = needs, .mutates = true, .run = routine(std::move(run))});
}

void registerCatalogueCalls(LibraryAPI::Table& t);
// Duplicates and merging, bulk editing, stocktakes.
void registerCatalogueToolCalls(LibraryAPI::Table& t);
void registerCirculationCalls(LibraryAPI::Table& t);
void registerPeopleCalls(LibraryAPI::Table& t);
void registerAdministrationCalls(LibraryAPI::Table& t);

}  // namespace vevuvez::api
