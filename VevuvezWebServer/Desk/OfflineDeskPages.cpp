#include "VevuvezWebServer/Desk/OfflineDeskPages.hpp"

#include "OstrinLocalisation/PluralRules.hpp"
#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Database/SQLiteFailures.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezKit/Store/WebOfflineCopy.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"

namespace vevuvez::web {

std::vector<OfflineOp> decodeOfflineOps(std::string_view text) {
    std::vector<OfflineOp> ops;
    Json list = Json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return {};
    for (const auto& item : list) {
        // An item that can't be read is refused alone; the others of the batch go on.
        OfflineOp& read = ops.emplace_back(OfflineOp{.readable = false});
        if (!item.is_object()) continue;
        auto text = [&](const char* key) -> const std::string* {
            auto it = item.find(key);
            return it != item.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
        };
        auto op = text("op"), student = text("student"), book = text("book");
        auto at = item.find("at");
        if (!op || !student || !book || at == item.end() || !at->is_number()) continue;
        auto force = item.find("force");
        const bool forceRead = force == item.end() || force->is_null() || force->is_boolean();
        auto id = item.find("id");
        const bool hasID = id != item.end() && !id->is_null();
        // An id too long or holding control characters is refused by its key (offlineActionKey).
        if (!forceRead || (hasID && !id->is_string())) continue;
        read = {*op, *student, *book, Date(at->get<double>())};
        if (force != item.end() && force->is_boolean()) read.force = force->get<bool>();
        if (hasID) read.id = id->get<std::string>();
    }
    return ops;
}

namespace {

// Throws what refuses the action; the caller's savepoint takes its steps back.
OfflineResult applyOne(const OfflineOp& op, LibraryStore& store, const Req& req, Date now) {
    if (!op.readable) return {false, tr("The request couldn't be read.")};
    if (op.op == "out") {
        auto key = offlineActionKey(OfflineAction::Kind::lend, op.id, op.student, op.book, op.at);
        auto lent = replayLend(store, op.student, op.book, op.at, op.force, now, key);
        const std::string name = lent.student.fullName();
        if (lent.undone) return {true, tr("This action was applied before and undone since, so nothing was changed.")};
        if (!lent.alreadyApplied)
            store.logActivity("Lent a book (offline)", arrowed(lent.book.title, "\u2192", name), req.staff);
        return {true, tr("%@ out to %@, due %@.", {lent.book.title, name, AppFormat::dateText(lent.loan.dueAt)})};
    }
    if (op.op == "in") {
        auto key = offlineActionKey(OfflineAction::Kind::giveBack, op.id, op.student, op.book, op.at);
        auto [returned, alreadyApplied, undone] = replayReturn(store, op.book, op.at, now, key);
        if (undone) return {true, tr("This action was applied before and undone since, so nothing was changed.")};
        if (!alreadyApplied)
            store.logActivity("Returned a book (offline)", arrowed(returned.bookTitle, "\u2190", returned.studentName),
                              req.staff);
        return {true, tr("%@ returned from %@.", {returned.bookTitle, returned.studentName})};
    }
    return {false, tr("Something went wrong. Please ask a librarian.")};
}

// A full disk or a busy library refuses no action: the whole batch waits and is sent again.
bool isStorageFailure(const std::exception& e) {
    auto* sqlite = dynamic_cast<const SQLiteError*>(&e);
    return (sqlite && isBusy(*sqlite)) || isDiskFull(e);
}

}  // namespace

std::vector<OfflineResult> applyOfflineOps(const std::vector<OfflineOp>& ops, LibraryStore& store, const Req& req,
                                           Date now) {
    std::vector<OfflineResult> results;
    auto applyAll = [&] {
        forgetOldOfflineActions(store, now);
        for (size_t i = 0; i < ops.size() && i < offlineBatchLimit; ++i) {
            const OfflineOp& op = ops[i];
            OfflineResult result;
            try {
                store.changeAsOne([&] { result = applyOne(op, store, req, now); });
            } catch (const Error& e) {
                if (isStorageFailure(e)) throw;
                result = {false, e.description()};
            } catch (const std::exception& e) {
                if (isStorageFailure(e)) throw;
                result = {false, e.what()};
            }
            results.push_back(std::move(result));
        }
    };
    // One write transaction for the batch, each action a savepoint of its own; what each applied
    // action is known by is kept in it, so a batch sent again is answered as applied.
    try {
        store.changeAsOne(applyAll);
    } catch (const std::exception& e) {
        if (isStorageFailure(e)) throw;
        // The commit failed: nothing of the batch is in the library, so every action is refused
        // and the browser sends it again.
        const std::string why = e.what();
        for (auto& r : results) r = {false, why};
    }
    return results;
}

http::Response offlineJSONResponse(const Json& value) {
    return offlineJSONResponse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

http::Response offlineJSONResponse(std::string written) {
    http::Response res(200, std::move(written), "application/json; charset=utf-8");
    res.headers.add("Cache-Control", "no-store");
    return res;
}

namespace {

// The script's texts by key, in English.
const std::pair<const char*, const char*> scriptTexts[] = {
    {"ready", "Ready. This computer holds a copy of the library (students: %@, books: %@), made %@."},
    {"none", "This computer doesn't have a copy of the library yet. Press Make a Copy while you are online."},
    {"copying", "Copying the library…"},
    {"copyFailed", "The copy couldn't be made. Check you are signed in and online."},
    {"noStudent", "No student matches that ID."},
    {"left", "%@ has left the school."},
    {"noBook", "No book matches that barcode."},
    {"onLoan", "%@ is already out."},
    {"notOut", "%@ is not recorded as out."},
    {"limit", "%@ already has %@ out."},
    {"lendAnyway", "Lend Anyway"},
    {"outOk", "%@ out to %@. It will be sent when you are back online."},
    {"inOk", "%@ returned. It will be sent when you are back online."},
    {"waiting", "%@ waiting to send"},
    {"online", "Online"},
    {"offline", "Offline"},
    {"sent", "Sent: %@"},
    {"signIn", "Sign in again to send what is waiting."},
    {"signInLink", "Sign In"},
    {"cleared", "The copy has been removed from this computer."},
    {"dismiss", "Dismiss"},
    {"out", "Lent"},
    {"in", "Returned"},
};

std::string text(std::string_view english) { return htmlEscape(tr(english)); }

// A count's texts by the language's plural category ("one", "few"…), "%@" for the count, for the
// script to choose with the browser's own plural rules: each is the server's form for a count of
// its category.
Json countForms(std::string_view one, std::string_view other) {
    Json forms = {{"other", tr(other)}};
    std::vector<int64_t> counts{1000000, 0, 1};
    for (int64_t n = 200; n >= 2; --n) counts.push_back(n);
    // The smallest count of a category above 1 names it best ("21 книга", not "1 книга").
    for (int64_t n : counts) {
        std::string form = VevuvezLocalisation::plural(n, one, other), digits = std::to_string(n);
        if (size_t at = form.find(digits); at != std::string::npos) form.replace(at, digits.size(), "%@");
        forms[std::string(ostrin::pluralCategoryName(ostrin::pluralCategory(ostrin::Translator::language(), n)))] =
            form;
    }
    return forms;
}

}  // namespace

std::string offlineDeskScript() {
    std::string table = "{}";
    try {
        Json texts = Json::object();
        for (const auto& [key, english] : scriptTexts) texts[key] = tr(english);
        texts["books"] = countForms("%@ book", "%@ books");
        table = texts.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
    }
    // "/" stands only inside the JSON's strings, where "\/" reads the same.
    std::string escaped;
    for (char c : table) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    return "(function(){\nvar T=" + escaped + ";\n" + webResourceText("Resources/Scripts/offline-desk.js");
}

std::string offlineDeskPage(const Req& req, LibraryStore& store) {
    std::string body =
        // The frame's heading names the page; the card holds the state of the connection.
        "<div class=\"card\"><div class=\"row\" style=\"justify-content:flex-end\"><div><span id=\"net\" "
        "class=\"pill good\">" +
        text("Online") + "</span> <a class=\"button plain small\" href=\"/\">" + text("Back to the Desk") +
        "</a></div></div><p id=\"state\" class=\"muted\"></p><div class=\"row\"><button id=\"copy\" "
        "class=\"plain\">" +
        text("Make a Copy") + "</button><button id=\"clear\" class=\"plain\">" + text("Remove the Copy") +
        "</button></div><p class=\"muted\">" +
        text(
            "Keeps names and ID numbers on this computer so books can be lent and returned without a connection. "
            "Only do this on a computer that staff use, and remove the copy afterwards if it is shared.") +
        "</p></div>";
    body += "<div class=\"card\"><div class=\"tabs\"><a id=\"tab-out\" class=\"on\" href=\"#\">" + text("Check Out") +
            "</a><a id=\"tab-in\" href=\"#\">" + text("Check In") +
            "</a></div><div id=\"studentRow\"><label for=\"student\">" + text("Student") +
            "</label><input id=\"student\" type=\"text\" autocomplete=\"off\" placeholder=\"" + text("Student ID") +
            "\"></div><p id=\"who\" class=\"muted\"></p><label for=\"book\">" + text("Book") +
            "</label><input id=\"book\" type=\"text\" autocomplete=\"off\" placeholder=\"" +
            text("Book barcode or ISBN") +
            "\"><p id=\"msg\" class=\"flash\" hidden role=\"status\"></p><p id=\"force\" hidden><button "
            "class=\"plain\" id=\"forceBtn\"></button></p></div>";
    body +=
        "<div class=\"card\"><h2 id=\"qhead\" style=\"margin-top:0\"></h2><table id=\"queue\"></table><div "
        "class=\"row\"><button id=\"sendNow\" class=\"plain\">" +
        text("Send Now") + "</button></div></div>";
    // Inline, so that the page the worker keeps works alone once the server is gone.
    body += inlineScript(req.scriptNonce, offlineDeskScript());
    return staffPage(tr("Offline Desk"), "/", body, store, req);
}

std::string makeOfflineData(LibraryStore& store, Date now) { return webOfflineCopyText(store, now); }

void registerOfflineDeskRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/desk/offline", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) { return offlineDeskPage(req, store); }));
               }));
    // The three reads of the snapshot see one state of the library, beside the desks' lending;
    // written as their rows are stepped, as the API's copy is.
    router.add(
        "GET", "/desk/offline/data", pageRoute(app, "GET", 0, true, false, [&app](Req&) {
            return offlineJSONResponse(app.withReadStore([](LibraryStore& store) { return makeOfflineData(store); }));
        }));
    router.add("GET", "/desk/offline/token", pageRoute(app, "GET", 0, true, false, [](Req& req) {
                   return offlineJSONResponse(Json{{"csrf", req.csrf}});
               }));
    router.add("POST", "/desk/offline/sync", pageRoute(app, "POST", 0, true, false, [&app](Req& req) {
                   auto field = req.form.find("ops");
                   auto ops = decodeOfflineOps(field == req.form.end() ? "[]" : field->second);
                   std::vector<OfflineResult> results;
                   try {
                       results = app.withStore([&](LibraryStore& store) { return applyOfflineOps(ops, store, req); });
                   } catch (const std::exception& e) {
                       // Told in the library's words, in JSON, so the page keeps the batch waiting.
                       auto why = storageRefusal(e);
                       if (!why) throw;
                       auto* sqlite = dynamic_cast<const SQLiteError*>(&e);
                       const bool busy = sqlite && isBusy(*sqlite);
                       http::Response res = offlineJSONResponse(Json{{"error", *why}});
                       res.status = busy ? LibraryAPI::busyStatus : LibraryAPI::diskFullStatus;
                       if (busy) res.headers.set("Retry-After", std::to_string(busyRetrySeconds));
                       return res;
                   }
                   Json answer = Json::array();
                   for (const auto& r : results) answer.push_back({{"ok", r.ok}, {"message", r.message}});
                   return offlineJSONResponse(answer);
               }));
    // Outside the wrapper: the worker must load with no session.
    http::Route worker;
    worker.handler = [](const http::Request&) {
        return assetResponse(webResourceText("Resources/Scripts/offline-sw.js"), "text/javascript; charset=utf-8",
                             "no-cache");
    };
    worker.answersInline = true;
    router.add("GET", "/offline-sw.js", std::move(worker));
}

}  // namespace vevuvez::web
