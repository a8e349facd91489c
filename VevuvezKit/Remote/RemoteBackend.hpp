#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"
#include "VevuvezKit/Staff/StaffMember.hpp"

namespace vevuvez {

namespace RemoteAPIVersion {
inline constexpr int64_t current = 1;
}

// A server's self-description, as "api/v1/info" answers it. Every member is required.
struct ServerInfo {
    int64_t apiVersion = RemoteAPIVersion::current;
    int64_t schemaVersion = 0;
    bool loginsEnabled = false;
    std::string schoolName;
    int64_t revision = 0;  // grows whenever the library changes

    Json toJson() const;
    static ServerInfo fromJson(const Json& json);
    friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
};

// The failure of a remote call. Its messages are English and shown as they are.
class RemoteFailure : public Error {
public:
    enum class Kind { unreachable, signedOut, server, incompatible };

    RemoteFailure(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    // A failure of the client's own whose `message` is English, told in the interface language at
    // each description() by `translated`.
    RemoteFailure(Kind kind, std::string message, std::string (*translated)())
        : kind_(kind), message_(std::move(message)), translated_(translated) {}

    // The exchange with the server failed (refused, timed out…); `why` as the HTTP client says it.
    static RemoteFailure unreachable(const std::string& baseURL, const std::string& why);
    // The exchange ended with neither a reply nor an error.
    static RemoteFailure noReply();
    // An HTTP call answered 401.
    static RemoteFailure signedOutOfServer();
    // An in-process call answered 401.
    static RemoteFailure signInFirst();
    // A call answered 404 without an error body: the server's API is off.
    static RemoteFailure noAPI();
    // "api/v1/info" answered 404.
    static RemoteFailure notAServer();
    // "api/v1/info" answered another failure, or something that is no ServerInfo.
    static RemoteFailure unlikeAServer();
    static RemoteFailure otherAPIVersion(int64_t apiVersion);
    static RemoteFailure otherSchemaVersion();
    // A failed sign-in whose reply is no error body.
    static RemoteFailure signInRefused();
    // A reply that is neither a result nor an error body.
    static RemoteFailure unexpectedReply();

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::string description() const override { return translated_ ? translated_() : message_; }
    std::string caseName() const override;

    friend bool operator==(const RemoteFailure& a, const RemoteFailure& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    Kind kind_;
    std::string message_;
    std::string (*translated_)() = nullptr;
};

// The failure body of the API: {"error": {"message": …, "library": …}}, "library" only for a
// refusal of a library rule, so the client raises the very same error.
struct ErrorBody {
    std::string message;
    std::optional<LibraryError> library;

    // The whole reply.
    Json replyJson() const;
    // None when the reply is no error body (a "library" that can't be read makes it none).
    static std::optional<ErrorBody> fromReply(const Json& reply);
    // Throws the LibraryError, else RemoteFailure `server` with the message.
    [[noreturn]] void raise() const;
};

// How a store reaches a library that is not its own database file. One backend is used by one
// thread at a time.
class RemoteBackend {
public:
    virtual ~RemoteBackend() = default;
    // Sends one named call with its JSON body and returns the reply body, an error body included;
    // throws RemoteFailure when there is no usable reply (unreachable, signed out, no API).
    virtual std::string call(std::string_view name, const std::string& body) = 0;
    virtual ServerInfo info() = 0;
    // Signs in on the serving library; its refusal arrives as the LibraryError a local sign-in
    // raises. The password goes as typed.
    virtual StaffMember login(const std::string& username, const std::string& password) = 0;
    virtual void logout() noexcept = 0;
};

}  // namespace vevuvez
