#pragma once

// One call of the library API, described once: its wire name, its arguments (names, JSON forms and
// defaults, in the order the server reads them), who may make it, whether it changes the library
// and the result it answers. The store's remote road sends a call from its descriptor and the
// server's call table reads the call from the same one, so the two can't drift apart.
//
//     inline const auto renew = describe<EmptyResult>("renew", changesLibrary, arg<int64_t>("loanID"))
//                                   .servedBy(&LibraryStore::renew);
//
// `servedBy` names the store operation the server runs for the call: it is handed the decoded
// arguments in their order, and the server's clock after them when it takes one more `Date`. A
// call that needs more than that is served by a routine of its own (VevuvezKit/API/APICalls*.cpp,
// or the web server for the calls only a server answers).
//
// A new call: its descriptor in its area's VevuvezKit/Store/Calls/<Area>.hpp (and in that area's
// list at the foot of the file), and its store operation, whose remote road is
// `if (remote_) return remoteCall(calls::renew, loanID);`.

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

// An argument the call can't go without: absent or null is refused.
template <class T>
struct RequiredArg {
    using Value = T;
    std::string_view name;
};

// An argument that may be absent or null, read as none.
template <class T>
struct OptionalArg {
    using Value = std::optional<T>;
    std::string_view name;
};

// An argument that may be absent or null, read as its default.
template <class T>
struct DefaultedArg {
    using Value = T;
    std::string_view name;
    T fallback;
};

template <class T>
constexpr RequiredArg<T> arg(std::string_view name) {
    return {name};
}
template <class T>
DefaultedArg<T> arg(std::string_view name, T fallback) {
    return {name, std::move(fallback)};
}
template <class T>
constexpr OptionalArg<T> optionalArg(std::string_view name) {
    return {name};
}

// What a call does to the library and who may make it.
struct CallEffect {
    // Whether a successful call changes the library (and so advances its revision).
    bool changes = false;
    // While staff logins are on, only administrators make a call that names one.
    std::optional<Permission> permission;

    constexpr CallEffect needing(Permission needed) const { return {changes, needed}; }
};

inline constexpr CallEffect readsLibrary{};
inline constexpr CallEffect changesLibrary{.changes = true};

template <class R, class Operation, class... Args>
struct ServedCall;

template <class R, class... Args>
struct CallDescriptor {
    using Result = R;

    std::string_view name;
    CallEffect effect;
    std::tuple<Args...> args;

    // The arguments as the call's flat JSON object, given in the descriptor's order; an absent
    // optional goes as null.
    Json encode(const typename Args::Value&... values) const {
        Json out = Json::object();
        std::apply([&](const auto&... described) { ((out[std::string(described.name)] = apiEncode(values)), ...); },
                   args);
        return out;
    }

    template <class Operation>
    ServedCall<R, Operation, Args...> servedBy(Operation operation) const {
        return {{*this}, operation};
    }
};

// A call the server answers by running one store operation.
template <class R, class Operation, class... Args>
struct ServedCall : CallDescriptor<R, Args...> {
    Operation operation;
};

template <class R, class... Args>
CallDescriptor<R, Args...> describe(std::string_view name, CallEffect effect, Args... args) {
    return {name, effect, {std::move(args)...}};
}

}  // namespace vevuvez
