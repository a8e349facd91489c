#pragma once

// The help window's content: topics listed under a search field, the chosen topic's title and
// paragraphs beside them, and the keyboard shortcuts on the "shortcuts" topic.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.hpp"
#include "shared-ui/Shortcuts/AppShortcut.hpp"

namespace toolkit {

struct HelpTopic {
    std::string id;
    std::string title;                    // already translated
    std::vector<std::string> paragraphs;  // already translated
    bool operator==(const HelpTopic&) const = default;
};

// The selection belongs to the owner, which passes it in and changes it in `onSelect`; the
// search text lives in the view and starts empty.
struct HelpView : ui::View<HelpView> {
    std::vector<HelpTopic> topics;
    std::vector<ShortcutGroup> shortcuts;  // titles untranslated
    std::string selected;
    std::function<void(const std::string&)> onSelect;

    HelpView(std::vector<HelpTopic> topics, std::vector<ShortcutGroup> shortcuts, std::string selected,
             std::function<void(const std::string&)> onSelect)
        : topics(std::move(topics)),
          shortcuts(std::move(shortcuts)),
          selected(std::move(selected)),
          onSelect(std::move(onSelect)) {}

    static constexpr const char* shortcutsTopicID = "shortcuts";

    // The topics the query matches, in order: by title, then paragraphs, then (for the shortcuts
    // topic) the translated shortcut titles; literal, case-insensitive, trimmed of spaces.
    std::vector<HelpTopic> visibleTopics(const std::string& query) const;
    // The selected topic when visible, else the first visible one. Never calls `onSelect`.
    std::optional<HelpTopic> currentTopic(const std::string& query) const;

    ui::AnyView body() const;
};

}  // namespace toolkit
