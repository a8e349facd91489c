/*
 * Keeps staff-defined leaderboards as JSON text inside the settings and builds their titles. Each
 * edit reads the whole list with customLeaderboards, changes it in memory and writes it back with
 * setCustomLeaderboards. The edits change only the settings object they are given, so storing it
 * is left to the caller.
 */
#include <algorithm>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezKit/Reading/Leaderboard.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez {

Json CustomLeaderboard::toJson() const {
    return {
        {"id", id},
        {"measure", json::fromRawEnum(measure)},
        {"period", json::fromRawEnum(period)},
        {"subject", subject},
        {"byClass", byClass},
        {"name", name},
    };
}

CustomLeaderboard CustomLeaderboard::fromJson(const Json& j) {
    using namespace json;
    return CustomLeaderboard{
        .id = read<std::string>(j, "id"),
        .measure = readRawEnum<LeaderboardMeasure>(j, "measure"),
        .period = readRawEnum<LeaderboardPeriod>(j, "period"),
        .subject = read<std::string>(j, "subject"),
        .byClass = read<bool>(j, "byClass"),
        .name = read<std::string>(j, "name"),
    };
}

std::string CustomLeaderboard::title() const {
    std::string named = text::trimmed(name);
    if (!named.empty()) return named;
    // The namespace is spelled out because the member title() hides the free functions of that
    // name. With no name, measure books, subject " Space " and period month, the English result is
    // "Books read · Space · This month".
    std::string out = vevuvez::title(measure);
    std::string limitedTo = text::trimmed(subject);
    if (!limitedTo.empty()) out += headingSeparator + limitedTo;
    return out + headingSeparator + vevuvez::title(period);
}

std::vector<CustomLeaderboard> customLeaderboards(const LibrarySettings& settings) {
    // The false turns parse exceptions off: bad text gives a discarded value, which is no array,
    // so the result is an empty list.
    Json list = Json::parse(settings.customLeaderboardsJSON, nullptr, false);
    std::vector<CustomLeaderboard> boards;
    if (!list.is_array()) return boards;
    for (const Json& entry : list) {
        try {
            boards.push_back(CustomLeaderboard::fromJson(entry));
        } catch (const DecodingError&) {
            // Passed over alone: the next save writes back only the boards that read.
        } catch (const Json::exception&) {
        }
    }
    return boards;
}

void setCustomLeaderboards(LibrarySettings& settings, const std::vector<CustomLeaderboard>& boards) {
    Json list = Json::array();
    for (const auto& board : boards) list.push_back(board.toJson());
    try {
        settings.customLeaderboardsJSON = list.dump();
    } catch (const Json::exception&) {
        // dump throws when a string isn't valid UTF-8. The field then holds an empty array, which
        // still reads as a list.
        settings.customLeaderboardsJSON = "[]";
    }
}

void addCustomLeaderboard(LibrarySettings& settings) {
    std::vector<CustomLeaderboard> boards = customLeaderboards(settings);
    // The default member values fill the new board, including a fresh random id by which later
    // edits find it.
    boards.emplace_back();
    setCustomLeaderboards(settings, boards);
}

void updateCustomLeaderboard(LibrarySettings& settings, const std::string& id,
                             const std::function<void(CustomLeaderboard&)>& change) {
    std::vector<CustomLeaderboard> boards = customLeaderboards(settings);
    auto board = std::find_if(boards.begin(), boards.end(), [&](const CustomLeaderboard& b) { return b.id == id; });
    if (board != boards.end()) change(*board);
    // Written back even when no board had the id, so entries that didn't read are dropped here
    // too.
    setCustomLeaderboards(settings, boards);
}

void removeCustomLeaderboard(LibrarySettings& settings, const std::string& id) {
    std::vector<CustomLeaderboard> boards = customLeaderboards(settings);
    std::erase_if(boards, [&](const CustomLeaderboard& b) { return b.id == id; });
    setCustomLeaderboards(settings, boards);
}

bool showsLeaderboards(const LibrarySettings& settings) {
    // The JSON is parsed only when the main board is off. Entries that don't read as boards don't
    // count.
    return settings.leaderboard != LeaderboardMode::off || !customLeaderboards(settings).empty();
}

}  // namespace vevuvez
