#pragma once

// The web server's own configuration: one process-wide current value, replaced whole by the
// server program at start, read where a value is needed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezWebServer/HTTP/Logger.hpp"

namespace vevuvez::web {

using Environment = std::map<std::string, std::string>;

// The process's environment variables.
Environment processEnvironment();

// One value of the settings file, classified as boolean, then integer, then text.
struct JSONValue {
    enum class Kind { boolean, integer, string, other };
    Kind kind = Kind::other;
    bool boolValue = false;
    int64_t intValue = 0;
    std::string stringValue;

    static JSONValue from(const Json& value);
};

struct WebConfig {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::optional<std::string> database;
    int sessionHours = 12;
    bool secureCookies = false;
    bool publicLibrary = true;
    bool api = false;
    int apiTokenDays = 30;
    int maxUploadMB = 64;
    int maxPhotoUploadMB = 256;
    int backupCheckMinutes = 10;
    std::string logLevel = "info";
    // Limits against clients that hold the server up: whole-body deadline, open connections (0: as
    // many as the process's file limit leaves room for) and per client address, and the memory
    // that request bodies may take at once.
    int bodyTimeoutSeconds = 300;
    int maxConnections = 0;
    int maxConnectionsPerClient = 256;
    int bodyMemoryMB = 256;
    // The catalogue books are looked up in; Google Books uses the key saved on the settings page.
    BookLookupService bookLookup = BookLookupService::openLibrary;
    // Reverse proxies whose forwarding headers are believed: addresses and ranges
    // ("127.0.0.1", "10.0.0.0/8", "::1"), each checked as the file is read.
    std::vector<std::string> trustedProxies;

    bool operator==(const WebConfig&) const = default;

    class Problem : public vevuvez::Error {
    public:
        explicit Problem(std::string message) : message(std::move(message)) {}
        std::string description() const override { return message; }
        std::string caseName() const override { return "problem"; }
        std::string message;
    };

    static constexpr std::array<std::string_view, 18> settingNames = {"host",
                                                                      "port",
                                                                      "database",
                                                                      "sessionHours",
                                                                      "secureCookies",
                                                                      "publicLibrary",
                                                                      "api",
                                                                      "apiTokenDays",
                                                                      "maxUploadMB",
                                                                      "maxPhotoUploadMB",
                                                                      "backupCheckMinutes",
                                                                      "logLevel",
                                                                      "bodyTimeoutSeconds",
                                                                      "maxConnections",
                                                                      "maxConnectionsPerClient",
                                                                      "bodyMemoryMB",
                                                                      "bookLookup",
                                                                      "trustedProxies"};
    static constexpr const auto& logLevels = logLevelNames;

    // The text that init-config writes.
    static const std::string& templateText();

    // The process-wide value: read anywhere, replaced whole.
    static WebConfig current();
    static void setCurrent(WebConfig config);

    static std::optional<std::filesystem::path> path(const std::vector<std::string>& arguments,
                                                     const Environment& environment);
    // The file's settings over the defaults, and the warnings in entry order.
    static std::pair<WebConfig, std::vector<std::string>> load(const std::filesystem::path& from);
    void applyEnvironment(const Environment& environment);

    // The show-config lines.
    std::string description() const;

    // A Set-Cookie value for the session cookie, from WebConfig::current().
    static std::string sessionCookie(const std::string& id, bool clear = false);

    static int64_t intSetting(const std::string& name, const JSONValue& value, int64_t min, int64_t max);
    static std::string textSetting(const std::string& name, const JSONValue& value);
};

}  // namespace vevuvez::web
