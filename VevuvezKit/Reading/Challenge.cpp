/*
 * Works out when a challenge runs and converts the challenge records to and from JSON. The first
 * and last day stay as text and are read by `challengeDay` each time a date is asked for.
 * `startDate` and `endDate` bound a span that includes its start and excludes its end, which
 * `hasStarted`, `hasEnded` and `isRunning` compare against. The larger records build their JSON
 * from the smaller ones' `toJson`: an overview from its statuses, a status from its challenge,
 * standing and rows.
 */
#include "VevuvezKit/Reading/Challenge.hpp"

#include <limits>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

std::optional<int64_t> challengeDay(std::string_view text) {
    std::vector<int64_t> numbers;
    while (true) {
        size_t dash = text.find('-');
        // Without a further dash `dash` is npos, and `substr` then takes the whole rest, so the
        // last piece is read before the loop ends.
        std::string_view piece = text.substr(0, dash);
        // Pieces that are empty or no whole number are passed over, not refused: "2025--3-1" still
        // gives 2025, 3 and 1.
        if (!piece.empty())
            if (auto n = text::wholeNumber(piece)) numbers.push_back(*n);
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // Guards the three indexes below: "2025-3" leaves two numbers and "2025-3-1-4" four, and both
    // give none.
    if (numbers.size() != 3) return std::nullopt;
    return Calendar::dayNumber(numbers[0], numbers[1], numbers[2]);
}

std::string Challenge::metricLabel() const { return usesPages() ? tr("pages per student") : tr("books per student"); }

Date Challenge::startDate(const Calendar& calendar) const {
    auto day = challengeDay(starts);
    // The largest double lies after any real moment, so a challenge with an unreadable first day
    // hasn't started and isn't running.
    return day ? calendar.startOfDay(*day) : Date(std::numeric_limits<double>::max());
}

Date Challenge::endDate(const Calendar& calendar) const {
    auto day = challengeDay(ends);
    // The last day counts in full: with `ends` "2025-03-31" this is the start of 1 April, and
    // `hasEnded` turns true at that moment. Asking the calendar for the next day, not adding 24
    // hours, stays right where clocks change. An unreadable day gives `lowest()`, so the challenge
    // counts as ended; `min()` would be a tiny positive number.
    return day ? calendar.startOfDay(*day + 1) : Date(std::numeric_limits<double>::lowest());
}

Json Challenge::toJson() const {
    return {{"id", id},         {"title", title}, {"details", details}, {"metric", metric},      {"goal", goal},
            {"starts", starts}, {"ends", ends},   {"schools", schools}, {"completed", completed}};
}

Challenge Challenge::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.id = read<int64_t>(j, "id"),
            .title = read<std::string>(j, "title"),
            .details = read<std::string>(j, "details"),
            .metric = read<std::string>(j, "metric"),
            .goal = read<double>(j, "goal"),
            .starts = read<std::string>(j, "starts"),
            .ends = read<std::string>(j, "ends"),
            .schools = read<int64_t>(j, "schools"),
            .completed = read<int64_t>(j, "completed")};
}

Json ChallengeRow::toJson() const {
    return {{"rank", rank},         {"name", name},           {"score", score},
            {"students", students}, {"completed", completed}, {"you", you}};
}

ChallengeRow ChallengeRow::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.rank = read<int64_t>(j, "rank"),
            .name = read<std::string>(j, "name"),
            .score = read<double>(j, "score"),
            .students = read<int64_t>(j, "students"),
            .completed = read<bool>(j, "completed"),
            .you = read<bool>(j, "you")};
}

Json ChallengeStanding::toJson() const {
    return {{"rank", rank}, {"of", of}, {"score", score}, {"completed", completed}};
}

ChallengeStanding ChallengeStanding::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.rank = read<int64_t>(j, "rank"),
            .of = read<int64_t>(j, "of"),
            .score = read<double>(j, "score"),
            .completed = read<bool>(j, "completed")};
}

Json ChallengeStatus::toJson() const {
    Json rows = Json::array();
    for (const auto& row : top) rows.push_back(row.toJson());
    Json out{{"challenge", challenge.toJson()}, {"joined", joined}, {"top", std::move(rows)}};
    // Written only when there is a standing; `fromJson` looks for the member first and otherwise
    // leaves `mine` empty.
    if (mine) out["mine"] = mine->toJson();
    return out;
}

ChallengeStatus ChallengeStatus::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    ChallengeStatus status{.challenge = readRecord<Challenge>(j, "challenge"), .joined = read<bool>(j, "joined")};
    if (optionalMember(j, "mine")) status.mine = readRecord<ChallengeStanding>(j, "mine");
    status.top = readRecords<ChallengeRow>(j, "top");
    return status;
}

Json ChallengeOverview::toJson() const {
    Json list = Json::array();
    for (const auto& status : challenges) list.push_back(status.toJson());
    return {{"challenges", std::move(list)}, {"updated", json::fromDate(updated)}};
}

ChallengeOverview ChallengeOverview::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    // `updated` is taken from the JSON, so an overview read back keeps the time of its refresh,
    // not the default of now.
    return {.challenges = readRecords<ChallengeStatus>(j, "challenges"), .updated = read<Date>(j, "updated")};
}

// The secret is written in plain text, so this JSON needs the same care as the secret itself.
Json ChallengeAccount::toJson() const { return {{"schoolID", schoolID}, {"secret", secret}}; }

ChallengeAccount ChallengeAccount::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.schoolID = read<std::string>(j, "schoolID"), .secret = read<std::string>(j, "secret")};
}

Json ChallengeTotals::toJson() const { return {{"books", books}, {"pages", pages}, {"students", students}}; }

ChallengeTotals ChallengeTotals::fromJson(const Json& j) {
    using namespace json;
    requireObject(j);
    return {.books = read<int64_t>(j, "books"),
            .pages = read<int64_t>(j, "pages"),
            .students = read<int64_t>(j, "students")};
}

}  // namespace vevuvez
