#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/UUID.hpp"
#include "VevuvezKit/Records/SettingsChoices.hpp"

namespace vevuvez {

// A leaderboard defined by staff, kept in the settings as a JSON array of these.
struct CustomLeaderboard {
    std::string id = UUID::random().uuidString();
    LeaderboardMeasure measure = LeaderboardMeasure::books;
    LeaderboardPeriod period = LeaderboardPeriod::month;
    std::string subject;  // empty for all books
    bool byClass = false;
    std::string name;  // empty for a generated title

    // The name trimmed; without one, the measure, the subject (trimmed, untranslated, when there
    // is one) and the period joined by " · ".
    std::string title() const;

    Json toJson() const;
    static CustomLeaderboard fromJson(const Json& json);
    friend bool operator==(const CustomLeaderboard&, const CustomLeaderboard&) = default;
};

struct LibrarySettings;

// The boards of customLeaderboardsJSON. Text that is no JSON array gives none; an entry that
// doesn't read as a board is passed over alone, so one damaged entry never costs the others.
std::vector<CustomLeaderboard> customLeaderboards(const LibrarySettings& settings);
// Writes the list as compact JSON into customLeaderboardsJSON.
void setCustomLeaderboards(LibrarySettings& settings, const std::vector<CustomLeaderboard>& boards);
// The edits of the reading settings' board list, each writing the whole list back. Add: one new
// board (books, month, not by class, no subject or name) at the end. Update: `change` applied to
// the first board with `id`, none when no board has it. Remove: every board with `id` left out.
void addCustomLeaderboard(LibrarySettings& settings);
void updateCustomLeaderboard(LibrarySettings& settings, const std::string& id,
                             const std::function<void(CustomLeaderboard&)>& change);
void removeCustomLeaderboard(LibrarySettings& settings, const std::string& id);
// Whether pupils have any board to see: the main board is on, or a custom board reads.
bool showsLeaderboards(const LibrarySettings& settings);

}  // namespace vevuvez
