#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/Circulation.hpp"

namespace vevuvez::api {

namespace {

// Waiving needs an administrator while staff logins are on; checked before the other arguments.
void checkWaiver(const Call& c, FineState state) {
    if (state != FineState::waived || !c.store.loginsEnabled()) return;
    if (!c.staff || !c.staff->isAdministrator()) throw APIPermission();
}

}  // namespace

void serveCirculationCalls(LibraryAPI::Table& t) {
    serve(t, calls::checkOut,
          [](const Call& c, int64_t bookID, int64_t studentID, bool overrideLimit, bool overrideReservation,
             bool overrideFines, bool overrideLevel, std::optional<Date> at) {
              return c.store.checkOut(bookID, studentID,
                                      {.overrideLimit = overrideLimit,
                                       .overrideReservation = overrideReservation,
                                       .overrideFines = overrideFines,
                                       .overrideLevel = overrideLevel},
                                      settledTime(at, now()));
          });
    // The store raises a moment before the loan's own to the loan's.
    serve(t, calls::checkIn, [](const Call& c, int64_t bookID, std::optional<Date> at, bool chargeFines) {
        return c.store.checkIn(bookID, chargeFines, settledTime(at, now()));
    });
    serve(t, calls::replayOffline,
          [](const Call& c, const std::vector<OfflineAction>& actions, std::optional<Date> callerNow) {
              // The caller's clock is only checked: each action is held to the server's own.
              const Date serverNow = now();
              settledTime(callerNow, serverNow, "now");
              return c.store.replayOffline(actions, c.staff, serverNow);
          });
    // Written as its rows are read: the copy holds every pupil and copy of the library.
    serve(t, calls::offlineCopy, [](const Call& c) {
        if (c.store.isRemote()) return AnyEncodable(c.store.offlineCopy(now()));
        return AnyEncodable(WrittenResult{c.store.offlineCopyText(now())});
    });
    checkFirst(t, calls::settleFine, [](const Call& c) { checkWaiver(c, argument<1>(c, calls::settleFine)); });
    checkFirst(t, calls::settleAllFines, [](const Call& c) { checkWaiver(c, argument<1>(c, calls::settleAllFines)); });
}

}  // namespace vevuvez::api
