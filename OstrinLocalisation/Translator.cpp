/*
 * Keeps one process-wide table of translated texts and answers lookups from it. Changing the
 * language or region, or adding a source, rebuilds the whole table from the JSON files of the
 * module's own source and the registered ones, in that order. translate() copies its text out
 * under the lock and fills in the arguments after releasing it, falling back to the English source
 * text when the table has no entry. All shared data sits in one State behind one mutex that is not
 * recursive, so code holding it must not call back into the public methods that lock.
 */
#include "OstrinLocalisation/Translator.hpp"
#include "OstrinLocalisation/KoreanParticles.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#ifndef VV_BUILD_OUTPUT_DIR
// With an empty value resourceBundle() looks only beside the executable.
#define VV_BUILD_OUTPUT_DIR ""
#endif

namespace ostrin {

namespace {

using Section = std::unordered_map<std::string, std::string>;
using Table = std::unordered_map<std::string, Section>;

// The lock guards every other field. The table is derived from language, region and sources, so a
// change to one of them must rebuild or clear it under the same lock.
struct State {
    std::mutex lock;
    AppLanguage language = AppLanguage::english;
    std::optional<std::string> region;
    std::vector<Translator::Source> sources;
    Table table;
    // Observers can't be removed, and reset() leaves them registered.
    std::vector<std::function<void()>> observers;
};

State& state() {
    static State s;
    return s;
}

std::filesystem::path folderOf(const Translator::Source& source) {
    return source.subdirectory ? source.bundle / *source.subdirectory : source.bundle;
}

// A file whose shape is off in any section contributes nothing at all.
void merge(const Translator::Source& source, const std::string& name, Table& into) {
    std::filesystem::path file = folderOf(source) / (name + ".json");
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return;
    // The false turns exceptions off, so a syntax error comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return;
    // The whole file is checked before the second loop writes anything; checking while writing
    // would leave the sections before a bad one in the table.
    for (const auto& [section, entries] : doc.items()) {
        if (!entries.is_object()) return;
        for (const auto& [key, value] : entries.items())
            if (!value.is_string()) return;
    }
    for (const auto& [section, entries] : doc.items()) {
        Section& target = into[section];
        for (const auto& [key, value] : entries.items()) target[key] = value.get<std::string>();
    }
}

// Called with the lock held, so readers never see a half-built table.
Table loadTable(const State& s, AppLanguage language, const std::optional<std::string>& region) {
    Table table;
    // English texts are the keys themselves, so English has no base table and reads files only for
    // a region.
    if (language == AppLanguage::english && !region) return table;
    std::vector<const Translator::Source*> order;
    order.push_back(&Translator::moduleSource());
    for (const auto& src : s.sources) order.push_back(&src);
    std::string code = AppLanguages::rawValue(language);
    // All base files go in before any regional one. With one loop over both, a later source's "de"
    // would overwrite an earlier source's "de-US".
    if (language != AppLanguage::english)
        for (const auto* src : order) merge(*src, code, table);
    if (region)
        for (const auto* src : order) merge(*src, code + "-" + *region, table);
    return table;
}

// A text that means two things in English carries its meaning before a bar ("section|Loans"), so
// each meaning has a translation of its own; the bar and what comes before it are never shown.
std::string_view withoutContext(std::string_view text) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos || bar == 0) return text;
    // Only lower-case a to z counts as a meaning, so "A|B" is returned whole.
    for (char c : text.substr(0, bar))
        if (c < 'a' || c > 'z') return text;
    return text.substr(bar + 1);
}

}  // namespace

std::filesystem::path executableFolder() {
    std::error_code ec;
    // On Linux this link names the running binary; if it can't be read, the current directory
    // stands in.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

std::filesystem::path resourceBundle(const std::string& name) {
    std::filesystem::path beside = executableFolder() / (name + ".resources");
    std::filesystem::path built = std::filesystem::path(VV_BUILD_OUTPUT_DIR) / (name + ".resources");
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    // The emptiness test matters because an empty folder would leave a relative path, looked up in
    // the current directory.
    if (std::string_view(VV_BUILD_OUTPUT_DIR).size() && std::filesystem::is_directory(built, ec)) return built;
    std::fprintf(stderr, "could not load resource bundle: from %s or %s\n", beside.c_str(), built.c_str());
    std::abort();
}

const Translator::Source& Translator::moduleSource() {
    // Looked up once, on first use. resourceBundle() stops the program if the folder is missing,
    // so that shows only when a table is first loaded, not under plain English.
    static const Source source{resourceBundle("OstrinLocalisation_OstrinLocalisation"), "Resources/Localization"};
    return source;
}

std::string Translator::translate(std::string_view text, const FormatArgs& args) {
    std::string result;
    bool korean = false;
    bool italian = false;
    {
        State& s = state();
        std::lock_guard guard(s.lock);
        korean = s.language == AppLanguage::korean;
        italian = s.language == AppLanguage::italian;
        auto section = s.table.find("strings");
        const std::string* found = nullptr;
        if (section != s.table.end() && !section->second.empty()) {
            auto entry = section->second.find(std::string(text));
            if (entry != section->second.end()) found = &entry->second;
        }
        // Copied while locked, since a language change in another thread may replace the table the
        // pointer leads into.
        result = found ? *found : std::string(withoutContext(text));
    }
    // Without arguments the text is not treated as a pattern, so "%@" and "%%" stay as written.
    if (args.empty()) return result;
    if (korean) return formatKorean(result, args);
    return italian ? formatItalian(result, args) : format(result, args);
}

void Translator::addSource(const Source& source) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.sources.push_back(source);
    // A full rebuild keeps the merge order, with regional files still on top; observers are not
    // told.
    s.table = loadTable(s, s.language, s.region);
}

void Translator::onChange(std::function<void()> observer) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.observers.push_back(std::move(observer));
}

bool Translator::setLanguage(AppLanguage language, std::optional<std::string> region) {
    // Resolved before the comparison below, so choosing system while its language is already
    // active changes nothing. The stored language is thus a concrete one.
    AppLanguage concrete = AppLanguages::resolved(language);
    State& s = state();
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard guard(s.lock);
        if (concrete == s.language && region == s.region) return false;
        s.language = concrete;
        s.region = std::move(region);
        s.table = loadTable(s, s.language, s.region);
        observers = s.observers;
    }
    // Runs on a copy with the lock released, because an observer that calls translate() would
    // otherwise lock the same mutex twice.
    for (auto& observer : observers) observer();
    return true;
}

bool Translator::setLanguage(AppLanguage language) { return setLanguage(language, Translator::region()); }

std::vector<AppLanguage> Translator::availableLanguages() {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<AppLanguage> out;
    for (AppLanguage language : AppLanguages::allCases()) {
        if (language == AppLanguage::system || language == AppLanguage::english) {
            out.push_back(language);
            continue;
        }
        std::string file = AppLanguages::rawValue(language) + ".json";
        // Only registered sources count, not the module's own, and a file need only exist: its
        // contents are not parsed here.
        for (const auto& src : s.sources) {
            std::error_code ec;
            if (std::filesystem::exists(folderOf(src) / file, ec)) {
                out.push_back(language);
                break;
            }
        }
    }
    return out;
}

std::optional<std::string> Translator::lookup(std::string_view section, std::string_view key) {
    State& s = state();
    std::lock_guard guard(s.lock);
    auto sec = s.table.find(std::string(section));
    if (sec == s.table.end()) return std::nullopt;
    auto entry = sec->second.find(std::string(key));
    if (entry == sec->second.end()) return std::nullopt;
    return entry->second;
}

bool Translator::contains(std::string_view key) { return lookup("strings", key).has_value(); }

void Translator::reset() {
    State& s = state();
    // Returns to plain English without calling the observers.
    std::lock_guard guard(s.lock);
    s.sources.clear();
    s.table.clear();
    s.language = AppLanguage::english;
    s.region.reset();
}

AppLanguage Translator::language() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.language;
}

std::optional<std::string> Translator::region() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.region;
}

}  // namespace ostrin
