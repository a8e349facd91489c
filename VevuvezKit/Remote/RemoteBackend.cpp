/*
 * Holds the JSON forms of what a server says about itself and of its error replies, and the
 * wording of each failure in reaching or using it. An error goes out through replyJson, is read
 * back by fromReply, and raise then throws it as the library's own error or as a RemoteFailure.
 * The named makers pair each message with a kind, which callers can branch on without reading the
 * text.
 */
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

Json ServerInfo::toJson() const {
    return Json{{"apiVersion", apiVersion},
                {"schemaVersion", schemaVersion},
                {"loginsEnabled", loginsEnabled},
                {"schoolName", schoolName},
                {"revision", revision}};
}

ServerInfo ServerInfo::fromJson(const Json& j) {
    // Refuses any other shape before a field is read. Nothing is caught here, so a failed read
    // reaches the caller as an exception, unlike in ErrorBody::fromReply.
    json::requireObject(j);
    return ServerInfo{.apiVersion = json::read<int64_t>(j, "apiVersion"),
                      .schemaVersion = json::read<int64_t>(j, "schemaVersion"),
                      .loginsEnabled = json::read<bool>(j, "loginsEnabled"),
                      .schoolName = json::read<std::string>(j, "schoolName"),
                      .revision = json::read<int64_t>(j, "revision")};
}

RemoteFailure RemoteFailure::unreachable(const std::string& baseURL, const std::string& why) {
    return RemoteFailure(Kind::unreachable, "Couldn't reach the Vevuvez server at " + baseURL + " (" + why + ").");
}

RemoteFailure RemoteFailure::noReply() {
    // Shares its kind with a failed connection, so code that looks at the kind alone treats the
    // two alike. The English text is stored, and the function gives the translated one when
    // called.
    return RemoteFailure(Kind::unreachable, "No reply from the Vevuvez server.",
                         [] { return tr("No reply from the Vevuvez server."); });
}

RemoteFailure RemoteFailure::signedOutOfServer() {
    return RemoteFailure(Kind::signedOut, "You've been signed out of the server. Sign in again.",
                         [] { return tr("You've been signed out of the server. Sign in again."); });
}

RemoteFailure RemoteFailure::signInFirst() {
    return RemoteFailure(Kind::signedOut, "Sign in first.", [] { return tr("Sign in first."); });
}

RemoteFailure RemoteFailure::noAPI() {
    return RemoteFailure(Kind::incompatible,
                         "That server doesn't offer the Vevuvez API. Turn \"api\" on in its settings file.");
}

RemoteFailure RemoteFailure::notAServer() {
    return RemoteFailure(Kind::incompatible, "That address isn't a Vevuvez server with the API turned on.");
}

RemoteFailure RemoteFailure::unlikeAServer() {
    return RemoteFailure(Kind::incompatible, "That address didn't answer like a Vevuvez server.");
}

RemoteFailure RemoteFailure::otherAPIVersion(int64_t apiVersion) {
    return RemoteFailure(Kind::incompatible, "That server uses a different version of the API (" +
                                                 std::to_string(apiVersion) +
                                                 "). Update Vevuvez so the app and server match.");
}

RemoteFailure RemoteFailure::otherSchemaVersion() {
    return RemoteFailure(Kind::incompatible,
                         "That server's library is a different version of Vevuvez. Update the app or the server so "
                         "they match.");
}

RemoteFailure RemoteFailure::signInRefused() { return RemoteFailure(Kind::server, "The server wouldn't sign you in."); }

RemoteFailure RemoteFailure::unexpectedReply() {
    return RemoteFailure(
        Kind::incompatible,
        "The server's reply wasn't what this version of the app expects. Update the app or the server.");
}

std::string RemoteFailure::caseName() const {
    switch (kind_) {
        case Kind::unreachable:
            return "unreachable";
        case Kind::signedOut:
            return "signedOut";
        case Kind::server:
            return "server";
        case Kind::incompatible:
            return "incompatible";
    }
    // Reached only if kind_ holds a value outside the enumerators. With no default case, a
    // compiler can warn when a new kind is left out above.
    return "";
}

Json ErrorBody::replyJson() const {
    Json error{{"message", message}};
    // Left out rather than written as null when there is none; fromReply reads both as no library
    // error.
    if (library) error["library"] = library->toJson();
    return Json{{"error", std::move(error)}};
}

// Gives none for a reply that isn't a well-formed error, so a caller can tell it from an error
// that carries only a message.
std::optional<ErrorBody> ErrorBody::fromReply(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto error = reply.find("error");
    // The end test must come first, as an end iterator can't be dereferenced.
    if (error == reply.end() || !error->is_object()) return std::nullopt;
    auto message = error->find("message");
    // get<std::string> below would throw for a message of another type.
    if (message == error->end() || !message->is_string()) return std::nullopt;
    ErrorBody body{.message = message->get<std::string>()};
    auto library = error->find("library");
    if (library == error->end() || library->is_null()) return body;
    try {
        // A library error that is present but unreadable rejects the whole body, instead of
        // falling back to the message alone. Both exception types are caught so that malformed
        // JSON ends as none.
        body.library = LibraryError::fromJson(*library);
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return body;
}

void ErrorBody::raise() const {
    // The library error goes first and is thrown as its own type, so handlers for LibraryError
    // catch it; the separate message is then dropped. Without one, the message becomes a failure
    // of kind server.
    if (library) throw *library;
    throw RemoteFailure(RemoteFailure::Kind::server, message);
}

}  // namespace vevuvez
