#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Store/Calls/People.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

void LibraryStore::logActivity(const std::string& action, const std::string& detail,
                               const std::optional<StaffMember>& by, Date at) noexcept {
    try {
        if (remote_) return remoteCall(calls::logActivity, action, detail);
        if (!by) return;
        auto note = [&] {
            // A note never fails what it notes, so an entry past its bounds is cut, not refused.
            db_.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
                      {at.databaseValue(), by->displayName, textBounds::cut(action, textBounds::name),
                       textBounds::cut(detail, textBounds::notes)});
            if (!working_->batchTrimsActivity) internals().trimActivity();
        };
        // Nothing the reading programme keeps is read from the log: the readers keep theirs too.
        auto before = internals().readingStamp();
        // One commit for the entry and the trim, not one each.
        if (db_.inTransaction())
            note();
        else
            db_.transaction(note);
        internals().readingUntouched(before);
    } catch (...) {
        // The action it records has happened all the same.
    }
}

void LibraryStore::Internals::logForActing(const std::string& action, const std::string& detail, Date at) noexcept {
    try {
        const int64_t id = store.undoActor();
        if (id == 0) return;
        auto rows = db_.query("SELECT display_name FROM staff WHERE id = ?", {id});
        if (rows.empty()) return;
        store.logActivity(action, detail, StaffMember{.id = id, .displayName = rows.front().string("display_name")},
                          at);
    } catch (...) {
        // The change it records has happened all the same.
    }
}

void LibraryStore::Internals::trimActivity() {
    // Ids only grow, so one trim after many entries leaves the rows a trim after each would.
    db_.query("DELETE FROM activity WHERE id <= (SELECT MAX(id) FROM activity) - ?", {activityKept});
}

std::vector<ActivityEntry> LibraryStore::recentActivity(int64_t limit) {
    if (remote_) return remoteCall(calls::recentActivity, limit);
    std::vector<ActivityEntry> entries;
    for (const auto& row : db_.query("SELECT * FROM activity ORDER BY id DESC LIMIT ?", {limit})) {
        entries.push_back({.id = row.int_("id"),
                           .at = row.date("at"),
                           .who = row.string("who"),
                           .action = row.string("action"),
                           .detail = row.string("detail")});
    }
    return entries;
}

}  // namespace vevuvez
