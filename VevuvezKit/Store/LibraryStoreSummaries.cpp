#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Store/Calls/ReadingSummaries.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

// ─── Opt-outs ────────────────────────────────────────────────────────────────────────────────

bool LibraryStore::summaryOptedOut(int64_t studentID) {
    if (remote_) return remoteCall(calls::summaryOptedOut, studentID);
    return !db_.query("SELECT 1 FROM summary_optouts WHERE student_id = ?", {studentID}).empty();
}

void LibraryStore::setSummaryOptOut(int64_t studentID, bool optedOut, Date now) {
    if (remote_) return remoteCall(calls::setSummaryOptOut, studentID, optedOut);
    if (!student(studentID)) throw LibraryError::studentNotFound();
    if (summaryOptedOut(studentID) == optedOut) return;
    if (optedOut)
        db_.query("INSERT OR REPLACE INTO summary_optouts(student_id, at) VALUES(?,?)",
                  {studentID, now.databaseValue()});
    else
        db_.query("DELETE FROM summary_optouts WHERE student_id = ?", {studentID});
    internals().writeHistory(HistoryKind::student, studentID,
                             optedOut ? tr("Reading summary emails stopped") : tr("Reading summary emails resumed"), {},
                             now);
}

}  // namespace vevuvez
