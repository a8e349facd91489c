#include "VevuvezKit/API/APICalls.hpp"

namespace vevuvez::api {

namespace {

void loanRows(LibraryAPI::Table& t) {
    reads(t, "activeLoan", [](const Call& c) { return c.store.activeLoan(c.args.required<int64_t>("bookID")); });
    reads(t, "activeLoans", [](const Call& c) { return c.store.currentLoans(c.args.optional<int64_t>("studentID")); });
    reads(t, "loanHistory", [](const Call& c) {
        auto studentID = c.args.optional<int64_t>("studentID");
        auto bookID = c.args.optional<int64_t>("bookID");
        auto limit = c.args.optional<int64_t>("limit", 100);
        return c.store.loanHistory(studentID, bookID, limit);
    });
    reads(t, "recentReturns", [](const Call& c) { return c.store.recentReturns(c.args.optional<int64_t>("limit", 50)); });
    reads(t, "history", [](const Call& c) { return c.store.history(c.args.required<int64_t>("bookID")); });
    changes(t, "checkOut", [](const Call& c) {
        auto bookID = c.args.required<int64_t>("bookID");
        auto studentID = c.args.required<int64_t>("studentID");
        auto overrideLimit = c.args.optional<bool>("overrideLimit", false);
        auto overrideReservation = c.args.optional<bool>("overrideReservation", false);
        auto overrideFines = c.args.optional<bool>("overrideFines", false);
        auto overrideLevel = c.args.optional<bool>("overrideLevel", false);
        auto at = c.args.optional<Date>("at");
        return c.store.checkOut(bookID, studentID, overrideLimit, overrideReservation, overrideFines, overrideLevel,
                                settledTime(at, now()));
    });
    // The store raises a moment before the loan's own to the loan's.
    changes(t, "checkIn", [](const Call& c) {
        auto bookID = c.args.required<int64_t>("bookID");
        auto at = c.args.optional<Date>("at");
        auto chargeFines = c.args.optional<bool>("chargeFines", true);
        return c.store.checkIn(bookID, chargeFines, settledTime(at, now()));
    });
    changes(t, "renew", [](const Call& c) {
        auto loanID = c.args.required<int64_t>("loanID");
        c.store.renew(loanID, now());
    });
}

void reservationRows(LibraryAPI::Table& t) {
    reads(t, "reservations", [](const Call& c) {
        auto bookID = c.args.optional<int64_t>("bookID");
        auto studentID = c.args.optional<int64_t>("studentID");
        return c.store.reservations(bookID, studentID);
    });
    reads(t, "readyReservation",
          [](const Call& c) { return c.store.readyReservation(c.args.required<int64_t>("bookID")); });
    changes(t, "reserve", [](const Call& c) {
        auto bookID = c.args.required<int64_t>("bookID");
        auto studentID = c.args.required<int64_t>("studentID");
        return c.store.reserve(bookID, studentID, now());
    });
    changes(t, "cancelReservation", [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        c.store.cancelReservation(id, now());
    });
    changes(t, "expireReservations", [](const Call& c) { return c.store.expireReservations(now()); });
}

void fineRows(LibraryAPI::Table& t) {
    reads(t, "outstandingFines",
          [](const Call& c) { return c.store.outstandingFines(c.args.optional<int64_t>("studentID")); });
    reads(t, "fineBalance", [](const Call& c) { return c.store.fineBalance(c.args.required<int64_t>("studentID")); });
    reads(t, "fineForLoan", [](const Call& c) { return c.store.fineForLoan(c.args.required<int64_t>("loanID")); });
}

}  // namespace

void registerCirculationCalls(LibraryAPI::Table& t) {
    loanRows(t);
    reservationRows(t);
    fineRows(t);
}

}  // namespace vevuvez::api
