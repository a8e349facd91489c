#pragma once

// How the call table is made from the calls' descriptors (VevuvezKit/Store/Calls/). A call that
// names its store operation is served by it; a call that needs more gets a routine of its own in
// its area's APICalls<Area>.cpp:
//
//     serve(t, calls::checkIn, [](const Call& c, int64_t bookID, std::optional<Date> at, bool chargeFines) {
//         return c.store.checkIn(bookID, chargeFines, settledTime(at, now()));
//     });
//
// A routine is handed the arguments decoded in the descriptor's order; returning nothing answers {}.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Circulation/ActionTime.hpp"
#include "VevuvezKit/Core/Date.hpp"
#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::api {

// What one run routine is handed.
struct Call {
    const APIArgs& args;
    LibraryStore& store;
    const std::optional<StaffMember>& staff;
};

// The serving library's clock, read by a routine just before its store operation: the
// computer's, or the one a library served in this process runs by (InProcessBackend).
Date now();
// While it lives, calls handled on this thread read `clock` as now.
class ServedClock {
public:
    explicit ServedClock(const std::function<Date()>& clock);
    ~ServedClock();
    ServedClock(const ServedClock&) = delete;
    ServedClock& operator=(const ServedClock&) = delete;

private:
    const std::function<Date()>* before_;
};

// A caller's moment held to the server's clock (callersActionTime: refused when it isn't finite,
// is more than the offline bound back or runs ahead beyond a little skew); none is the server's.
inline Date settledTime(std::optional<Date> at, Date now, const std::string& argument = "at") {
    return at ? callersActionTime(*at, now, argument) : now;
}

// ─── Reading arguments as their descriptors say ──────────────────────────────────────────────

template <class T>
T read(const APIArgs& args, const RequiredArg<T>& described) {
    return args.required<T>(described.name);
}
template <class T>
std::optional<T> read(const APIArgs& args, const OptionalArg<T>& described) {
    return args.optional<T>(described.name);
}
template <class T>
T read(const APIArgs& args, const DefaultedArg<T>& described) {
    return args.optional<T>(described.name, described.fallback);
}

// Every argument, in the descriptor's order (so the first one missing is the one reported).
template <class R, class... A>
std::tuple<typename A::Value...> readArguments(const APIArgs& args, const CallDescriptor<R, A...>& call) {
    return std::apply(
        [&](const auto&... described) { return std::tuple<typename A::Value...>{read(args, described)...}; },
        call.args);
}

// The argument at `index` alone, for a check that runs before the others are read.
template <size_t index, class R, class... A>
auto argument(const Call& c, const CallDescriptor<R, A...>& call) {
    return read(c.args, std::get<index>(call.args));
}

// ─── Rows ────────────────────────────────────────────────────────────────────────────────────

template <class R, class... A, class F>
LibraryAPI::Run routine(const CallDescriptor<R, A...>& call, F run) {
    return [&call, run = std::move(run)](const APIArgs& args, LibraryStore& store,
                                         const std::optional<StaffMember>& staff) -> AnyEncodable {
        const Call c{args, store, staff};
        auto values = readArguments(args, call);
        return std::apply(
            [&](const auto&... value) -> AnyEncodable {
                if constexpr (std::is_void_v<std::invoke_result_t<const F&, const Call&, decltype(value)...>>) {
                    run(c, value...);
                    return EmptyResult{};
                } else {
                    return run(c, value...);
                }
            },
            values);
    };
}

// A call's store operation as its run routine: the arguments in order, then the server's clock
// when the operation takes one more Date.
template <class R, class Operation, class... A>
LibraryAPI::Run routine(const ServedCall<R, Operation, A...>& call) {
    auto run = [operation = call.operation](const Call& c, const typename A::Value&... values) {
        if constexpr (std::is_invocable_v<Operation, LibraryStore&, const typename A::Value&..., Date>)
            return std::invoke(operation, c.store, values..., now());
        else
            return std::invoke(operation, c.store, values...);
    };
    using Returned = std::invoke_result_t<decltype(run), const Call&, const typename A::Value&...>;
    static_assert(std::is_same_v<std::remove_cvref_t<Returned>, R> ||
                      (std::is_void_v<Returned> && std::is_same_v<R, EmptyResult>),
                  "a call's store operation answers the call's described result");
    return routine(static_cast<const CallDescriptor<R, A...>&>(call), std::move(run));
}

template <class R, class... A>
LibraryAPI::Entry& declare(LibraryAPI::Table& t, const CallDescriptor<R, A...>& call) {
    LibraryAPI::Entry& entry = t.declare(call.name, call.effect.permission, call.effect.changes);
    std::apply([&](const auto&... described) { entry.arguments = {described.name...}; }, call.args);
    return entry;
}

template <class R, class Operation, class... A>
void declare(LibraryAPI::Table& t, const ServedCall<R, Operation, A...>& call) {
    declare(t, static_cast<const CallDescriptor<R, A...>&>(call)).run = routine(call);
}

// Declares every call of an area's list (std::tie of its descriptors).
template <class... Calls>
void declareAll(LibraryAPI::Table& t, const std::tuple<const Calls&...>& calls) {
    std::apply([&](const auto&... call) { (declare(t, call), ...); }, calls);
}

// Gives a declared call its own routine; serving one twice ends the process.
template <class R, class... A, class F>
void serve(LibraryAPI::Table& t, const CallDescriptor<R, A...>& call, F run, LibraryAPI::Refusals refusals = {}) {
    LibraryAPI::Entry& entry = t.declared(call.name);
    if (entry.run) {
        std::fprintf(stderr, "The call table serves “%.*s” twice.\n", int(call.name.size()), call.name.data());
        std::abort();
    }
    entry.run = routine(call, std::move(run));
    entry.refusals = std::move(refusals);
}

// A check that runs after the permission and before the arguments are read; it refuses by
// throwing.
template <class R, class... A, class F>
void checkFirst(LibraryAPI::Table& t, const CallDescriptor<R, A...>& call, F check) {
    t.declared(call.name).check = [check = std::move(check)](const APIArgs& args, LibraryStore& store,
                                                             const std::optional<StaffMember>& staff) {
        check(Call{args, store, staff});
    };
}

void serveCatalogueCalls(LibraryAPI::Table& t);
// Duplicates and merging, bulk editing, stocktakes.
void serveCatalogueToolCalls(LibraryAPI::Table& t);
void serveCirculationCalls(LibraryAPI::Table& t);
void servePeopleCalls(LibraryAPI::Table& t);
void serveAdministrationCalls(LibraryAPI::Table& t);
// Family links, class contacts and reminders.
void serveReminderCalls(LibraryAPI::Table& t);

}  // namespace vevuvez::api
