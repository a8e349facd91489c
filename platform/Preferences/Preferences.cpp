/*
 * Loads a flat JSON object into a map of typed values and writes the whole map back when it
 * changes. The constructor reads the file once, the getters answer from the map alone, and set and
 * remove change the map before calling save. Nulls, arrays and nested objects are skipped on
 * loading, so the next save drops them from the file.
 */
#include "platform/Preferences/Preferences.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Files/AtomicFile.hpp"
#include "platform/Files/UserFolders.hpp"

namespace platform {

std::optional<std::filesystem::path> userConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    // Goes two levels up: a data folder of /home/u/.local/share gives /home/u/.config.
    if (auto data = userDataHome()) return data->parent_path().parent_path() / ".config";
    return std::nullopt;
}

std::filesystem::path Preferences::defaultFile() {
    auto home = userConfigHome().value_or(std::filesystem::temp_directory_path());
    return home / "Ostrin" / "Vevuvez For Vavoduv" / "Preferences.json";
}

Preferences::Preferences(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // The false turns exceptions off: bad text gives a discarded value, which the object check
    // below rejects.
    nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return;
    for (const auto& [key, value] : json.items()) {
        // Numbers are all kept as double, so an integer 3 in the file is written back as 3.0.
        if (value.is_boolean())
            values_[key] = value.get<bool>();
        else if (value.is_number())
            values_[key] = value.get<double>();
        else if (value.is_string())
            values_[key] = value.get<std::string>();
    }
}

bool Preferences::boolValue(const std::string& key, bool fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // get_if gives null for another type, so a stored string "true" yields the fallback.
    const bool* value = std::get_if<bool>(&it->second);
    return value ? *value : fallback;
}

std::string Preferences::stringValue(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    const std::string* value = std::get_if<std::string>(&it->second);
    return value ? *value : fallback;
}

double Preferences::numberValue(const std::string& key, double fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    const double* value = std::get_if<double>(&it->second);
    return value ? *value : fallback;
}

void Preferences::set(const std::string& key, bool value) {
    values_[key] = value;
    save();
}
void Preferences::set(const std::string& key, const std::string& value) {
    values_[key] = value;
    save();
}
void Preferences::set(const std::string& key, double value) {
    values_[key] = value;
    save();
}
void Preferences::remove(const std::string& key) {
    // erase returns 0 for an absent key, and then nothing is written.
    if (values_.erase(key)) save();
}

void Preferences::save() const {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : values_) std::visit([&](const auto& v) { json[key] = v; }, value);
    std::string text = json.dump(2) + "\n";
    // When the folder can't be made, the file stays as it was while the map keeps the new value.
    if (!makePrivateFolders(file_.parent_path())) return;
    (void)writeFileAtomically(file_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace platform
