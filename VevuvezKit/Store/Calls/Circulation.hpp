/*
 * Describes the calls of the lending desk and declares a compact coding for the offline copy. Most
 * calls go straight to a LibraryStore method through servedBy; checkOut, checkIn, replayOffline
 * and offlineCopy have no such binding here. Offline work is a round trip: offlineCopy hands out
 * the snapshot, and replayOffline later takes the actions back as one batch.
 */
#pragma once

// The circulation calls: loans and returns, reservations, fines, class sets, book requests.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

// The offline copy on the wire, rows as arrays rather than keyed objects: a library's every pupil
// and copy, so the keys would be most of it. {"made", "limit", "students": [[id, name, group, left,
// out]], "books": [[barcode, isbn, title, heldBy]]}.
template <>
struct APICoding<OfflineDesk::Snapshot> {
    // In a row a value is known only by its position, so encode and decode must change together. A
    // book row is barcode, isbn, title, heldBy: with the first two swapped on one side it would
    // still have four values, and an ISBN would be read as a barcode.
    static Json encode(const OfflineDesk::Snapshot& copy);
    static OfflineDesk::Snapshot decode(const Json& json);
};

}  // namespace vevuvez

namespace vevuvez::calls {

// The reply has room for one loan or none, never a list.
inline const auto activeLoan = describe<std::optional<LoanDetail>>("activeLoan", readsLibrary, arg<int64_t>("bookID"))
                                   .servedBy(&LibraryStore::activeLoan);
// The call and the method differ in name: activeLoans is served by currentLoans. The student is
// optional, so the call can be made for no one in particular.
inline const auto activeLoans =
    describe<std::vector<LoanDetail>>("activeLoans", readsLibrary, optionalArg<int64_t>("studentID"))
        .servedBy(&LibraryStore::currentLoans);
// Student and book are separate optional filters, so either, both or neither may be sent; the
// limit is 100 unless given.
inline const auto loanHistory =
    describe<std::vector<LoanDetail>>("loanHistory", readsLibrary, optionalArg<int64_t>("studentID"),
                                      optionalArg<int64_t>("bookID"), arg<int64_t>("limit", 100))
        .servedBy(&LibraryStore::loanHistory);
inline const auto recentReturns =
    describe<std::vector<LoanDetail>>("recentReturns", readsLibrary, arg<int64_t>("limit", 50))
        .servedBy(&LibraryStore::recentReturns);
// Tied to one book and without a limit argument, where loanHistory has both filters optional and a
// limit.
inline const auto history =
    describe<std::vector<LoanDetail>>("history", readsLibrary, arg<int64_t>("bookID")).servedBy(&LibraryStore::history);
// A caller's moment is never later than the server's; their own routines settle it.
inline const auto checkOut =
    describe<Loan>("checkOut", changesLibrary, arg<int64_t>("bookID"), arg<int64_t>("studentID"),
                   arg<bool>("overrideLimit", false), arg<bool>("overrideReservation", false),
                   arg<bool>("overrideFines", false), arg<bool>("overrideLevel", false), optionalArg<Date>("at"));
// Fines are charged unless the caller sends chargeFines as false. The book is named here, not the
// loan.
inline const auto checkIn = describe<LoanDetail>("checkIn", changesLibrary, arg<int64_t>("bookID"),
                                                 optionalArg<Date>("at"), arg<bool>("chargeFines", true));
// Takes the loan's id, unlike checkIn, which takes the book's; both are int64_t, so mixing them up
// would still compile.
inline const auto renew =
    describe<EmptyResult>("renew", changesLibrary, arg<int64_t>("loanID")).servedBy(&LibraryStore::renew);

inline const auto reservations =
    describe<std::vector<ReservationDetail>>("reservations", readsLibrary, optionalArg<int64_t>("bookID"),
                                             optionalArg<int64_t>("studentID"))
        .servedBy(&LibraryStore::reservations);
inline const auto readyReservation =
    describe<std::optional<ReservationDetail>>("readyReservation", readsLibrary, arg<int64_t>("bookID"))
        .servedBy(&LibraryStore::readyReservation);
inline const auto reserve =
    describe<Reservation>("reserve", changesLibrary, arg<int64_t>("bookID"), arg<int64_t>("studentID"))
        .servedBy(&LibraryStore::reserve);
inline const auto cancelReservation = describe<EmptyResult>("cancelReservation", changesLibrary, arg<int64_t>("id"))
                                          .servedBy(&LibraryStore::cancelReservation);
// Declared as a change even though it takes no arguments and answers with a list, so it isn't to
// be used as a plain query.
inline const auto expireReservations = describe<std::vector<ReservationDetail>>("expireReservations", changesLibrary)
                                           .servedBy(&LibraryStore::expireReservations);

inline const auto outstandingFines =
    describe<std::vector<FineDetail>>("outstandingFines", readsLibrary, optionalArg<int64_t>("studentID"))
        .servedBy(&LibraryStore::outstandingFines);
// A whole number rather than a floating-point amount, so adding balances brings no rounding.
inline const auto fineBalance =
    describe<int64_t>("fineBalance", readsLibrary, arg<int64_t>("studentID")).servedBy(&LibraryStore::fineBalance);
inline const auto fineForLoan = describe<std::optional<FineDetail>>("fineForLoan", readsLibrary, arg<int64_t>("loanID"))
                                    .servedBy(&LibraryStore::fineForLoan);
inline const auto settledFines =
    describe<std::vector<FineDetail>>("settledFines", readsLibrary, arg<int64_t>("limit", 30))
        .servedBy(&LibraryStore::settledFines);
// Waiving needs an administrator while staff logins are on: the call table checks "state" first.
inline const auto settleFine =
    describe<EmptyResult>("settleFine", changesLibrary, arg<int64_t>("id"), arg<FineState>("state"))
        .servedBy(&LibraryStore::settleFine);
// One state is sent for the student's fines together; settling some one way and some another takes
// separate settleFine calls.
inline const auto settleAllFines =
    describe<int64_t>("settleAllFines", changesLibrary, arg<int64_t>("studentID"), arg<FineState>("state"))
        .servedBy(&LibraryStore::settleAllFines);

// Books are named by code, not by id, and all go to one student. Of checkOut's four overrides only
// the one for reservations exists here, and its name is plural: overrideReservations, not
// overrideReservation.
inline const auto checkOutMany =
    describe<BulkResult>("checkOutMany", changesLibrary, arg<std::vector<std::string>>("codes"),
                         arg<int64_t>("studentID"), arg<bool>("overrideReservations", false))
        .servedBy(&LibraryStore::checkOutMany);
// Takes neither a moment nor chargeFines; a return that needs either goes through checkIn.
inline const auto checkInMany =
    describe<BulkResult>("checkInMany", changesLibrary, arg<std::vector<std::string>>("codes"))
        .servedBy(&LibraryStore::checkInMany);
// The caller's moment, never later than the server's, dates the batch, and the caller signed in
// is logged: its own routine.
inline const auto replayOffline = describe<std::vector<OfflineActionAnswer>>(
    "replayOffline", changesLibrary, arg<std::vector<OfflineAction>>("actions"), optionalArg<Date>("now"));
// Its result type uses the APICoding specialisation declared above. C++ requires a specialisation
// to be declared before the first use that would instantiate the general template, so that block
// must stay ahead of this line.
inline const auto offlineCopy = describe<OfflineDesk::Snapshot>("offlineCopy", readsLibrary);

// Title is the one argument a caller must send: the other texts have defaults, and a request may
// come without a student.
inline const auto requestBook =
    describe<BookRequestOutcome>("requestBook", changesLibrary, optionalArg<int64_t>("studentID"),
                                 arg<std::string>("title"), arg<std::string>("authors", ""),
                                 arg<std::string>("isbn", ""), arg<std::string>("note", ""))
        .servedBy(&LibraryStore::requestBook);
// Leaving state out asks for no particular state.
inline const auto bookRequests =
    describe<std::vector<BookRequest>>("bookRequests", readsLibrary, optionalArg<RequestState>("state"))
        .servedBy(&LibraryStore::bookRequests);
// Here the student is required, where bookRequests has no student argument at all.
inline const auto studentBookRequests =
    describe<std::vector<BookRequest>>("studentBookRequests", readsLibrary, arg<int64_t>("studentID"))
        .servedBy(&LibraryStore::studentBookRequests);
inline const auto setRequestState =
    describe<EmptyResult>("setRequestState", changesLibrary, arg<int64_t>("id"), arg<RequestState>("state"))
        .servedBy(&LibraryStore::setRequestState);
// Names no permission, unlike deleteBook and deleteStocktake, which need deleteRecords.
inline const auto deleteBookRequest = describe<EmptyResult>("deleteBookRequest", changesLibrary, arg<int64_t>("id"))
                                          .servedBy(&LibraryStore::deleteBookRequest);

// Every call of this area, for the call table.
inline const auto circulation =
    std::tie(activeLoan, activeLoans, loanHistory, recentReturns, history, checkOut, checkIn, renew, reservations,
             readyReservation, reserve, cancelReservation, expireReservations, outstandingFines, fineBalance,
             fineForLoan, settledFines, settleFine, settleAllFines, checkOutMany, checkInMany, replayOffline,
             offlineCopy, requestBook, bookRequests, studentBookRequests, setRequestState, deleteBookRequest);

}  // namespace vevuvez::calls
