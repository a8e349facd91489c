#pragma once

// What every listing of one call is worked out from: all open loans and active reservations, read
// once per call, never per book.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Records/Availability.hpp"

namespace vevuvez {

struct CirculationState {
    struct Out {
        int64_t borrowerID = 0;
        Date dueAt;
    };
    std::unordered_map<int64_t, Out> onLoan;  // by copy
    std::unordered_map<std::string, int64_t> queuedByTitle;
    std::unordered_map<int64_t, int64_t> queuedByCopy;
    std::unordered_map<int64_t, int64_t> heldFor;  // copy → student of its ready reservation

    static CirculationState read(SQLiteDatabase& db) {
        CirculationState state;
        for (const auto& row : db.query("SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL"))
            state.onLoan[row.int_("book_id")] = {row.int_("student_id"), row.date("due_at")};
        for (const auto& row :
             db.query("SELECT reservations.book_id, reservations.student_id, reservations.state, books.title_key FROM "
                      "reservations JOIN books ON books.id = reservations.book_id WHERE reservations.state IN "
                      "('waiting','ready') ORDER BY reservations.id")) {
            int64_t copy = row.int_("book_id");
            ++state.queuedByTitle[row.string("title_key")];
            ++state.queuedByCopy[copy];
            if (row.string("state") == "ready") state.heldFor[copy] = row.int_("student_id");
        }
        return state;
    }

    Availability availability(int64_t copy) const {
        if (auto out = onLoan.find(copy); out != onLoan.end())
            return Availability::onLoan(out->second.borrowerID, out->second.dueAt);
        if (auto held = heldFor.find(copy); held != heldFor.end()) return Availability::heldFor(held->second);
        return Availability::available();
    }
    bool isAvailable(int64_t copy) const { return !onLoan.contains(copy) && !heldFor.contains(copy); }

    template <class Map, class Key>
    static int64_t count(const Map& map, const Key& key) {
        auto found = map.find(key);
        return found == map.end() ? 0 : found->second;
    }
};

}  // namespace vevuvez
