#include "VevuvezWebServer/Core/AppState.hpp"

#include <mutex>
#include <stdexcept>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"

namespace vevuvez::web {

AppState::AppState(std::shared_ptr<LibraryStore> s) : store(std::move(s)) {
    if (!store) throw std::invalid_argument("AppState needs an open store");
}

void AppState::applyLanguage() {
    LibrarySettings settings = withStore([](LibraryStore& s) { return s.settings(); });
    AppFormat::setRegion(settings.region);
    ostrin::Translator::setLanguage(ostrin::AppLanguages::fromRawValue(settings.language).value_or(ostrin::AppLanguage::system),
                                    RegionStyles::wordingRegion(settings.region));
}

void registerWebTranslations() {
    static std::once_flag once;
    std::call_once(once, [] { ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory}); });
}

AppState::SessionLookup AppState::session(const std::optional<std::string>& cookie, Date now) {
    double lifetime = double(WebConfig::current().sessionHours) * 3600;
    std::lock_guard guard(lock);
    pruneExpired(sessions, now);
    if (cookie) {
        if (auto it = sessions.find(*cookie); it != sessions.end()) {
            it->second.expires = now.adding(lifetime);
            return {it->first, it->second, false};
        }
    }
    Session fresh;
    fresh.csrf = randomHex(24);
    fresh.expires = now.adding(lifetime);
    std::string id = randomHex(32);
    sessions[id] = fresh;
    return {id, fresh, true};
}

std::string AppState::addPendingCover(Bytes data, Date now) {
    std::lock_guard guard(lock);
    pruneExpired(pendingCovers, now);
    std::string key = randomHex(12);
    pendingCovers[key] = PendingCover{std::move(data), now.adding(3600)};
    return key;
}

std::optional<Bytes> AppState::pendingCover(const std::string& key) {
    std::lock_guard guard(lock);
    auto it = pendingCovers.find(key);
    if (it == pendingCovers.end()) return std::nullopt;
    return it->second.data;
}

std::string AppState::addUploadedBackup(std::filesystem::path location, std::optional<LibraryKey> libraryKey) {
    std::lock_guard guard(lock);
    std::string key = randomHex(12);
    uploadedBackups[key] = std::move(location);
    if (libraryKey) uploadedBackupKeys[key] = std::move(*libraryKey);
    return key;
}

std::optional<std::filesystem::path> AppState::uploadedBackup(const std::string& key) {
    std::lock_guard guard(lock);
    auto it = uploadedBackups.find(key);
    if (it == uploadedBackups.end()) return std::nullopt;
    return it->second;
}

std::optional<LibraryKey> AppState::uploadedBackupKey(const std::string& key) {
    std::lock_guard guard(lock);
    auto it = uploadedBackupKeys.find(key);
    if (it == uploadedBackupKeys.end()) return std::nullopt;
    return it->second;
}

std::string Req::value(std::string_view name) const {
    std::string key(name);
    if (auto it = form.find(key); it != form.end()) return text::trimmed(it->second);
    if (auto it = query.find(key); it != query.end()) return text::trimmed(it->second);
    return "";
}

void Req::flash(const std::string& text, bool isError) const {
    std::lock_guard guard(app.lock);
    auto it = app.sessions.find(token);
    if (it == app.sessions.end()) return;
    it->second.flash = Flash{text, isError};
    if (isError) it->second.sound = "error";
}

std::optional<Flash> Req::takeFlash() const {
    std::lock_guard guard(app.lock);
    auto it = app.sessions.find(token);
    if (it == app.sessions.end()) return std::nullopt;
    return std::exchange(it->second.flash, std::nullopt);
}

std::string rawValue(SoundCue cue) {
    switch (cue) {
        case SoundCue::checkedOut: return "checkedOut";
        case SoundCue::checkedIn: return "checkedIn";
        case SoundCue::reserved: return "reserved";
        case SoundCue::error: return "error";
    }
    return "";
}

std::optional<SoundCue> soundCue(std::string_view raw) {
    for (SoundCue cue : {SoundCue::checkedOut, SoundCue::checkedIn, SoundCue::reserved, SoundCue::error}) {
        if (raw == rawValue(cue)) return cue;
    }
    return std::nullopt;
}

void Req::playSound(SoundCue cue) const {
    std::lock_guard guard(app.lock);
    auto it = app.sessions.find(token);
    if (it != app.sessions.end()) it->second.sound = rawValue(cue);
}

std::optional<SoundCue> Req::takeSound() const {
    std::optional<std::string> taken;
    {
        std::lock_guard guard(app.lock);
        auto it = app.sessions.find(token);
        if (it == app.sessions.end()) return std::nullopt;
        taken = std::exchange(it->second.sound, std::nullopt);
    }
    return taken ? soundCue(*taken) : std::nullopt;
}

std::optional<std::string> cookieValue(const http::Request& request, std::string_view name) {
    for (const auto& header : request.headers.getAll("Cookie")) {
        std::string_view rest(header);
        while (!rest.empty()) {
            auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            auto eq = pair.find('=');
            if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
            std::string_view value = pair.substr(eq + 1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vevuvez::web
