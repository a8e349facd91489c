/*
 * Holds the working half of the server's shared state: start-up of the readers, the library check,
 * the interface language, sign-ins, and the flashes and sounds a request leaves for the next page.
 * The one store is reached only through withStore, whose lock isn't re-entrant, so helpers that
 * take it are called outside it and the rest are handed the open store. Flashes and sounds live in
 * the session under the request's token: one request writes them and a later one takes them, which
 * also clears them.
 */
#include "VevuvezWebServer/Core/AppState.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <stdexcept>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/LibraryCheck.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"
#include "VevuvezWebServer/Mascot/WibbetScene.hpp"

namespace vevuvez::web {

// readStores is built from store_, since s has been moved from by then. That works because store_
// is declared ahead of readStores in the class, and members are initialised in the order of their
// declaration.
AppState::AppState(std::shared_ptr<LibraryStore> s, size_t readers)
    : passwordChecks(PasswordChecks::sizeFor(http::Server::defaultWorkerCount()).first,
                     PasswordChecks::sizeFor(http::Server::defaultWorkerCount()).second,
                     PasswordChecks::defaultWaiting),
      store_(std::move(s)),
      readStores(store_, readers) {
    if (!store_) throw std::invalid_argument("AppState needs an open store");
}

void AppState::openReaders() {
    auto homePage = [](LibraryStore& reader) {
        // The feed itself is dropped; the reads are made only for their effect on the reader.
        reader.readConsistently([&] { reader.homeFeed(std::nullopt, Date::now(), LibraryStore::homeFeedLimit); });
    };
    // The suggestion engine takes a second or more at a million loans: built, or brought up to the
    // desk's changes while pages hold it, by the readers' keeper once they serve, never by a
    // pupil's request or the first page after the start. The readers share one.
    readStores.openAll(
        homePage,
        [homePage](LibraryStore& reader) {
            homePage(reader);
            reader.prepareSuggestions();
        },
        [](LibraryStore& reader) { return !reader.suggestionsReady(); });
}

void AppState::checkLibrary(const std::filesystem::path& file) {
    // Takes the store lock itself to mark the damage, so it may be called only once the withStore
    // that produced its argument has returned. Leaving withStore also copies the mark to damaged_,
    // which libraryDamaged reads without the lock.
    auto found = [this](bool passed) {
        if (passed) return;
        withStore([](LibraryStore& s) { s.markDamaged(); });
        logger.error("The library file failed its check (PRAGMA quick_check). " + LibraryStore::damagedMessage());
    };
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    // A file whose size can't be read is checked at once too, on the store's own connection.
    if (error || size <= LibraryStore::checkedAtOnceBytes) {
        found(withStore([](LibraryStore& s) { return s.passesQuickCheck(); }));
        return;
    }
    // Its own connection, so the check reads the whole file beside the desks' requests, holding
    // no lock: a morning's first sign-ins and lends go through at once rather than a second or
    // more later at a million loans, and a damage found is marked as soon as it is found.
    std::shared_ptr<LibraryCheck> check = withStore([](LibraryStore& s) { return LibraryCheck::beside(s); });
    // With no check to run beside the store, the library is left unmarked.
    if (!check) return;
    libraryCheck_ = std::jthread([this, found, check] {
        // An exception leaving the thread's function would end the whole process, so a check that
        // fails to run is logged instead, and the library isn't marked damaged for it.
        try {
            found(check->passes());
        } catch (const std::exception& e) {
            logger.error(std::string("The library file couldn't be checked: ") + e.what());
        }
        check->release();
    });
}

namespace {

// A stored language that names none of the known ones falls back to the system's.
void applySettingsLanguage(const LibrarySettings& settings) {
    AppFormat::setRegion(settings.region);
    ostrin::Translator::setLanguage(
        ostrin::AppLanguages::fromRawValue(settings.language).value_or(ostrin::AppLanguage::system),
        RegionStyles::wordingRegion(settings.region));
}

}  // namespace

// The lock covers both the note of what was applied and the change itself, so the two can't be
// seen apart by followLanguageOnReader. It may be taken inside withStore, as applyLanguage does;
// nothing done under it asks for the store lock.
void AppState::applyLanguageOf(const LibrarySettings& settings) {
    std::lock_guard guard(languageLock_);
    appliedLanguage_ = std::pair(settings.region, settings.language);
    applySettingsLanguage(settings);
}

void AppState::applyLanguage() {
    withStore([this](LibraryStore& s) {
        // The stamp is read before the settings. Should another connection write between the two,
        // the kept stamp is the older one and the next followLanguage looks again; the other way
        // round that change would be missed.
        languageStamp_ = s.changeStamp();
        applyLanguageOf(s.settings());
    });
}

void AppState::followLanguage(LibraryStore& store) {
    // The stamp moves with any change to the file, but the kept settings make the look cheap and
    // the translator changes only when the language or the region did.
    auto stamp = store.changeStamp();
    if (stamp == languageStamp_) return;
    languageStamp_ = stamp;
    applyLanguageOf(store.settings());
}

void AppState::followLanguageOnReader(LibraryStore& reader) {
    const LibrarySettings settings = reader.settings();
    {
        // Held for the comparison only: applyLanguageOf takes the same lock, which a thread can't
        // take twice.
        std::lock_guard guard(languageLock_);
        if (appliedLanguage_ == std::pair(settings.region, settings.language)) return;
    }
    applyLanguageOf(settings);
}

void registerWebTranslations() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The core library's texts (errors, e-mails, reports) first, so the server's own win.
        ostrin::Translator::addSource(VevuvezLocalisation::source());
        ostrin::Translator::addSource({webResourceBundle(), VevuvezLocalisation::subdirectory});
    });
}

AppState::SessionLookup AppState::session(const std::optional<std::string>& cookie, Date now) {
    return sessions.lookup(cookie, now, double(WebConfig::current().sessionHours) * 3600);
}

std::string AppState::signInAnew(const std::string& token, const StaffStanding& signedIn, Date now) {
    return sessions.replace(token, signedIn.member, signedIn.stamp, now,
                            double(WebConfig::current().sessionHours) * 3600);
}

// Settles a signed-in session in three ways: ended, left as it is, or brought up to date. A
// visitor's session has no account to compare and passes untouched. The caller must go on with
// `found` as it is afterwards, because its token may be a new one.
void AppState::holdToAccount(SessionLookup& found, const std::optional<StaffStanding>& standing, Date now) {
    if (!found.session.staff) return;
    const std::optional<std::string>& stamp = found.session.accountStamp;
    // A session without a stamp yet isn't ended for that; it is given the account's present one
    // further down.
    if (!standing || standing->member.disabled || (stamp && *stamp != standing->stamp)) {
        sessions.erase(found.token);
        found = session(std::nullopt, now);
        return;
    }
    if (stamp && standing->member == *found.session.staff) return;
    // The kept session and the caller's `found` are both changed, so the request under way already
    // sees the new role and name.
    sessions.setStaff(found.token, standing->member, standing->stamp);
    found.session.staff = standing->member;
    found.session.accountStamp = standing->stamp;
}

void AppState::endEverySignIn() {
    sessions.clear();
    apiTokens.clear();
}

// A field present in the form hides the query parameter of the same name even when it is blank.
std::string Req::value(std::string_view name) const {
    std::string key(name);
    if (auto it = form.find(key); it != form.end()) return text::trimmed(it->second);
    if (auto it = query.find(key); it != query.end()) return text::trimmed(it->second);
    return "";
}

// With min 1, max 50 and fallback 10: "+12" gives 12, "-3" gives 1, "900" gives 50, and "+-3",
// "12a" and "" give 10. The fallback is clamped as well, and min must not be above max.
int64_t Req::int_(std::string_view name, int64_t min, int64_t max, int64_t fallback) const {
    std::string text = value(name);
    std::string_view number = text;
    bool plus = number.starts_with('+');
    if (plus) number.remove_prefix(1);  // from_chars takes a "-" only
    std::string_view digits = !plus && number.starts_with('-') ? number.substr(1) : number;
    int64_t read = fallback;
    // from_chars stops at the first character it can't use and would read "12a" as 12, so every
    // digit is checked beforehand.
    bool isNumber =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (isNumber && std::from_chars(number.data(), number.data() + number.size(), read).ec != std::errc())
        read = fallback;  // beyond 64 bits
    return std::clamp(read, min, max);
}

// A plain message leaves a sound that is already waiting in place; an error replaces it.
void Req::flash(const std::string& text, bool isError) const {
    app.sessions.update(token, [&](Session& session) {
        session.flash = Flash{text, isError};
        if (isError) session.sound = "error";
    });
}

void Req::flashWithLink(const std::string& text, const std::string& link, const std::string& linkText) const {
    app.sessions.update(token, [&](Session& session) {
        session.flash = Flash{text, true, link, linkText};
        session.sound = "error";
    });
}

std::optional<Flash> Req::takeFlash() const {
    std::optional<Flash> taken;
    app.sessions.update(token, [&](Session& session) { taken = std::exchange(session.flash, std::nullopt); });
    return taken;
}

// These names are what a session stores, and soundCue finds the cue by them again. The "error"
// written by flash and flashWithLink must stay the same as the one here.
std::string rawValue(SoundCue cue) {
    switch (cue) {
        case SoundCue::checkedOut:
            return "checkedOut";
        case SoundCue::checkedIn:
            return "checkedIn";
        case SoundCue::reserved:
            return "reserved";
        case SoundCue::error:
            return "error";
    }
    return "";
}

std::optional<SoundCue> soundCue(std::string_view raw) {
    // A new cue has to be added to this list too, or takeSound would drop it as unknown.
    for (SoundCue cue : {SoundCue::checkedOut, SoundCue::checkedIn, SoundCue::reserved, SoundCue::error}) {
        if (raw == rawValue(cue)) return cue;
    }
    return std::nullopt;
}

void Req::playSound(SoundCue cue) const {
    app.sessions.update(token, [&](Session& session) { session.sound = rawValue(cue); });
}

std::optional<SoundCue> Req::takeSound() const {
    std::optional<std::string> taken;
    app.sessions.update(token, [&](Session& session) { taken = std::exchange(session.sound, std::nullopt); });
    return taken ? soundCue(*taken) : std::nullopt;
}

}  // namespace vevuvez::web
