#pragma once

// Sharing this computer's library with the other computers of the school: the per-computer
// preference and the addresses other devices can use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vevuvez::desktop {

// "sharing.json" of the data folder: {"enabled", "port"}, both required.
struct SharingPreferences {
    bool enabled = false;
    int64_t port = 8080;

    // Missing or unreadable: off, port 8080.
    static SharingPreferences read(const std::filesystem::path& dataFolder);
    // Whole and atomically; a failure is ignored.
    void save(const std::filesystem::path& dataFolder) const;
    bool operator==(const SharingPreferences&) const = default;
};

inline constexpr int64_t lowestSharePort = 1024, highestSharePort = 65535;

// Of the addresses given, those of four non-empty dotted parts that are neither loopback
// ("127.") nor link-local ("169.254."), in their order.
std::vector<std::string> usableIPv4Addresses(const std::vector<std::string>& reported);
// This computer's IPv4 addresses as the system reports them, filtered as above.
std::vector<std::string> localIPv4Addresses();
// "http://<name>:<port>" for the host name (unless empty or "localhost") and then each address,
// each name once.
std::vector<std::string> shareLinks(const std::string& hostName, const std::vector<std::string>& addresses,
                                    int64_t port);

}  // namespace vevuvez::desktop
