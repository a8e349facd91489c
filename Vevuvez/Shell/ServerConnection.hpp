#pragma once

// Using the library of another computer's server: the remembered server, its short label, and the
// page shown while it can't be reached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

class AppModel;

// The per-computer JSON files of the data folder: read as an object (none when missing,
// unreadable or not an object), written whole and atomically with a failure ignored.
std::optional<Json> readJSONObject(const std::filesystem::path& file);
void writeJSONFile(const std::filesystem::path& file, const Json& json);

// "server.json" of the data folder: the address as typed (trimmed) and the staff user name. The
// password is never kept.
struct SavedServer {
    std::string address;
    std::string userName;

    // The server URL a typed address stands for: trimmed, "http://" put in front when no scheme is
    // named, trailing slashes removed; none without a host.
    static std::optional<std::string> url(std::string_view typed);
    // None when the file is missing or either key is.
    static std::optional<SavedServer> read(const std::filesystem::path& dataFolder);
    // Whole and atomically; a failure is ignored, so the next start opens this computer's library.
    void save(const std::filesystem::path& dataFolder) const;
    // A missing file is no failure.
    static void remove(const std::filesystem::path& dataFolder);
};

// The host of a server URL, with ":" and the port when the URL names one; the whole URL when it
// has no host.
std::string serverLabel(const std::string& url);

// Shown in place of everything while the library's server can't be reached.
struct ServerProblemView : ui::View<ServerProblemView> {
    AppModel* model;
    explicit ServerProblemView(AppModel& model) : model(&model) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
