/*
 * Turns a server's description of itself into JSON and back, and gives failures a case name or a
 * fixed text.
 */
#include "VevuvezKit/API/RemoteBackend.hpp"

namespace vevuvez {

Json ServerInfo::toJson() const {
    return Json{{"apiVersion", apiVersion},
                {"schemaVersion", schemaVersion},
                {"loginsEnabled", loginsEnabled},
                {"schoolName", schoolName},
                {"revision", revision}};
}

// The keys must stay the same as those toJson writes, so a renamed one has to change in both.
ServerInfo ServerInfo::fromJson(const Json& j) {
    json::requireObject(j);
    return ServerInfo{.apiVersion = json::read<int64_t>(j, "apiVersion"),
                      .schemaVersion = json::read<int64_t>(j, "schemaVersion"),
                      .loginsEnabled = json::read<bool>(j, "loginsEnabled"),
                      .schoolName = json::read<std::string>(j, "schoolName"),
                      .revision = json::read<int64_t>(j, "revision")};
}

RemoteFailure RemoteFailure::unexpectedReply() {
    return RemoteFailure(Kind::incompatible,
                         "The server's reply wasn't what this version of the app expects. Update the app or the server.");
}

// The switch has no default, so a compiler can warn about a Kind left out; the empty text is
// reached only by a value not listed.
std::string RemoteFailure::caseName() const {
    switch (kind_) {
        case Kind::unreachable: return "unreachable";
        case Kind::signedOut: return "signedOut";
        case Kind::server: return "server";
        case Kind::incompatible: return "incompatible";
    }
    return "";
}

}  // namespace vevuvez
