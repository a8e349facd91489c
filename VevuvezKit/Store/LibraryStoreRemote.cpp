#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {

// {"error": {"message": …, "library": …}}: the error it carries, thrown; nothing when the reply is
// no error body (a "library" that can't be read makes it none).
void throwIfErrorBody(const Json& reply) {
    auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return;
    auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return;
    auto library = error->find("library");
    if (library == error->end() || library->is_null()) {
        throw RemoteFailure(RemoteFailure::Kind::server, message->get<std::string>());
    }
    std::optional<LibraryError> carried;
    try {
        carried = LibraryError::fromJson(*library);
    } catch (const DecodingError&) {
        return;
    } catch (const Json::exception&) {
        return;
    }
    throw *carried;
}

}  // namespace

Json LibraryStore::remoteResult(std::string_view name, const Json& args) {
    if (!remote_) throw RemoteFailure(RemoteFailure::Kind::unreachable, "This library is not on a server.");
    // Texts that aren't valid UTF-8 go with replacement characters rather than failing the call.
    std::string body = args.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string reply = remote_->call(name, body);
    Json parsed = Json::parse(reply, nullptr, false);
    if (!parsed.is_object()) throw RemoteFailure::unexpectedReply();
    throwIfErrorBody(parsed);
    auto result = parsed.find("result");
    if (result == parsed.end()) throw RemoteFailure::unexpectedReply();
    return *result;
}

void LibraryStore::remoteCallVoid(std::string_view name, const Json& args) { remoteResult(name, args); }

int64_t LibraryStore::remoteRevision() {
    if (!remote_) return 0;
    return remote_->info().revision;
}

}  // namespace vevuvez
