/*
 * Builds the sentences shown around a rollover and a return of all books. Each function passes its
 * English singular and plural forms to plural(), with the count that chooses between them, and
 * joins or nests the results.
 */
#include "VevuvezKit/Roster/YearEndTexts.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

using VevuvezLocalisation::plural;

std::string rolloverCounts(int64_t movingUp, int64_t leaving) {
    // Two separate calls, because each count needs its own singular or plural.
    return plural(movingUp, "%@ student moves up", "%@ students move up") + " · " +
           plural(leaving, "%@ leaves the school", "%@ leave the school");
}

std::string leaversOwingText(int64_t owing) {
    return plural(owing, "%@ leaver still owes fines (they stay on the Fines screen).",
                  "%@ leavers still owe fines (they stay on the Fines screen).");
}

std::string rolloverQuestion(int64_t movingUp, int64_t leaving) {
    // Only movingUp chooses the form here. The leavers' phrase is worded by its own call first and
    // fills the second placeholder, so 1 and 2 give "Move 1 student up and archive 2 leavers?".
    return plural(movingUp,
                  "Move %@ student up and archive %@? A backup is made first, so it can be undone by restoring it.",
                  "Move %@ students up and archive %@? A backup is made first, so it can be undone by restoring it.",
                  {plural(leaving, "%@ leaver", "%@ leavers")});
}

std::string rolloverMovedText(int64_t moved, int64_t left) {
    return plural(moved, "%@ student moved up and %@ left the school.", "%@ students moved up and %@ left the school.",
                  {std::to_string(left)});
}

std::string returnAllOutcome(const ReturnAllResult& result) {
    // The books are mentioned even when the count is 0, so the text is never without a first
    // sentence.
    std::string text = plural(result.returned, "%@ book returned.", "%@ books returned.");
    if (result.finesCharged >= 1)
        text += VevuvezLocalisation::sentenceGap(text) +
                plural(result.finesCharged, "%@ late fine charged.", "%@ late fines charged.");
    if (result.reservationsCancelled >= 1)
        text += VevuvezLocalisation::sentenceGap(text) +
                plural(result.reservationsCancelled, "%@ reservation cancelled.", "%@ reservations cancelled.");
    return text;
}

}  // namespace vevuvez
