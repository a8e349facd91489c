/*
 * Draws the Student Home settings page and answers the forms on it. The GET route reads news,
 * automatic lists and reading lists in one hold of the store and joins their cards into the page.
 * A POST handler takes its fields from the request, changes the library inside withStore and
 * redirects, so that the browser fetches a page drawn from what is now stored. The exception is a
 * news item whose value is refused: its page is answered directly, with the typed text still in
 * the form. Editing a list or adding to it looks the list up again in the same hold, since it may
 * be gone since the page was drawn.
 */
#include "VevuvezWebServer/Settings/HomePages.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Reading/HomeFeed.hpp"
#include "VevuvezKit/Reading/ReadingList.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

const std::string homePath = "/settings/home";
// Kept untranslated and passed through tr where it is drawn, so that it follows the language in
// use at that moment.
constexpr const char* audiencePlaceholder = "Everyone, or e.g. Year 5, 7R";

// The ":id" part of the route: a list, a news item or, for addFromBookPage, a book. None when it
// is absent or not a whole number, which the handlers answer with a redirect and no change.
std::optional<int64_t> pathID(const Req& req) {
    auto found = req.params.find("id");
    if (found == req.params.end()) return std::nullopt;
    return text::wholeNumber(found->second);
}

// For list 7 this gives "/settings/home/lists/7", and with the action "add"
// "/settings/home/lists/7/add". The results must match the patterns in registerHomePageRoutes.
std::string listPath(int64_t id, std::string_view action = "") {
    return "/settings/home/lists/" + std::to_string(id) + (action.empty() ? "" : "/" + std::string(action));
}

// As labelledInput, with an id of its own for each list's form so that labels find their field.
std::string listField(std::string_view name, std::string_view idSuffix, std::string_view label, std::string_view value,
                      std::string_view extra = "") {
    // The page repeats the same fields for each list, and an id must be unique in a page:
    // "f-name-7" belongs to list 7, "f-name-new" to the form for a new one. The posted field is
    // still called "name" in both.
    std::string id = "f-" + std::string(name) + "-" + std::string(idSuffix);
    std::string html = "<label for=\"" + id + "\">" + htmlEscape(label) + "</label><input id=\"" + id +
                       "\" type=\"text\" name=\"" + std::string(name) + "\" value=\"" + htmlEscape(value) + "\"";
    if (!extra.empty()) html += " " + std::string(extra);
    return html + " >";
}

// The form for a new item is empty, or holds what was posted when its save was refused.
std::string newsCard(const std::vector<NewsItem>& items, const Req& req, Date now, bool asTyped) {
    std::string inner;
    if (items.empty()) {
        inner = helpText(tr("No news yet."));
    } else {
        inner = "<table>";
        for (const auto& item : items) {
            std::string dates = AppFormat::dateText(item.postedAt);
            if (item.expiresAt) dates += " · " + tr("Until %@", {AppFormat::dateText(*item.expiresAt)});
            inner += "<tr><td><strong>" + htmlEscape(item.title) + "</strong>";
            // An item counts as expired from the very instant of its expiry. It stays in this
            // table with a mark, so that staff can still see and delete it.
            if (item.expiresAt && *item.expiresAt <= now)
                inner += " <span class=\"pill warn\">" + htmlEscape(tr("Expired")) + "</span>";
            inner += "<div class=\"muted\">" + htmlEscape(dates) + "</div>";
            if (!item.body.empty()) inner += "<div>" + htmlEscape(item.body) + "</div>";
            // Each row has a form of its own, as deleting is a POST that carries the form token; a
            // plain link would send a GET.
            inner += "</td><td style=\"text-align:right\"><form method=\"post\" action=\"/settings/home/news/" +
                     std::to_string(item.id) + "/delete\">" + csrfInput(req) + "<button class=\"plain small\">" +
                     htmlEscape(tr("Delete")) + "</button></form></td></tr>";
        }
        inner += "</table>";
    }
    inner +=
        "<form method=\"post\" action=\"/settings/home/news\" style=\"margin-top:12px\">" + csrfInput(req) +
        labelledInput("title", tr("Title"), "text", asTyped ? req.value("title") : "",
                      "required placeholder=\"" + htmlEscape(tr("Author visit on Friday")) + "\"") +
        "<label for=\"f-body\">" + htmlEscape(tr("Details")) +
        "</label><textarea id=\"f-body\" name=\"body\" rows=\"3\">" + htmlEscape(asTyped ? req.value("body") : "") +
        "</textarea>" +
        labelledInput("expires", tr("Stop showing after (optional)"), "date", asTyped ? req.value("expires") : "") +
        "<p><button class=\"plain\">" + htmlEscape(tr("Add News")) + "</button></p></form>" +
        helpText(tr("Shown on the student window's home page until it expires."));
    return settingsCard(tr("Library news"), inner);
}

std::string shelvesCard(const std::vector<AutoListOption>& options, const Req& req) {
    std::string inner = "<form method=\"post\" action=\"/settings/home/auto\">" + csrfInput(req);
    for (const auto& option : options) {
        // saveShelves looks for the same "auto-" prefix followed by the id, so the two must change
        // together.
        inner += settingsCheckbox("auto-" + option.id, option.title + " (" + std::to_string(option.count) + ")",
                                  option.enabled) +
                 "<p class=\"muted\" style=\"margin:0 0 6px 24px\">" + htmlEscape(option.details) + "</p>";
    }
    if (options.empty()) inner += helpText(tr("Not enough books yet to make automatic lists."));
    inner += "<p><button class=\"plain\">" + htmlEscape(tr("Save")) + "</button></p></form>" +
             helpText(tr("Each ticked list becomes a row on the home page, made from what is in the library."));
    return settingsCard(tr("Automatic lists"), inner);
}

std::string listCard(const ReadingList& list, const Req& req) {
    // The list's id, which keeps the field ids of this card apart from those of the other cards.
    std::string suffix = std::to_string(list.id);
    std::string html =
        "<div class=\"card\"><form method=\"post\" action=\"" + listPath(list.id) + "\" class=\"grid2\">" +
        csrfInput(req) + listField("name", suffix, tr("Name"), list.name, "required") +
        listField("details", suffix, tr("Description"), list.details) +
        listField("audience", suffix, tr("Show to"), list.audience,
                  "placeholder=\"" + htmlEscape(tr(audiencePlaceholder)) + "\"") +
        "<p class=\"muted\" style=\"grid-column:1/-1;margin:0\">" +
        htmlEscape(tr("Only students in these years or classes see the list on their home page (separate several "
                      "with commas). They appear once the student has scanned their card. Leave empty to show it "
                      "to everyone.")) +
        "</p><p><button class=\"plain small\">" + htmlEscape(tr("Save")) + "</button></p></form>";
    if (list.entries.empty()) {
        html += helpText(tr("No books yet."));
    } else {
        html += "<table>";
        for (const auto& entry : list.entries) {
            // A row's form names its book by the entry's key, not by its position, so the right
            // book goes even if the list has changed since the page was drawn.
            html += "<tr><td><strong>" + htmlEscape(entry.title) + "</strong> <span class=\"muted\">" +
                    htmlEscape(entry.authors) +
                    "</span></td><td style=\"text-align:right\"><form method=\"post\" "
                    "action=\"" +
                    listPath(list.id, "remove") + "\">" + csrfInput(req) + hiddenInput("key", entry.key) +
                    "<button class=\"plain small\">" + htmlEscape(tr("Remove")) + "</button></form></td></tr>";
        }
        html += "</table>";
    }
    // Adding and deleting are forms beside the first one, not within it, because HTML doesn't
    // allow a form inside a form. Each therefore carries its own token.
    html += "<form method=\"post\" action=\"" + listPath(list.id, "add") +
            "\" class=\"row\" style=\"margin-top:10px\">" + csrfInput(req) +
            "<input type=\"text\" name=\"book\" placeholder=\"" +
            htmlEscape(tr("Title, ISBN or barcode of a book to add")) +
            "\" style=\"flex:1;min-width:220px\" required><button class=\"plain\">" + htmlEscape(tr("Add Book")) +
            "</button></form><form method=\"post\" action=\"" + listPath(list.id, "delete") +
            "\" style=\"margin-top:8px\"" + confirmBeforeSending(tr("Delete this list?")) + ">" + csrfInput(req) +
            "<button class=\"danger small\">" + htmlEscape(tr("Delete List")) + "</button></form></div>";
    return html;
}

std::string newListCard(const Req& req) {
    return "<div class=\"card\"><h3 style=\"margin-top:0\">" + htmlEscape(tr("New reading list")) +
           "</h3><form method=\"post\" action=\"/settings/home/lists\" class=\"grid2\">" + csrfInput(req) +
           listField("name", "new", tr("Name"), "",
                     "required placeholder=\"" + htmlEscape(tr("Books to make you laugh")) + "\"") +
           listField("details", "new", tr("Description"), "") +
           listField("audience", "new", tr("Show to"), "",
                     "placeholder=\"" + htmlEscape(tr(audiencePlaceholder)) + "\"") +
           "<p><button class=\"plain\">" + htmlEscape(tr("Add List")) + "</button></p></form></div>";
}

// Runs a read and turns an exception derived from std::exception into an empty result of the same
// type: an empty vector for the page's sections, an empty optional for a single list option. One
// unreadable section then doesn't cost the whole page.
template <class Read>
auto orNone(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return {};
    }
}

http::Response redirectHome() { return redirectResponse(homePath); }

http::Response addNews(Req& req) {
    // The item is complete before the store is held. An expiry field that is empty or holds no
    // real day gives no expiry, and the item is saved without one.
    NewsItem item{.title = req.value("title"),
                  .body = req.value("body"),
                  .postedAt = Date::now(),
                  .expiresAt = newsExpiry(req.value("expires"))};
    // On a refusal refusedAsTyped sets the flash first and then draws the page within the same
    // hold, so the page is built with the message already in the request. The flash "Saved." is
    // reached only when the store took the item.
    if (auto refused = refusedAsTyped(
            req, [&](LibraryStore& store) { store.saveNews(item); },
            [&](LibraryStore& store) { return std::optional(homeSettingsPage(store, req, Date::now(), true)); }))
        return *refused;
    req.flash(tr("Saved."));
    return redirectHome();
}

http::Response deleteNews(Req& req) {
    if (auto id = pathID(req)) req.app.withStore([&](LibraryStore& store) { store.deleteNews(*id); });
    return redirectHome();
}

http::Response saveShelves(Req& req) {
    // administratorGate would send a librarian to "/"; here they go back to the page, whose news
    // and lists they may still change.
    if (req.staff && !req.staff->isAdministrator()) return redirectHome();
    req.app.withStore([&](LibraryStore& store) {
        // A list already on stays offered, so it is kept without counting; a list not on yet is
        // counted alone, as the page the browser is sent back to counts them all.
        const std::string on = "," + store.settings().autoReadingLists + ",";
        std::string keys;
        // The loop walks the known candidates, not the posted fields. The saved ids so keep the
        // candidates' order, and a posted name that matches no candidate is ignored.
        for (const auto& id : AutoListOption::candidates()) {
            if (!AutoListOption::labels(id) || !postedCheckbox(req, "auto-" + id)) continue;
            // For a list not on yet, a count that fails is treated like a list that isn't offered:
            // it is left out, and the other ticked lists are still saved.
            if (on.find("," + id + ",") == std::string::npos &&
                !orNone([&] { return store.autoListOption(id); }).has_value())
                continue;
            // A comma goes before each id but the first, so ticking nothing stores an empty text,
            // which turns the automatic lists off.
            keys += (keys.empty() ? "" : ",") + id;
        }
        // The settings are read in the hold that writes them and one field is replaced, so the
        // other settings keep their stored values.
        LibrarySettings settings = store.settings();
        settings.autoReadingLists = keys;
        store.saveSettings(settings);
    });
    req.flash(tr("Saved."));
    return redirectHome();
}

http::Response addList(Req& req) {
    // The fields not named here, among them the id and the entries, keep their defaults, so the
    // list starts without books.
    ReadingList list{.name = req.value("name"), .details = req.value("details"), .audience = req.value("audience")};
    req.app.withStore([&](LibraryStore& store) { store.saveReadingList(list); });
    req.flash(tr("Saved."));
    return redirectHome();
}

// The list as stored now, changed and written back in the same hold, so that a title another
// request added meanwhile stays.
template <class Change>
bool changeList(Req& req, int64_t id, Change&& change) {
    return req.app.withStore([&](LibraryStore& store) {
        // `list` is a copy, so `change` touches nothing stored until saveReadingList writes it. If
        // `change` or the save throws, the flash that follows in the caller is skipped too.
        for (auto list : store.readingLists()) {
            if (list.id != id) continue;
            change(list);
            store.saveReadingList(list);
            return true;
        }
        // No list has this id, for instance because it was deleted after the page was drawn.
        // Nothing is written, so an old form can't bring the list back.
        return false;
    });
}

// The answer holds only as long as the store is held, so callers ask and add inside the same
// withStore.
bool listExists(LibraryStore& store, int64_t id) {
    for (const auto& list : store.readingLists())
        if (list.id == id) return true;
    return false;
}

http::Response saveList(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectHome();
    // Only the three texts are replaced; the entries read from the store are written back with
    // them, so renaming a list keeps its books.
    bool saved = changeList(req, *id, [&](ReadingList& list) {
        list.name = req.value("name");
        list.details = req.value("details");
        list.audience = req.value("audience");
    });
    if (saved) req.flash(tr("Saved."));
    return redirectHome();
}

http::Response addBook(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectHome();
    std::string typed = req.value("book");
    // Declared outside the hold because the messages below need to tell a book that wasn't found
    // from a list that is gone.
    std::optional<Book> book;
    bool added = req.app.withStore([&](LibraryStore& store) {
        // An ISBN or barcode is tried first, as it names one book. Only when that finds nothing is
        // the text searched for, and the first hit is taken without asking, so a vague title can
        // add another book than the one meant.
        book = store.bookScanned(typed, LibraryStore::ScanPreference::any);
        if (!book) {
            auto found = store.searchBooks(typed, 1);
            if (!found.empty()) book = found.front();
        }
        // A list deleted meanwhile gains nothing.
        if (!book || !listExists(store, *id)) return false;
        store.addToReadingList(*id, book->id);
        return true;
    });
    // There are three outcomes: no book gives the error, a book added gives its title, and a book
    // found for a list that no longer exists gives no message, since neither would be true.
    if (!book)
        req.flash(LibraryError::bookNotFound().description(), true);
    else if (added)
        req.flash(tr("Added “%@”.", {book->title}));
    return redirectHome();
}

http::Response removeBook(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectHome();
    std::string key = req.value("key");
    // Every entry with this key goes. With no match the list is written back as it was, so sending
    // the same form twice does no harm.
    changeList(req, *id, [&](ReadingList& list) {
        std::erase_if(list.entries, [&](const ReadingList::Entry& entry) { return entry.key == key; });
    });
    return redirectHome();
}

http::Response deleteList(Req& req) {
    if (auto id = pathID(req)) req.app.withStore([&](LibraryStore& store) { store.deleteReadingList(*id); });
    return redirectHome();
}

// Here the ":id" of the route is the book, and the list comes from the posted field "list".
// Without a usable list number nothing changes, and the browser still returns to the book's page.
http::Response addFromBookPage(Req& req) {
    auto book = pathID(req);
    if (!book) return redirectResponse("/books");
    if (auto list = text::wholeNumber(req.value("list"))) {
        bool added = req.app.withStore([&](LibraryStore& store) {
            if (!listExists(store, *list)) return false;
            store.addToReadingList(*list, *book);
            return true;
        });
        if (added) req.flash(tr("Added to the reading list."));
    }
    return redirectResponse("/books/" + std::to_string(*book));
}

}  // namespace

// Splits at the dashes: "2025-03-14" gives 2025, 3 and 14, with `start` moving from 0 to 5 and
// then to 8. After a dash at the very end `start` equals the length, which substr still allows,
// and the empty last part is refused as no number.
std::optional<Date> newsExpiry(std::string_view day) {
    std::vector<int64_t> parts;
    size_t start = 0;
    while (true) {
        size_t dash = day.find('-', start);
        auto part = text::wholeNumber(
            day.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (!part) return std::nullopt;
        parts.push_back(*part);
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    // The loop takes as many parts as there are, so "2025-03" arrives here with two and is
    // refused. The count must be checked before the three are indexed below.
    if (parts.size() != 3) return std::nullopt;
    // Three numbers needn't make a day: 2025, 2 and 30 give none.
    auto number = Calendar::dayNumber(parts[0], parts[1], parts[2]);
    if (!number) return std::nullopt;
    return Calendar::current().startOfDay(*number).adding(86'400);
}

// The three reads are wrapped separately, so when one fails its section is drawn as empty and the
// others still show their contents.
std::string homeSettingsPage(LibraryStore& store, const Req& req, Date now, bool newsAsTyped) {
    auto items = orNone([&] { return store.news(true, now); });
    auto options = orNone([&] { return store.autoListOptions(); });
    auto lists = orNone([&] { return store.readingLists(); });
    std::string body = newsCard(items, req, now, newsAsTyped) + shelvesCard(options, req) + "<h2>" +
                       htmlEscape(tr("Reading lists")) + "</h2>";
    for (const auto& list : lists) body += listCard(list, req);
    body += newListCard(req);
    return staffPage(tr("section|Student Home"), homePath, body, store, req);
}

void registerHomePageRoutes(AppState& app, http::Router& router) {
    // `handle` is a plain function pointer, so a lambda given to `route` can't capture anything;
    // handlers reach the store through req.app instead.
    auto route = [&app](const char* method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, handle);
    };
    router.add(
        "GET", homePath, route("GET", [](Req& req) {
            return htmlResponse(req.app.withStore([&](LibraryStore& store) { return homeSettingsPage(store, req); }));
        }));
    router.add("POST", "/settings/home/news", route("POST", addNews));
    router.add("POST", "/settings/home/news/:id/delete", route("POST", deleteNews));
    router.add("POST", "/settings/home/auto", route("POST", saveShelves));
    router.add("POST", "/settings/home/lists", route("POST", addList));
    router.add("POST", "/settings/home/lists/:id", route("POST", saveList));
    router.add("POST", "/settings/home/lists/:id/add", route("POST", addBook));
    router.add("POST", "/settings/home/lists/:id/remove", route("POST", removeBook));
    router.add("POST", "/settings/home/lists/:id/delete", route("POST", deleteList));
    router.add("POST", "/books/:id/list", route("POST", addFromBookPage));
}

}  // namespace vevuvez::web
