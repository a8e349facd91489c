/*
 * Builds the server's settings in layers: the defaults of a new WebConfig, then a JSON file with
 * comment lines, then a few environment variables. path picks the file, load strips the comments
 * and checks each value, and applyEnvironment has to come after load to override it. A value that
 * can't be used throws Problem with text for whoever wrote it, while an unknown name only gives a
 * warning. setCurrent puts a configuration in place for the whole process under a mutex, and
 * current hands out copies, from which sessionCookie takes the cookie's lifetime and Secure flag.
 */
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezKit/Core/Json.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "VevuvezWebServer/HTTP/Forwarding.hpp"

// POSIX leaves it to the program to declare this array, which ends with a null pointer.
extern char** environ;

namespace vevuvez::web {

Environment processEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The first "=" parts name from value, so "A=b=c" gives A the value "b=c". An entry
        // without one is passed over.
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

// Sorts a parsed value into the three kinds a plain setting can have. Anything else, such as null,
// a list, 8080.0 or a whole number above INT64_MAX, keeps the kind a new JSONValue starts with,
// and the setting's own check then refuses it. The limit matters because get<int64_t> would turn a
// larger unsigned number into a negative one.
JSONValue JSONValue::from(const Json& v) {
    JSONValue out;
    if (v.is_boolean()) {
        out.kind = Kind::boolean;
        out.boolValue = v.get<bool>();
    } else if (v.is_number_integer() && (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT64_MAX) : true)) {
        out.kind = Kind::integer;
        out.intValue = v.get<int64_t>();
    } else if (v.is_string()) {
        out.kind = Kind::string;
        out.stringValue = v.get<std::string>();
    }
    return out;
}

namespace {

std::mutex currentLock;
// Built on first use, so it doesn't depend on the order in which other files' globals are set up.
// It returns a bare reference: hold currentLock for as long as that is used.
WebConfig& currentValue() {
    static WebConfig value;
    return value;
}

std::string joined(const auto& names, std::string_view separator) {
    std::string out;
    for (auto n : names) {
        if (!out.empty()) out += separator;
        out += n;
    }
    return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// "~/books" becomes the home folder plus "/books", and "~name/books" takes the home folder of that
// account. HOME goes before the password database for the current user. When no home is found the
// path comes back unchanged, tilde and all.
std::string expandingTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    auto slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    std::string home;
    if (user.empty()) {
        const char* h = std::getenv("HOME");
        if (h && *h)
            home = h;
        else if (auto* pw = getpwuid(getuid()))
            home = pw->pw_dir;
    } else if (auto* pw = getpwnam(user.c_str())) {
        home = pw->pw_dir;
    }
    if (home.empty()) return path;
    return home + rest;
}

// Takes an optional sign and then digits alone: "+80" is 80, while "", "-", "80 " and "8e1" give
// none.
std::optional<int64_t> decimalInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. At 922337203685477580
        // another 7 still fits and gives INT64_MAX, but an 8 is refused. The sign is applied last,
        // so INT64_MIN is refused too.
        if (value > (INT64_MAX - (text[i] - '0')) / 10) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// A missing variable reads as empty, so callers that test for empty treat unset and blank alike.
std::string environmentValue(const Environment& env, const std::string& name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

}  // namespace

// Put together on the first call and kept, so the reference stays good until the process ends.
const std::string& WebConfig::templateText() {
    static const std::string text = [] {
        // Each pair is a comment and its setting. The commas are part of the settings, and the
        // last has none because JSON allows no trailing comma: a setting added at the end must
        // move that comma. The database line is itself a comment, so its comma disappears with it
        // when load strips the text.
        const std::pair<const char*, const char*> settings[] = {
            {"// The address to listen on. \"127.0.0.1\" is this computer only; \"0.0.0.0\" is every computer on the "
             "network.",
             "\"host\": \"127.0.0.1\","},
            {"// The port to listen on.", "\"port\": 8080,"},
            {"// The library file. Leave it out to use the desktop app's own library folder.",
             "// \"database\": \"/srv/vevuvez/Library.sqlite\","},
            {"// How long someone stays signed in without using the site.", "\"sessionHours\": 12,"},
            {"// Set to true when the site is reached over HTTPS (through a reverse proxy), so sign-in cookies are "
             "never sent over plain HTTP.",
             "\"secureCookies\": false,"},
            {"// The student library page (/library) needs no sign-in. Set to false to turn it off.",
             "\"publicLibrary\": true,"},
            {"// The JSON API through which desktops share this server's library. Needs staff logins to be on.",
             "\"api\": false,"},
            {"// How long a desktop stays signed in without being used, in days.", "\"apiTokenDays\": 30,"},
            {"// The biggest file accepted for an import or a backup restore, in megabytes.", "\"maxUploadMB\": 64,"},
            {"// The biggest batch of student photos accepted at once, in megabytes.", "\"maxPhotoUploadMB\": 256,"},
            {"// How often the server checks whether a backup or reminder emails are due, in minutes.",
             "\"backupCheckMinutes\": 10,"},
            {"// How long a request's body may take to arrive, in seconds.", "\"bodyTimeoutSeconds\": 300,"},
            {"// The most connections open at once; 0 is as many as the system allows the server.",
             "\"maxConnections\": 0,"},
            {"// The most connections open at once from one address: a class of 40 browsers behind one address "
             "opens up to 240 (a trusted proxy is held to maxConnections alone).",
             "\"maxConnectionsPerClient\": 256,"},
            {"// How much memory request bodies may take at once, in megabytes; longer bodies wait on disk.",
             "\"bodyMemoryMB\": 256,"},
            {"// Where book details are looked up by ISBN: \"openlibrary\" (no key needed) or \"googlebooks\" (with "
             "the API key saved in Settings \u203a Loans).",
             "\"bookLookup\": \"openlibrary\","},
            {"// The reverse proxies in front of the server, as addresses or ranges (\"127.0.0.1\", \"10.0.0.0/8\", "
             "\"::1\"). From these alone the client's address (X-Forwarded-For or Forwarded) and scheme "
             "(X-Forwarded-Proto) are believed; every limit per address then goes by the client's.",
             "\"trustedProxies\": [],"},
            {"// How much the server writes to its log: trace, debug, info, notice, warning, error or critical.",
             "\"logLevel\": \"info\""},
        };
        std::string t =
            "// Vevuvez For Vavoduv (web) settings. Lines starting with // are comments.\n"
            "// Environment variables VEVUVEZ_HOST, VEVUVEZ_PORT and VEVUVEZ_DB override host, port and "
            "database.\n{\n";
        bool first = true;
        for (const auto& [comment, line] : settings) {
            if (!first) t += "\n";
            first = false;
            t += std::string("  ") + comment + "\n  " + line + "\n";
        }
        t += "}\n";
        return t;
    }();
    return text;
}

// A copy made under the lock, so a caller works with one consistent set of values even if
// setCurrent runs meanwhile.
WebConfig WebConfig::current() {
    std::lock_guard guard(currentLock);
    return currentValue();
}

void WebConfig::setCurrent(WebConfig config) {
    std::lock_guard guard(currentLock);
    currentValue() = std::move(config);
}

// The first match wins: the --config argument, VEVUVEZ_CONFIG, the working folder, then the
// library's support folder. A path given by argument or variable is returned without a look at the
// disk, so a mistyped one fails in load and doesn't quietly fall through to another file. None
// means no file was found.
std::optional<std::filesystem::path> WebConfig::path(const std::vector<std::string>& arguments,
                                                     const Environment& environment) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--config") continue;
        if (i + 1 == arguments.size()) throw Problem("--config needs the path of a file.");
        return std::filesystem::path(arguments[i + 1]);
    }
    if (auto v = environmentValue(environment, "VEVUVEZ_CONFIG"); !v.empty()) return std::filesystem::path(v);
    // With an error code exists doesn't throw, and a folder that can't be examined counts as
    // having no file.
    std::error_code ec;
    if (std::filesystem::exists("vevuvez-web.json", ec)) return std::filesystem::path("vevuvez-web.json");
    if (auto candidate = LibraryStore::supportFolder() / "vevuvez-web.json"; std::filesystem::exists(candidate, ec)) {
        return candidate;
    }
    return std::nullopt;
}

// Both bounds are allowed values. Callers narrow the result to int, so max must fit in one.
int64_t WebConfig::intSetting(const std::string& name, const JSONValue& value, int64_t min, int64_t max) {
    if (value.kind != JSONValue::Kind::integer) throw Problem(quoted(name) + " should be a whole number.");
    if (value.intValue < min || value.intValue > max) {
        throw Problem(quoted(name) + " should be between " + std::to_string(min) + " and " + std::to_string(max) + ".");
    }
    return value.intValue;
}

std::string WebConfig::textSetting(const std::string& name, const JSONValue& value) {
    if (value.kind != JSONValue::Kind::string) throw Problem(quoted(name) + " should be text, in quotes.");
    return value.stringValue;
}

std::pair<WebConfig, std::vector<std::string>> WebConfig::load(const std::filesystem::path& from) {
    std::error_code ec;
    // Only for the message, so that a relative path shows where it was looked for. The file itself
    // is opened by the path as given.
    auto full = std::filesystem::absolute(from, ec);
    if (ec) full = from;
    std::ifstream in(from, std::ios::binary);
    std::stringstream buffer;
    if (in) buffer << in.rdbuf();
    std::string text = buffer.str();
    // A directory can open as a stream on some systems without yielding any text, hence the
    // separate test. Text that validUTF8 would change is refused here as unreadable, before the
    // parser sees it.
    if (!in || std::filesystem::is_directory(from, ec) || text::validUTF8(text) != text) {
        throw Problem("Couldn't read " + full.string() + ".");
    }

    // Whole comment lines only; a carriage return before the line feed counts as the line end.
    std::string kept;
    size_t start = 0;
    bool firstLine = true;
    // The bound is inclusive so that a last line without a line feed is taken too. At the end of
    // the text start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        std::string_view content = line;
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        // Only a line that begins with "//" after blanks is dropped. A value containing "//" is
        // left alone, and a comment after a value on the same line stays and makes the JSON
        // invalid.
        if (!text::trimmedSpacesAndTabs(content).starts_with("//")) {
            if (!firstLine) kept += '\n';
            kept += line;
            firstLine = false;
        }
        start = end + 1;
    }

    // The false makes the parser return a discarded value instead of throwing. A file of comments
    // alone leaves nothing to parse and ends in the same Problem.
    Json object = Json::parse(kept, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        throw Problem(from.filename().string() +
                      " isn't valid JSON (it should be one { \u2026 } object with \"name\": value pairs).");
    }

    // Starts from the defaults, so a name left out of the file keeps its default.
    WebConfig config;
    std::vector<std::string> warnings;
    // nlohmann's objects iterate in byte order of the names, which is code point order.
    for (const auto& [name, raw] : object.items()) {
        JSONValue value = JSONValue::from(raw);
        // Takes true and false alone; 1, 0 and "true" in quotes are refused.
        auto boolean = [&](bool& field) {
            if (value.kind != JSONValue::Kind::boolean)
                throw Problem(quoted(name) + " should be true or false (no quotes).");
            field = value.boolValue;
        };
        if (name == "host") {
            config.host = textSetting(name, value);
        } else if (name == "port") {
            config.port = int(intSetting(name, value, 1, 65535));
        } else if (name == "database") {
            auto path = textSetting(name, value);
            // Empty text means the same as leaving the setting out. The tilde is expanded here
            // because no shell has done so for text in a file.
            config.database = path.empty() ? std::nullopt : std::optional(expandingTilde(path));
        } else if (name == "sessionHours") {
            config.sessionHours = int(intSetting(name, value, 1, 720));
        } else if (name == "secureCookies") {
            boolean(config.secureCookies);
        } else if (name == "publicLibrary") {
            boolean(config.publicLibrary);
        } else if (name == "api") {
            boolean(config.api);
        } else if (name == "apiTokenDays") {
            config.apiTokenDays = int(intSetting(name, value, 1, 365));
        } else if (name == "maxUploadMB") {
            config.maxUploadMB = int(intSetting(name, value, 1, 2048));
        } else if (name == "maxPhotoUploadMB") {
            config.maxPhotoUploadMB = int(intSetting(name, value, 1, 2048));
        } else if (name == "backupCheckMinutes") {
            config.backupCheckMinutes = int(intSetting(name, value, 1, 1440));
        } else if (name == "logLevel") {
            // Lower-cased before the lookup and stored that way, so "Info" is accepted and kept as
            // "info".
            auto level = text::lowercased(textSetting(name, value));
            if (std::find(logLevels.begin(), logLevels.end(), level) == logLevels.end()) {
                throw Problem("\"logLevel\" should be one of: " + joined(logLevels, ", ") + ".");
            }
            config.logLevel = level;
        } else if (name == "bodyTimeoutSeconds") {
            config.bodyTimeoutSeconds = int(intSetting(name, value, 1, 86400));
        } else if (name == "maxConnections") {
            // 0 is allowed here, unlike for maxConnectionsPerClient, because it stands for the
            // system's own limit.
            config.maxConnections = int(intSetting(name, value, 0, 1'000'000));
        } else if (name == "maxConnectionsPerClient") {
            config.maxConnectionsPerClient = int(intSetting(name, value, 1, 1'000'000));
        } else if (name == "bodyMemoryMB") {
            config.bodyMemoryMB = int(intSetting(name, value, 1, 65536));
        } else if (name == "trustedProxies") {
            // Reads raw and not value, since a JSONValue holds no list. One entry that isn't text
            // refuses the whole setting.
            const std::string shape =
                "\"trustedProxies\" should be a list of addresses or ranges in quotes, such as [\"127.0.0.1\"]";
            if (!raw.is_array()) throw Problem(shape + ".");
            std::vector<std::string> entries;
            for (const Json& entry : raw) {
                if (!entry.is_string()) throw Problem(shape + ".");
                entries.push_back(entry.get<std::string>());
            }
            try {
                // Built only to have the entries checked, then dropped: the config keeps the
                // texts. The exception's own text is quoted in the Problem as the entry at fault.
                http::AddressRanges checked(entries);
            } catch (const std::invalid_argument& bad) {
                throw Problem(shape + "; \"" + bad.what() + "\" is neither.");
            }
            config.trustedProxies = std::move(entries);
        } else if (name == "bookLookup") {
            auto service = bookLookupServiceNamed(textSetting(name, value));
            if (!service) throw Problem("\"bookLookup\" should be \"openlibrary\" or \"googlebooks\".");
            config.bookLookup = *service;
        } else {
            // Not an error, so a file with a name this server doesn't know still loads. The caller
            // gets the warnings beside the config to report them.
            warnings.push_back("Ignoring unknown setting \"" + name +
                               "\". The settings are: " + joined(settingNames, ", ") + ".");
        }
    }
    return {config, warnings};
}

void WebConfig::applyEnvironment(const Environment& environment) {
    // Each variable counts only when it isn't empty, so a blank one leaves the value from the file
    // or the default.
    if (auto v = environmentValue(environment, "VEVUVEZ_HOST"); !v.empty()) host = v;
    if (auto v = environmentValue(environment, "VEVUVEZ_PORT"); !v.empty()) {
        auto number = decimalInteger(v);
        // decimalInteger takes any 64-bit number, so the port range is tested before the value is
        // narrowed to int.
        if (!number || *number < 1 || *number > 65535) {
            throw Problem("VEVUVEZ_PORT should be a port number (1\u201365535).");
        }
        port = int(*number);
    }
    // Taken as it stands, without the tilde expansion that load gives the same setting.
    if (auto v = environmentValue(environment, "VEVUVEZ_DB"); !v.empty()) database = v;
}

std::string WebConfig::description() const {
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // Paired with settingNames by position alone, so both need the same order and at least as many
    // values as names. A new setting has to go into the same place in each.
    const std::string values[] = {host,
                                  std::to_string(port),
                                  database ? *database : LibraryStore::defaultLibraryURL(),
                                  std::to_string(sessionHours),
                                  b(secureCookies),
                                  b(publicLibrary),
                                  b(api),
                                  std::to_string(apiTokenDays),
                                  std::to_string(maxUploadMB),
                                  std::to_string(maxPhotoUploadMB),
                                  std::to_string(backupCheckMinutes),
                                  logLevel,
                                  std::to_string(bodyTimeoutSeconds),
                                  std::to_string(maxConnections),
                                  std::to_string(maxConnectionsPerClient),
                                  std::to_string(bodyMemoryMB),
                                  bookLookupServiceName(bookLookup),
                                  Json(trustedProxies).dump()};
    // One column of values, two spaces past the longest name.
    size_t column = 0;
    // If the longest name has 23 letters, the column is 25 and every value starts after 25
    // characters.
    for (const auto& name : settingNames) column = std::max(column, std::string_view(name).size() + 2);
    std::string out;
    for (size_t i = 0; i < settingNames.size(); ++i) {
        if (i) out += '\n';
        std::string name(settingNames[i]);
        // Pads with spaces; column is past every name, so nothing is cut off.
        name.resize(column, ' ');
        out += name + values[i];
    }
    return out;
}

// To clear the cookie it sends an empty value with Max-Age=0, which makes the browser drop it. The
// name and Path are the same in both forms, since a browser replaces a cookie only when they
// agree. id goes in unescaped, so it must hold no semicolon. With sessionHours at 12, Max-Age is
// 43200 seconds.
std::string WebConfig::sessionCookie(const std::string& id, bool clear) {
    auto config = current();
    std::string cookie = clear ? "lv_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0"
                               : "lv_session=" + id + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                                     std::to_string(int64_t(config.sessionHours) * 3600);
    // Added when clearing too, so both forms carry the same attributes under one configuration.
    if (config.secureCookies) cookie += "; Secure";
    return cookie;
}

}  // namespace vevuvez::web
