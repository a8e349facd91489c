/*
 * Turns the JSON text of a guide into a GuideSpec, or throws a GuideSpecError with a sentence for
 * the guide's author at the first thing it can't accept. parse() checks size, syntax, members,
 * title and steps in that order, handing each step to readStep(). The names a step may use come
 * from the caller as sets; matchingKey() folds both these and the names in the file, so that a
 * loosely written one finds the caller's own spelling. resolved() picks the words for one
 * language, which parse() uses for the file name.
 */
#include "VevuvezKit/Guides/GuideSpec.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "VevuvezKit/Catalogue/Duplicates.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

namespace {

const std::set<std::string>& guideMembers() {
    static const std::set<std::string> names{"title", "steps", "id"};
    return names;
}

const std::set<std::string>& stepMembers() {
    static const std::set<std::string> names{"text", "target", "screen", "settings", "deskMode", "press"};
    return names;
}

// Being [[noreturn]], it can stand as the last statement of a function that returns a value, as in
// text().
[[noreturn]] void refuse(std::string message) { throw GuideSpecError(std::move(message)); }

// A string as written, anything else in its compact JSON form.
std::string written(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Gives one stray name, not all of them, so an author hears of misspelt fields one at a time.
std::optional<std::string> unknownMember(const Json& object, const std::set<std::string>& allowed) {
    for (const auto& [name, value] : object.items())
        if (!allowed.contains(name)) return name;
    return std::nullopt;
}

// The caller's name for a loosely written one, none when the value isn't a string or no name fits.
std::optional<std::string> lookUp(const Json& value, const std::map<std::string, std::string>& table) {
    if (!value.is_string()) return std::nullopt;
    auto found = table.find(GuideSpecs::matchingKey(value.get<std::string>()));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::string joined(const std::set<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

std::string stripFullStops(std::string_view s) {
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return std::string(s);
}

// The label, such as "Step 3", opens each refusal. The maps lead from folded names to the caller's
// spelling, which is what the step stores; screenNames and pageNames serve only to list the
// choices in a refusal.
GuideSpec::Step readStep(const Json& entry, const std::string& label, const std::map<std::string, std::string>& targets,
                         const std::map<std::string, std::string>& screens,
                         const std::map<std::string, std::string>& pages, const std::set<std::string>& screenNames,
                         const std::set<std::string>& pageNames) {
    if (!entry.is_object()) refuse(label + " should be an object with some text.");
    // Comes before the members are read, so a misspelt "text" is reported as an unknown field
    // rather than as missing text.
    if (auto name = unknownMember(entry, stepMembers()))
        refuse(label + " has an unknown field “" + *name +
               "” (steps can have text, target, press, screen, settings and deskMode).");
    // The entry is const, and [] on a const object requires the member to exist, so each read
    // below comes after a contains().
    if (!entry.contains("text")) refuse(label + " needs some text.");
    GuideSpec::Step step;
    step.text = GuideSpecs::text(entry["text"], label + "'s text");
    if (entry.contains("target")) {
        const Json& value = entry["target"];
        step.target = lookUp(value, targets);
        if (!step.target)
            refuse(label + " points at “" + written(value) + "”, which isn't a control a guide can highlight.");
    }
    if (entry.contains("screen")) {
        const Json& value = entry["screen"];
        step.screen = lookUp(value, screens);
        if (!step.screen)
            refuse(label + " names a screen “" + written(value) +
                   "” that doesn't exist. Use one of: " + joined(screenNames) + ".");
    }
    if (entry.contains("settings")) {
        const Json& value = entry["settings"];
        step.settings = lookUp(value, pages);
        if (!step.settings)
            refuse(label + " names a Settings page “" + written(value) +
                   "” that doesn't exist. Use one of: " + joined(pageNames) + ".");
    }
    if (entry.contains("deskMode")) {
        const Json& value = entry["deskMode"];
        // A value that isn't a string gets an empty key, which matches neither mode and ends in
        // the refusal below.
        std::string key = value.is_string() ? GuideSpecs::matchingKey(value.get<std::string>()) : "";
        if (key == "checkout")
            step.deskMode = "checkOut";
        else if (key == "checkin")
            step.deskMode = "checkIn";
        else
            refuse(label + "'s deskMode should be “checkOut” or “checkIn”.");
    }
    if (entry.contains("press")) {
        const Json& value = entry["press"];
        if (!value.is_boolean()) refuse(label + "'s press should be true or false.");
        step.press = value.get<bool>();
        // Relies on target having been read above, so this block must stay after that one. A press
        // of false needs no target.
        if (step.press && !step.target) refuse(label + " says to press something, but has no target to press.");
    }
    return step;
}

}  // namespace

// Tries the whole code, then its first part, then English, then whichever entry comes first:
// "fr-CA" looks for "fr-ca", "fr" and "en". Without entries the result is empty.
std::string GuideSpec::Text::resolved(std::string_view language) const {
    const std::string code = text::lowercased(language);
    std::string base = code;
    // Finds the first non-empty part between hyphens, so "-fr" gives "fr". When there is none,
    // base stays the whole code.
    for (size_t start = 0; start <= code.size();) {
        size_t dash = code.find('-', start);
        if (dash == std::string::npos) dash = code.size();
        if (dash > start) {
            base = code.substr(start, dash - start);
            break;
        }
        start = dash + 1;
    }
    // Keys are compared whole, ignoring case, so a request for "fr" does not find an entry written
    // as "fr-CA".
    for (const std::string& wanted : {code, base, std::string("en")})
        for (const auto& [key, value] : values)
            if (text::lowercased(key) == wanted) return value;
    return values.empty() ? std::string() : values.begin()->second;
}

namespace GuideSpecs {

GuideSpec::Text text(const Json& value, std::string_view label) {
    // Plain words count as English: "Hello" is stored as the one entry "en".
    if (value.is_string()) {
        std::string trimmedValue = text::trimmed(value.get<std::string>());
        if (trimmedValue.empty()) refuse(std::string(label) + " is empty.");
        return {.values = {{"en", trimmedValue}}};
    }
    // An empty object skips this branch and meets the refusal at the end.
    if (value.is_object() && !value.empty()) {
        GuideSpec::Text result;
        for (const auto& [language, words] : value.items()) {
            // Words that aren't a string are treated as blank, and a single blank language refuses
            // the whole text.
            std::string trimmedValue = words.is_string() ? text::trimmed(words.get<std::string>()) : "";
            if (trimmedValue.empty()) refuse(std::string(label) + " has nothing for “" + language + "”.");
            result.values[language] = trimmedValue;
        }
        return result;
    }
    refuse(std::string(label) +
           " should be some words, or words for each language like {\"en\": \"…\", \"fr\": \"…\"}.");
}

std::string matchingKey(std::string_view name) { return keepingAlphanumerics(text::lowercased(name)); }

// Two names with the same folded key share one entry, and the later in the set's order wins.
std::map<std::string, std::string> nameTable(const std::set<std::string>& names) {
    std::map<std::string, std::string> table;
    for (const std::string& name : names) table[matchingKey(name)] = name;
    return table;
}

std::string jsonProblem(const std::exception& error) {
    std::string_view detail = error.what();
    // The reader's own prefix ("[json.exception.parse_error.101] ") says nothing to the file's author.
    if (detail.starts_with("[json.exception.")) {
        size_t end = detail.find("] ");
        if (end != std::string_view::npos) detail.remove_prefix(end + 2);
    }
    // The sentence parse() builds around this detail brings its own closing bracket and full stop.
    return stripFullStops(detail);
}

// Keeps letters, combining marks and numbers in lower case and turns each run of anything else
// between them into one hyphen. The hyphen is written only when another kept character follows, so
// none is added at either end: " My  guide!" gives "my-guide".
std::string fileName(std::string_view source) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text::lowercased(source)), kept;
    bool gap = false;
    for (int32_t i = 0; i < lower.length();) {
        // Steps by whole code points: one outside the basic plane takes two UTF-16 units, and its
        // halves would not be classed as a letter.
        UChar32 c = lower.char32At(i);
        i += U16_LENGTH(c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            if (gap && !kept.isEmpty()) kept.append(UChar32('-'));
            gap = false;
            kept.append(c);
        } else {
            gap = true;
        }
    }
    std::string name;
    kept.toUTF8String(name);
    // A source with nothing to keep, such as "!!!", still needs a name.
    return name.empty() ? "guide" : text::firstCharacters(name, 60);
}

GuideSpec parse(std::string_view bytes, const std::set<std::string>& targets, const std::set<std::string>& screens,
                const std::set<std::string>& settingsPages) {
    // Refused by length before the parser spends time and memory on it.
    if (bytes.size() > maxFileSize) refuse("The file is too big for a guide.");
    Json root;
    try {
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        refuse("The file isn't valid JSON (" + jsonProblem(error) + ").");
    }
    // Like the readers guide files are written for, a bare value at the top is not JSON text.
    if (!root.is_object() && !root.is_array())
        refuse("The file isn't valid JSON (" +
               jsonProblem(std::runtime_error("The top level is neither an object nor an array.")) + ").");
    if (!root.is_object()) refuse("The guide should be one JSON object with a title and steps.");
    if (auto name = unknownMember(root, guideMembers()))
        refuse("Unknown field “" + *name + "” (a guide has a title and steps).");
    if (!root.contains("title")) refuse("The guide needs a title.");
    GuideSpec spec;
    spec.title = text(root["title"], "The title");
    if (!root.contains("steps") || !root["steps"].is_array() || root["steps"].empty())
        refuse("The guide needs a list of steps.");
    const Json& entries = root["steps"];
    // The message spells the limit out, so it has to change together with maxSteps.
    if (entries.size() > maxSteps) refuse("A guide can have up to 60 steps.");
    // Built once here and shared by all the steps.
    const auto targetTable = nameTable(targets), screenTable = nameTable(screens), pageTable = nameTable(settingsPages);
    for (size_t i = 0; i < entries.size(); ++i)
        spec.steps.push_back(readStep(entries[i], "Step " + std::to_string(i + 1), targetTable, screenTable, pageTable,
                                      screens, settingsPages));
    // An id that is absent, empty or not a string is passed over without a refusal, and the title
    // names the file instead.
    auto id = root.find("id");
    bool usableID = id != root.end() && id->is_string() && !id->get<std::string>().empty();
    spec.fileName = fileName(usableID ? id->get<std::string>() : spec.title.resolved("en"));
    return spec;
}

}  // namespace GuideSpecs

}  // namespace vevuvez
