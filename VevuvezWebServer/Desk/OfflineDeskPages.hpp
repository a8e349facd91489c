#pragma once

// The browser's offline desk: the snapshot of the library it lends against while the server
// can't be reached, a form token, and the sync that applies its queue when it is back. Times in
// these records are seconds since 1970 with a fraction.
//
// The snapshot (GET /desk/offline/data), keys as the browser reads them:
//   {"made": 1767225600.5, "limit": 3,
//    "students": [{"i": admission number, "n": full name, "f": form, else year group,
//                  "l": has left, "o": books out}],
//    "books": [{"c": barcode, "s": ISBN or "", "t": title, "o": borrower's admission number or ""}]}
// The sync (POST /desk/offline/sync, url-encoded "_csrf" and "ops"):
//   ops:     [{"op": "out" | "in", "student": "…", "book": "…", "at": 1767225600.5,
//              "force": false (optional), "id": "…" (optional: "" is none; at most 64 bytes, no
//              control characters, else the action is refused)}]
//   answer:  [{"ok": true, "message": "…"}], one per action applied or refused, in order; an
//            item that can't be read is refused alone. A full disk or a busy library refuses
//            none: the answer is {"error": "…"} with 507, or 503 and Retry-After, and nothing
//            of the batch is applied.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Circulation/OfflineDesk.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"

namespace vevuvez::web {

// The browser's snapshot holds what the desktop's copy holds, under the browser's keys.
using OfflineData = OfflineDesk::Snapshot;

struct OfflineOp {
    std::string op;  // "out" or "in"
    std::string student;
    std::string book;
    Date at;
    bool force = false;
    std::optional<std::string> id;
    bool readable = true;  // false: an item of the list that can't be read, refused alone
};

struct OfflineResult {
    bool ok = false;
    std::string message;
    friend bool operator==(const OfflineResult&, const OfflineResult&) = default;
};

// The library's OfflineData as the JSON text the page reads, written as the rows are stepped.
std::string makeOfflineData(LibraryStore& store, Date now = Date::now());

inline constexpr size_t offlineBatchLimit = 500;

// One per item of an array, unreadable items marked; an empty list for anything but an array.
std::vector<OfflineOp> decodeOfflineOps(std::string_view text);
// The first offlineBatchLimit actions in one write transaction, each in a savepoint of its own so
// that a refused action takes back only itself. Each is known by its offlineActionKey (its id,
// else its own time, kind, copy and pupil), kept in the library: one the library already applied
// is answered as then and not applied again. Throws only a busy library's or a full disk's
// failure, for which nothing is applied.
std::vector<OfflineResult> applyOfflineOps(const std::vector<OfflineOp>& ops, LibraryStore& store, const Req& req,
                                           Date now = Date::now());
// 200, JSON, never stored by the browser.
http::Response offlineJSONResponse(const Json& value);
http::Response offlineJSONResponse(std::string written);

// "(function(){", the translated text table as "var T=…;" with every "/" written "\/" (so no
// text ends the script element), then the fixed script, which closes and calls the function.
std::string offlineDeskScript();
// The page in the staff frame. Called inside withStore.
std::string offlineDeskPage(const Req& req, LibraryStore& store);

void registerOfflineDeskRoutes(AppState& app, http::Router& router);

}  // namespace vevuvez::web
