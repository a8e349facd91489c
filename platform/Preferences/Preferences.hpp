#pragma once

// Per-computer preferences: one small JSON object in the user's config folder, read once and
// written whole and atomically on every change, so a crash leaves the old file or the new one.
// A key that is missing, or holds a value of another type, gives the caller's default; a file that
// can't be read or parsed counts as empty. Write failures are ignored: a preference is never worth
// stopping the program for.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace platform {

class Preferences {
public:
    // The preferences of this program: "<config home>/Ostrin/Vevuvez For Vavoduv/Preferences.json",
    // the config home being $XDG_CONFIG_HOME when absolute, else ~/.config.
    static std::filesystem::path defaultFile();

    explicit Preferences(std::filesystem::path file = defaultFile());

    bool boolValue(const std::string& key, bool fallback) const;
    std::string stringValue(const std::string& key, const std::string& fallback) const;
    double numberValue(const std::string& key, double fallback) const;

    void set(const std::string& key, bool value);
    void set(const std::string& key, const std::string& value);
    void set(const std::string& key, const char* value) { set(key, std::string(value)); }
    void set(const std::string& key, double value);
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

private:
    using Value = std::variant<bool, double, std::string>;
    void save() const;

    std::filesystem::path file_;
    std::map<std::string, Value> values_;
};

// The user's config home: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::optional<std::filesystem::path> userConfigHome();

}  // namespace platform
