#pragma once

// What every listing of one call is worked out from: all open loans and active reservations, read
// once per call, never per book.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

    // Every open loan, with nothing queued yet.
    static CirculationState openLoans(SQLiteDatabase& db) {
        CirculationState state;
        db.forEachRow("SELECT book_id, student_id, due_at FROM loans WHERE returned_at IS NULL", {},
                      [&](const SQLiteDatabase::RowView& row) {
                          state.onLoan[row.int_(0)] = {row.int_(1), Date::fromDatabase(row.int_(2))};
                      });
        return state;
    }

    // Row by row and by position: a listing's whole cost is often this read.
    static CirculationState read(SQLiteDatabase& db) {
        CirculationState state = openLoans(db);
        db.forEachRow(
            "SELECT reservations.book_id, reservations.student_id, reservations.state, books.title_key FROM "
            "reservations JOIN books ON books.id = reservations.book_id WHERE reservations.state IN "
            "('waiting','ready') ORDER BY reservations.id",
            {}, [&](const SQLiteDatabase::RowView& row) { state.queue(row); });
        return state;
    }

    // The same, each copy's title taken from `titleKeys` (by copy id) rather than joined from the
    // books, whose rows a reader reads cold after every other connection's commit.
    static CirculationState read(SQLiteDatabase& db, const std::unordered_map<int64_t, std::string>& titleKeys) {
        CirculationState state = openLoans(db);
        db.forEachRow(
            "SELECT book_id, student_id, state FROM reservations WHERE state IN ('waiting','ready') ORDER BY id", {},
            [&](const SQLiteDatabase::RowView& row) {
                auto key = titleKeys.find(row.int_(0));
                if (key != titleKeys.end()) state.queue(row.int_(0), row.int_(1), row.textView(2), key->second);
            });
        return state;
    }

    // The same state for the copies of these titles alone, through the title and open-loan indexes:
    // what a listing of a few titles needs, where read() joins every reservation to its book.
    static CirculationState readForTitles(SQLiteDatabase& db, const std::vector<std::string>& keys) {
        CirculationState state;
        constexpr size_t keysPerStatement = 400;
        for (size_t start = 0; start < keys.size(); start += keysPerStatement) {
            size_t end = std::min(keys.size(), start + keysPerStatement);
            std::string in;
            std::vector<SQLiteValue> parameters;
            for (size_t i = start; i < end; ++i) {
                in += i == start ? "?" : ",?";
                parameters.emplace_back(keys[i]);
            }
            db.forEachRow(
                "SELECT loans.book_id, loans.student_id, loans.due_at FROM books JOIN loans ON "
                "loans.book_id = books.id AND loans.returned_at IS NULL WHERE books.title_key IN (" +
                    in + ")",
                parameters, [&](const SQLiteDatabase::RowView& row) {
                    state.onLoan[row.int_(0)] = {row.int_(1), Date::fromDatabase(row.int_(2))};
                });
            db.forEachRow(
                "SELECT reservations.book_id, reservations.student_id, reservations.state, books.title_key "
                "FROM books JOIN reservations ON reservations.book_id = books.id AND reservations.state "
                "IN ('waiting','ready') WHERE books.title_key IN (" +
                    in + ") ORDER BY reservations.id",
                parameters, [&](const SQLiteDatabase::RowView& row) { state.queue(row); });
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

    // One active reservation: its copy, pupil, state and title key.
    void queue(const SQLiteDatabase::RowView& row) { queue(row.int_(0), row.int_(1), row.textView(2), row.text(3)); }
    void queue(int64_t copy, int64_t student, std::string_view reservationState, const std::string& titleKey) {
        ++queuedByTitle[titleKey];
        ++queuedByCopy[copy];
        if (reservationState == "ready") heldFor[copy] = student;
    }

    template <class Map, class Key>
    static int64_t count(const Map& map, const Key& key) {
        auto found = map.find(key);
        return found == map.end() ? 0 : found->second;
    }
};

}  // namespace vevuvez
