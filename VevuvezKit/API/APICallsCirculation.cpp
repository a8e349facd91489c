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
        return c.store.checkOut(bookID, studentID,
                                {.overrideLimit = overrideLimit,
                                 .overrideReservation = overrideReservation,
                                 .overrideFines = overrideFines,
                                 .overrideLevel = overrideLevel},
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

// Waiving needs an administrator while staff logins are on; checked before the other arguments.
void checkWaiver(const Call& c, FineState state) {
    if (state != FineState::waived || !c.store.loginsEnabled()) return;
    if (!c.staff || !c.staff->isAdministrator()) throw APIPermission();
}

void fineRows(LibraryAPI::Table& t) {
    reads(t, "outstandingFines",
          [](const Call& c) { return c.store.outstandingFines(c.args.optional<int64_t>("studentID")); });
    reads(t, "fineBalance", [](const Call& c) { return c.store.fineBalance(c.args.required<int64_t>("studentID")); });
    reads(t, "fineForLoan", [](const Call& c) { return c.store.fineForLoan(c.args.required<int64_t>("loanID")); });
    reads(t, "settledFines", [](const Call& c) { return c.store.settledFines(c.args.optional<int64_t>("limit", 30)); });
    changes(t, "settleFine", [](const Call& c) {
        auto state = c.args.required<FineState>("state");
        checkWaiver(c, state);
        auto id = c.args.required<int64_t>("id");
        c.store.settleFine(id, state, now());
    });
    changes(t, "settleAllFines", [](const Call& c) {
        auto state = c.args.required<FineState>("state");
        checkWaiver(c, state);
        auto studentID = c.args.required<int64_t>("studentID");
        return c.store.settleAllFines(studentID, state, now());
    });
}

void manyBookRows(LibraryAPI::Table& t) {
    changes(t, "checkOutMany", [](const Call& c) {
        auto codes = c.args.required<std::vector<std::string>>("codes");
        auto studentID = c.args.required<int64_t>("studentID");
        auto overrideReservations = c.args.optional<bool>("overrideReservations", false);
        return c.store.checkOutMany(codes, studentID, overrideReservations, now());
    });
    changes(t, "checkInMany", [](const Call& c) {
        return c.store.checkInMany(c.args.required<std::vector<std::string>>("codes"), now());
    });
}

void requestRows(LibraryAPI::Table& t) {
    changes(t, "requestBook", [](const Call& c) {
        auto studentID = c.args.optional<int64_t>("studentID");
        auto title = c.args.required<std::string>("title");
        auto authors = c.args.optional<std::string>("authors", "");
        auto isbn = c.args.optional<std::string>("isbn", "");
        auto note = c.args.optional<std::string>("note", "");
        return c.store.requestBook(studentID, title, authors, isbn, note, now());
    });
    reads(t, "bookRequests", [](const Call& c) { return c.store.bookRequests(c.args.optional<RequestState>("state")); });
    reads(t, "studentBookRequests",
          [](const Call& c) { return c.store.studentBookRequests(c.args.required<int64_t>("studentID")); });
    changes(t, "setRequestState", [](const Call& c) {
        auto id = c.args.required<int64_t>("id");
        auto state = c.args.required<RequestState>("state");
        c.store.setRequestState(id, state, now());
    });
    changes(t, "deleteBookRequest", [](const Call& c) { c.store.deleteBookRequest(c.args.required<int64_t>("id")); });
}

}  // namespace

void registerCirculationCalls(LibraryAPI::Table& t) {
    loanRows(t);
    reservationRows(t);
    fineRows(t);
    manyBookRows(t);
    requestRows(t);
}

}  // namespace vevuvez::api
