#pragma once

// The library worked by name: the call table and the dispatcher that turns one named call with its
// JSON arguments into one reply, shared by the in-process backend and the web server's JSON API.
//
// Wire format of the four endpoints (paths below the server's base address):
//   GET  api/v1/info          → 200 ServerInfo
//   POST api/v1/login         {"username","password"} → 200 {"token","staff"}
//   POST api/v1/logout        {} → 200 {}
//   POST api/v1/call/<name>   the arguments as one flat object → 200 {"result": value}
// Every failure is {"error": {"message": …, "library": …}}, "library" only for a LibraryError:
// 400 a body or argument that can't be read, 401 sign-in needed, 403 administrator only, 404 no such
// call, 409 a library rule refused, 503 the library busy, 507 its disk full, 500 anything else.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Remote/APICoding.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

class LibraryStore;

// A call's arguments: the members of the request body as they arrived. Absent and null are the
// same; members no reading names are ignored.
class APIArgs {
public:
    // A required argument that is absent or null: "The call is missing “studentID”."
    class Missing : public Error {
    public:
        explicit Missing(std::string name) : name_(std::move(name)) {}
        const std::string& name() const { return name_; }
        std::string description() const override;
        std::string caseName() const override { return "missing"; }

    private:
        std::string name_;
    };

    // An argument whose value has another shape than the call takes: the caller's error, answered
    // 400 and never logged as the server's fault. Its description names the argument.
    class Unreadable : public InvalidArgument {
    public:
        using InvalidArgument::InvalidArgument;
        std::string caseName() const override { return "unreadableArgument"; }
    };

    APIArgs() = default;
    // The members of an object; any other value gives no arguments.
    explicit APIArgs(Json values);
    // An empty body gives no arguments. A body that isn't JSON (UTF-8 without lone surrogates) or
    // whose top level isn't an object throws DecodingError, so nothing runs on what was garbled.
    static APIArgs parse(std::string_view body);

    const Json& values() const { return values_; }

    // Throws Missing, or the decoder's error for a value of another shape.
    template <class T>
    T required(std::string_view name) const {
        const Json* value = present(name);
        if (!value) throw Missing(std::string(name));
        return decoded<T>(name, *value);
    }
    template <class T>
    std::optional<T> optional(std::string_view name) const {
        const Json* value = present(name);
        if (!value) return std::nullopt;
        return decoded<T>(name, *value);
    }
    template <class T>
    T optional(std::string_view name, T fallback) const {
        auto value = optional<T>(name);
        return value ? std::move(*value) : std::move(fallback);
    }

private:
    const Json* present(std::string_view name) const;
    template <class T>
    static T decoded(std::string_view name, const Json& value) {
        try {
            return json::within(name, [&] { return apiDecode<T>(value); });
        } catch (const DecodingError& e) {
            throw Unreadable(std::string(name), e.description());
        } catch (const Json::exception& e) {
            throw Unreadable(std::string(name), DecodingError(std::string(name), e.what()).description());
        }
    }

    Json values_ = Json::object();
};

// A run routine's own administrator check (waiving fines): "That needs an administrator.".
class APIPermission : public Error {
public:
    std::string description() const override;
    std::string caseName() const override { return "permission"; }
};

// What never leaves the serving library through the API, whoever asks: answered with 403.
class APIForbidden : public Error {
public:
    explicit APIForbidden(std::string message) : message_(std::move(message)) {}
    std::string description() const override { return message_; }
    std::string caseName() const override { return "forbidden"; }

private:
    std::string message_;
};

// A result the routine wrote as JSON text itself: an answer of thousands of rows, never built as
// a tree of values first.
struct WrittenResult {
    std::string text;
};

// A call's result, already in its JSON form: it encodes as the value itself.
struct AnyEncodable {
    Json value;
    std::optional<std::string> text;  // a WrittenResult's, in place of `value`

    AnyEncodable(WrittenResult written) : text(std::move(written.text)) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnyEncodable> &&
             !std::is_same_v<std::remove_cvref_t<T>, WrittenResult>) AnyEncodable(const T& result)
        : value(apiEncode(result)) {}
};

class LibraryAPI {
public:
    LibraryAPI() = delete;

    using Run = std::function<AnyEncodable(const APIArgs&, LibraryStore&, const std::optional<StaffMember>&)>;
    // Runs before a row's arguments are read and refuses by throwing (waiving a fine).
    using Check = std::function<void(const APIArgs&, LibraryStore&, const std::optional<StaffMember>&)>;

    // The texts of a row that keeps refusals of its own; an empty one gives the table's.
    struct Refusals {
        // For a caller who is no administrator.
        std::string notAdministrator;
        // For an argument that is missing or of another shape, answered 400.
        std::string unreadableArguments;
    };

    // One row of the call table, made from its call's descriptor (VevuvezKit/Remote/CallDescriptor.hpp).
    struct Entry {
        // While staff logins are on, only administrators run a row that names one.
        std::optional<Permission> permission;
        // Whether a successful run changes the library (and so advances its revision).
        bool mutates = true;
        // None for a call declared here and served elsewhere (the calls only a server answers).
        Run run;
        Check check;
        Refusals refusals;
        // The names of the call's arguments, in its descriptor's order.
        std::vector<std::string_view> arguments;
    };

    // The dispatcher's answer. `changed` only for a successful call that changes the library.
    struct Reply {
        int status = 200;
        std::string body;
        bool changed = false;
    };

    // The rows of every described call, each served by its store operation or by a routine of
    // its own (VevuvezKit/API/APICalls.hpp).
    class Table {
    public:
        // A row without a run routine yet. A name declared twice is a programming error and ends
        // the process.
        Entry& declare(std::string_view name, std::optional<Permission> permission, bool mutates);
        // A declared row; a name never declared ends the process.
        Entry& declared(std::string_view name);
        // A row that runs; none for a name that has no row or whose row isn't served here.
        const Entry* find(std::string_view name) const;
        // The names of the rows that run, sorted.
        std::vector<std::string> names() const;
        // Every declared name, served here or not, sorted.
        std::vector<std::string> declaredNames() const;

    private:
        struct Less {
            using is_transparent = void;
            bool operator()(std::string_view a, std::string_view b) const { return a < b; }
        };
        std::map<std::string, Entry, Less> rows_;
    };

    // The table of the kit's own rows: every described call but those only a server answers.
    // Built on first use, read-only afterwards.
    static const Table& standardTable();

    // Looks the name up (exactly; 404 before any sign-in check, also for a row not served by this
    // table), demands sign-in and the row's permission while logins are on, sets the store's undo
    // actor to the caller (0 for nobody), runs the row's check and routine and writes
    // {"result": …} or the error body. Never throws. One call at a time per store: the caller
    // holds whatever lock guards it.
    static Reply handle(const Table& table, std::string_view name, std::string_view body, LibraryStore& store,
                        const std::optional<StaffMember>& staff);
    // The same through the standard table.
    static Reply handle(std::string_view name, std::string_view body, LibraryStore& store,
                        const std::optional<StaffMember>& staff);
    static bool hasCall(std::string_view name);
    // False when there is no such row.
    static bool callMutates(std::string_view name);
    // Every row's name, sorted.
    static std::vector<std::string> callNames();

    // Another program held the library's write lock past the wait a desk can bear: answered
    // 503, and over HTTP with Retry-After.
    static constexpr int busyStatus = 503;
    // A body that is no JSON object, in the system's words rather than the parser's.
    static std::string unreadableBodyMessage();
    static std::string busyMessage();
    // The disk holding the library has no room: answered 507.
    static constexpr int diskFullStatus = 507;
    static std::string diskFullMessage();

    // {"result": value}
    static std::string resultBody(const Json& result);
    // {"error": {"message": …, "library": …}}; empty when it can't be written.
    static std::string errorBody(const std::string& message, const std::optional<LibraryError>& library = std::nullopt);

    // The body of a sign-in request.
    struct Login {
        std::string username;
        std::string password;
        Json toJson() const;
        static Login fromJson(const Json& json);
    };
    // The body of a successful sign-in.
    struct LoginReply {
        std::string token;
        StaffMember staff;
        Json toJson() const;
        static LoginReply fromJson(const Json& json);
    };
};

}  // namespace vevuvez
