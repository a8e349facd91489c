/*
 * Carries a store call to a remote library: the arguments go out as JSON text, and the reply is
 * either raised as an error or reduced to its "result" value. Without a remote, remoteResult
 * throws, while remoteRevision answers 0.
 */
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/Internal/RemoteReply.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"

namespace vevuvez {

Json LibraryStore::remoteResult(std::string_view name, const Json& args) {
    if (!remote_) throw RemoteFailure(RemoteFailure::Kind::unreachable, "This library is not on a server.");
    // Texts that aren't valid UTF-8 go with replacement characters rather than failing the call.
    std::string body = args.dump(-1, ' ', false, Json::error_handler_t::replace);
    return remoteResultOf(remote_->call(name, body));
}

Json remoteResultOf(const std::string& reply) {
    // Exceptions are off here, so text that doesn't parse comes back as a discarded value, fails
    // the object test and ends as an unexpected reply.
    Json parsed = Json::parse(reply, nullptr, false);
    if (!parsed.is_object()) throw RemoteFailure::unexpectedReply();
    if (auto error = ErrorBody::fromReply(parsed)) error->raise();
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
