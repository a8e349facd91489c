#include "VevuvezKit/Core/StoredTexts.hpp"

#include <charconv>
#include <optional>
#include <vector>

#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez::storedTexts {

namespace {

// The title of a change of one detail for many records, whose first value is the detail's English
// name (or a school's own field's).
constexpr std::string_view fieldChange = "Change %@ for %@";

// Every title the store gives an undoable change.
constexpr std::string_view undoTitles[] = {
    "Lend “%@” to %@",
    "Return “%@”",
    "Add “%@”",
    "Add %@",
    "Edit “%@”",
    "Edit %@",
    "Delete “%@”",
    "Delete %@",
    "Merge %@ into %@",
    fieldChange,
    "Make %@ copies of one title",
    "Mark a fine as paid",
    "Waive a fine",
    "Mark %@ as left",
    "Bring back %@",
};

// The values `stored` fills `pattern` with, when it does; each piece between them is found at
// its first place after the one before.
std::optional<ostrin::FormatArgs> filling(std::string_view pattern, std::string_view stored) {
    std::vector<std::string_view> pieces;
    for (size_t at = 0;;) {
        size_t next = pattern.find("%@", at);
        pieces.push_back(pattern.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + 2;
    }
    if (!stored.starts_with(pieces.front())) return std::nullopt;
    if (pieces.size() == 1) return stored == pattern ? std::optional(ostrin::FormatArgs{}) : std::nullopt;
    if (!stored.ends_with(pieces.back()) || stored.size() < pieces.front().size() + pieces.back().size())
        return std::nullopt;
    std::string_view rest =
        stored.substr(pieces.front().size(), stored.size() - pieces.front().size() - pieces.back().size());
    ostrin::FormatArgs args;
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        size_t at = rest.find(pieces[i]);
        if (at == std::string_view::npos || at == 0) return std::nullopt;
        args.emplace_back(std::string(rest.substr(0, at)));
        rest.remove_prefix(at + pieces[i].size());
    }
    if (rest.empty()) return std::nullopt;
    args.emplace_back(std::string(rest));
    return args;
}

}  // namespace

std::string english(std::string_view text, const ostrin::FormatArgs& args) {
    return args.empty() ? std::string(text) : ostrin::format(text, args);
}

std::string shownUndoTitle(std::string_view stored) {
    for (std::string_view pattern : undoTitles)
        if (auto args = filling(pattern, stored)) {
            if (pattern == fieldChange) (*args)[0] = shownHistoryText((*args)[0].text());
            // The one title with a count takes the form the count has in each language.
            if (pattern == "Make %@ copies of one title") {
                const std::string count = (*args)[0].text();
                int64_t n = 0;
                if (std::from_chars(count.data(), count.data() + count.size(), n).ec == std::errc())
                    return VevuvezLocalisation::plural(n, "Make %@ copy of one title", "Make %@ copies of one title");
            }
            return tr(pattern, *args);
        }
    return std::string(stored);
}

std::string undoneInWrapper(std::string_view wrapper, std::string_view stored) {
    std::string title = shownUndoTitle(stored);
    size_t at = wrapper.find("%@");
    if (at == std::string_view::npos || title.empty()) return title;
    const std::string before = text::trimmedSpacesAndTabs(wrapper.substr(0, at));
    if (!before.ends_with(":") && !before.ends_with("：")) return title;
    // The first letter alone: a name or a title inside stays as written.
    size_t first = 1;
    while (first < title.size() && (static_cast<unsigned char>(title[first]) & 0xC0) == 0x80) ++first;
    return text::lowercased(title.substr(0, first)) + title.substr(first);
}

std::string undoAction(std::string_view wrapper, std::string_view stored) {
    return ostrin::format(wrapper, {undoneInWrapper(wrapper, stored)});
}

std::string shownHistoryText(std::string_view stored) {
    if (stored.empty() || !ostrin::Translator::contains(stored)) return std::string(stored);
    return tr(stored);
}

}  // namespace vevuvez::storedTexts
