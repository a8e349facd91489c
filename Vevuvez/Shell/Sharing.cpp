/*
 * Keeps the sharing preference, works out the links other devices can open, and starts or stops
 * the embedded web server to match. The two setters store the choice in the model and on disk,
 * then leave the rest to applySharing, which compares what is wanted with what the server is
 * doing. Starting and stopping run on a worker that holds the server strongly and the model
 * weakly, so closing the model doesn't pull the server away from under them. Their results come
 * back through shareStatus and shareMessage.
 */
#include "Vevuvez/Shell/Sharing.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "Vevuvez/Model/AppModel.hpp"
#include "Vevuvez/Shell/ServerConnection.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

using web::EmbeddedServer;
using web::EmbeddedServerStatus;
using State = EmbeddedServerStatus::State::Case;

SharingPreferences SharingPreferences::read(const std::filesystem::path& dataFolder) {
    std::optional<Json> json = readJSONObject(dataFolder / "sharing.json");
    if (!json) return {};
    try {
        // Both or nothing: a file with "enabled" true but no "port" reads as off on 8080, not as
        // on with the default port.
        return {json::read<bool>(*json, "enabled"), json::read<int64_t>(*json, "port")};
    } catch (const std::exception&) {
        return {};
    }
}

void SharingPreferences::save(const std::filesystem::path& dataFolder) const {
    Json json = Json::object();
    json["enabled"] = enabled;
    json["port"] = port;
    writeJSONFile(dataFolder / "sharing.json", json);
}

std::vector<std::string> usableIPv4Addresses(const std::vector<std::string>& reported) {
    std::vector<std::string> usable;
    for (const std::string& address : reported) {
        // Starts with one empty part, so the count is the dots plus one: "1.2.3" gives three parts
        // and is refused, "1..2.3" gives four but one is empty and is refused too.
        std::vector<std::string> parts{""};
        for (char c : address)
            if (c == '.')
                parts.emplace_back();
            else
                parts.back() += c;
        bool fourParts =
            parts.size() == 4 && std::none_of(parts.begin(), parts.end(), [](auto& p) { return p.empty(); });
        if (!fourParts || address.starts_with("127.") || address.starts_with("169.254.")) continue;
        usable.push_back(address);
    }
    return usable;
}

std::vector<std::string> localIPv4Addresses() {
    std::vector<std::string> reported;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, hence the null check. The family check is what
        // makes the cast to sockaddr_in below valid.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) reported.emplace_back(text);
    }
    freeifaddrs(list);
    return usableIPv4Addresses(reported);
}

std::vector<std::string> shareLinks(const std::string& hostName, const std::vector<std::string>& addresses,
                                    int64_t port) {
    std::vector<std::string> names;
    // The host name leads the list, and an address equal to a name already there is dropped:
    // "desk" with the same address given twice makes two links.
    if (!hostName.empty() && hostName != "localhost") names.push_back(hostName);
    for (const std::string& a : addresses)
        if (std::find(names.begin(), names.end(), a) == names.end()) names.push_back(a);
    std::vector<std::string> links;
    for (const std::string& n : names) links.push_back("http://" + n + ":" + std::to_string(port));
    return links;
}

std::vector<std::string> AppModel::shareAddresses() const {
    // The zeroed buffer is one byte longer than the size passed to gethostname, so even a name cut
    // short stays terminated.
    char host[HOST_NAME_MAX + 1] = {};
    std::string name = gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
    return shareLinks(name, localIPv4Addresses(), sharePort.get());
}

namespace {

// What a failed start says: the error's own text when it has one.
std::string startFailure(const std::exception_ptr& failure) {
    // Rethrowing is how an exception_ptr is looked into; the pointer must not be null, so this is
    // called for real failures alone.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return describe(error);
    } catch (...) {
        return "The library couldn't be shared.";
    }
}

}  // namespace

// Can be called repeatedly: a server already running on the wanted port is left alone unless
// restart is set.
void AppModel::applySharing(bool restart) {
    bool wanted = shareEnabled.peek() && store && !store->isRemote();
    auto stop = [this] {
        if (shareServer->status().state.kind() != State::stopped) {
            std::weak_ptr<AppModel*> weak = self_;
            std::shared_ptr<EmbeddedServer> server = shareServer;
            // Stopping happens on the worker while the screens show "stopped" at once; the
            // server's own status replaces that when the stop is done.
            ui::runInBackground([server] { server->stop(); },
                                [weak, server] {
                                    if (auto model = weak.lock()) (*model)->shareStatus = server->status();
                                });
        }
        shareStatus = EmbeddedServerStatus{EmbeddedServerStatus::State::stopped(), 0};
    };
    if (!wanted) {
        stop();
        return;
    }
    if (!store->loginsEnabled()) {
        stop();
        shareMessage = EmbeddedServer::ShareError::loginsOff().message();
        return;
    }
    EmbeddedServerStatus now = shareServer->status();
    // A start handed to the worker counts as under way before the server itself says so.
    if (shareStatus.peek().state.kind() == State::starting) return;
    switch (now.state.kind()) {
        case State::starting:
            return;
        case State::running:
            // Running on 8080 with 8080 wanted is left alone; with 9000 wanted it falls through to
            // a new start.
            if (now.port == sharePort.peek() && !restart) return;
            break;
        case State::stopped:
        case State::failed:
            break;
    }
    shareMessage = std::string();
    const int port = int(sharePort.peek());
    // Set before the worker gets the job: this is the state the check above looks at to refuse a
    // second start.
    shareStatus = EmbeddedServerStatus{EmbeddedServerStatus::State::starting(), port};
    std::weak_ptr<AppModel*> weak = self_;
    std::shared_ptr<EmbeddedServer> server = shareServer;
    // The server is given the library's path, not the desktop's store; an empty path means the
    // default library.
    const std::string path =
        environment_.libraryPath.empty() ? LibraryStore::defaultLibraryURL() : environment_.libraryPath;
    ui::runInBackground<std::exception_ptr>(
        [server, path, port]() -> std::exception_ptr {
            try {
                // One server at most listens: start() stops a running one first.
                server->start(path, port, shareTokenDays);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        },
        [weak, server](std::exception_ptr failure) {
            auto model = weak.lock();
            if (!model) return;
            AppModel& m = **model;
            if (failure) {
                m.shareMessage = startFailure(failure);
            } else {
                m.shareMessage = std::string();
                // The file as it is now counts as seen, so watchTick reloads for writes made after
                // this point.
                m.shareDataVersion = m.store ? m.store->dataVersion() : 0;
            }
            // Set for success and failure alike, ending the provisional "starting" that holds back
            // further starts.
            m.shareStatus = server->status();
        });
}

void AppModel::setShareEnabled(bool on) {
    shareEnabled = on;
    shareMessage = std::string();
    SharingPreferences{on, sharePort.peek()}.save(environment_.dataFolder);
    applySharing(false);
}

void AppModel::setSharePort(int64_t typed) {
    // Compared after clamping: 80 becomes 1024, and if the port already is 1024 nothing is saved
    // or restarted.
    int64_t port = std::clamp(typed, lowestSharePort, highestSharePort);
    if (port == sharePort.peek()) return;
    sharePort = port;
    SharingPreferences{shareEnabled.peek(), port}.save(environment_.dataFolder);
    // With sharing off the new port is just saved, to be used when sharing is next turned on.
    if (shareEnabled.peek()) applySharing(true);
}

}  // namespace vevuvez::desktop
