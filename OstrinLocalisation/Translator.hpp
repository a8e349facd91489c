#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Format.hpp"

namespace ostrin {

// The process-wide translator: English source texts are the keys of per-language tables merged
// from every registered source. Safe to call from any thread.
class Translator {
public:
    struct Source {
        std::filesystem::path bundle;
        std::optional<std::string> subdirectory;
    };

    Translator() = delete;

    static std::string translate(std::string_view text, const FormatArgs& args = {});
    static void addSource(const Source& source);
    static void onChange(std::function<void()> observer);
    static bool setLanguage(AppLanguage language, std::optional<std::string> region);
    static bool setLanguage(AppLanguage language);
    static std::vector<AppLanguage> availableLanguages();
    static std::optional<std::string> lookup(std::string_view section, std::string_view key);
    static bool contains(std::string_view key);
    static void reset();
    static AppLanguage language();
    static std::optional<std::string> region();

    // The translation module's own source, always merged first.
    static const Source& moduleSource();
};

// A module's resource folder "<name>.resources": beside the executable, else in the build's
// output folder; a missing folder stops the program.
std::filesystem::path resourceBundle(const std::string& name);
std::filesystem::path executableFolder();

}  // namespace ostrin
