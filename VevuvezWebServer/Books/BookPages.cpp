/*
 * Draws the staff's book list and book form, and carries out saving, deleting, adding copies,
 * cover changes and online lookups. Handlers reach the store through withStore and answer with a
 * page or a redirect, telling the outcome in a flash message. One form, bookPage, serves a new
 * book, a looked-up one, a refused save and a stored record; id 0 means not yet stored. A cover
 * found online waits with the app under a key that travels in the form's hidden "cover" field
 * until Save puts the picture into the record.
 */
#include "VevuvezWebServer/Books/BookPages.hpp"

#include <algorithm>
#include <unordered_set>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Catalogue/ISBN.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionalFormats.hpp"
#include "VevuvezWebServer/Books/HistoryCard.hpp"
#include "VevuvezWebServer/Pages/AvailabilityPill.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pages/RatingFaces.hpp"
#include "VevuvezWebServer/Settings/CustomFieldControls.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Both the longest list the page shows and the read limit for the unfiltered catalogue.
// bookListPage relies on the two being equal to notice that there may be more titles.
constexpr size_t shownRows = 200;
constexpr size_t shownLoans = 20;
// The opening tag of the book form; the duplicate question puts its answer right behind it.
constexpr std::string_view bookFormTag = "<form method=\"post\" action=\"/books/save\" class=\"card\">";

// Translates first and escapes afterwards, so arguments such as a student's name are escaped along
// with the sentence. The result is ready for HTML and must not be escaped again. The namespace
// text stays reachable as text::trimmed, because a name before "::" is not looked up among
// functions.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// 0 stands for "not given" in the page count and the ages, so the box stays empty instead of
// showing a 0 nobody typed.
std::string numberBox(int64_t value) { return value == 0 ? "" : std::to_string(value); }

// Label and value are escaped here, but "extra" goes into the tag as it stands, so it must be
// finished attribute text such as placeholder() returns.
std::string textArea(std::string_view name, std::string_view label, int rows, std::string_view value,
                     std::string_view extra = "") {
    std::string id = "f-" + std::string(name);
    return "<label for=\"" + id + "\">" + htmlEscape(label) + "</label><textarea id=\"" + id + "\" name=\"" +
           std::string(name) + "\" rows=\"" + std::to_string(rows) + "\"" +
           (extra.empty() ? "" : " " + std::string(extra)) + ">" + htmlEscape(value) + "</textarea>";
}

std::string placeholder(std::string_view english) { return "placeholder=\"" + text(english) + "\""; }

// The form is sent with GET, so a search lives in the address and can be reloaded or bookmarked.
// "age" is put in unescaped: the caller must pass a number's digits or nothing, as bookListPage
// does.
std::string searchCard(LibraryStore& store, const std::string& q, const std::string& level, const std::string& age,
                       bool anyRows) {
    // The first choice has an empty value, which bookListPage reads as no level filter.
    std::string levels = optionTag("", tr("Any level"), level.empty());
    for (const auto& each : orNothing([&] { return store.readingLevels(); }))
        levels += optionTag(each, each, each == level);
    std::string html =
        "<div class=\"card\"><form method=\"get\" action=\"/books\" class=\"row searchbar\"><input type=\"search\" "
        "name=\"q\" "
        "value=\"" +
        htmlEscape(q) + "\" " + placeholder("Search title, author, ISBN…") +
        " autofocus><select name=\"level\" aria-label=\"" + text("Reading level") + "\" style=\"width:auto\">" +
        levels + "</select><input type=\"number\" name=\"age\" value=\"" + age + "\" min=\"0\" max=\"99\" " +
        placeholder("Age") + " aria-label=\"" + text("Age") + "\" style=\"width:90px\"><button>" + text("Search") +
        "</button><a class=\"button plain\" href=\"/books/new\">" + text("Add Book") +
        "</a><a class=\"button plain\" href=\"/duplicates?target=books\">" + text("Find Duplicates") + "</a>";
    // With no rows there is nothing to change, so the link is left out. It repeats the current
    // search, percent-encoded so that an "&" in the typed text doesn't start a new parameter.
    if (anyRows) {
        html += "<a class=\"button plain\" href=\"/bulk?target=books&amp;q=" + percentEncoded(q) +
                "&amp;level=" + percentEncoded(level) + "&amp;age=" + age + "\">" + text("Change All…") + "</a>";
    }
    return html + "</form></div>";
}

std::string listingRow(const BookListing& listing, const std::map<std::string, RatingTally>& tallies) {
    const Book& book = listing.book;
    std::string html = "<tr><td>" + coverImage(book, false) + "</td><td><a href=\"/books/" + std::to_string(book.id) +
                       "\"><b>" + htmlEscape(book.title) + "</b></a>";
    // A single copy is the plain case and gets no count.
    if (listing.copies >= 2)
        html += " <span class=\"muted\">· " +
                htmlEscape(VevuvezLocalisation::plural(listing.copies, "%@ copy", "%@ copies")) + "</span>";
    if (!book.readingLevel.empty()) html += " " + pill("info", book.readingLevel);
    // Tallies are kept by title key, not by book id, so the ratings shown belong to the title and
    // not to one copy.
    if (auto tally = tallies.find(book.titleKey()); tally != tallies.end()) {
        if (auto loved = tally->second.lovedText()) {
            html +=
                " <span class=\"muted\">" + ratingImage(BookRating::loved, 16) + " " + htmlEscape(*loved) + "</span>";
        }
    }
    return html + "</td><td class=\"muted\">" + htmlEscape(book.authors) + "</td><td>" +
           availabilityPill(listing.availability) + "</td></tr>";
}

std::string bookForm(const Book& book, const Req& req, LibraryStore& store, const std::string& pendingCover,
                     const LibrarySettings& settings) {
    std::string picture;
    // A waiting picture is shown before the stored cover because Save will put it in that cover's
    // place. A new book without one shows no picture.
    if (!pendingCover.empty()) {
        picture = "<img class=\"cover big\" alt=\"\" src=\"/cover/pending/" + htmlEscape(pendingCover) + "\">";
    } else if (book.id != 0) {
        picture = coverImage(book, true);
    }
    // The button sends this same form to another address, with everything typed so far;
    // formnovalidate lets it go while the required title is still empty. It is the form's first
    // submit button, so Enter in the ISBN box, which many scanners send after the code, looks the
    // book up instead of saving. With lookups off, Enter saves.
    std::string lookUp =
        settings.onlineBookLookup
            ? "<button class=\"plain\" formnovalidate formaction=\"/books/lookup\" style=\"flex:none\">" +
                  text("Look Up") + "</button>"
            : "";
    // The form must begin with bookFormTag exactly, since saveBookAction searches the finished
    // page for it. The hidden id tells a later save whether to add a book (0) or change one.
    return std::string(bookFormTag) + csrfInput(req) + hiddenInput("id", std::to_string(book.id)) +
           hiddenInput("cover", pendingCover) + "<div class=\"row\" style=\"align-items:flex-start\">" + picture +
           "<div style=\"flex:1;min-width:260px\"><label for=\"f-isbn\">" + text("ISBN") +
           "</label><div class=\"row\"><input id=\"f-isbn\" type=\"text\" name=\"isbn\" value=\"" +
           htmlEscape(book.isbn) + "\" " + placeholder("Scan or type an ISBN") +
           " style=\"flex:1\" autocomplete=\"off\" >" + lookUp + "</div>" +
           labelledInput("title", tr("Title"), "text", book.title, "required") +
           labelledInput("authors", tr("Author(s)"), "text", book.authors) + "</div></div><div class=\"grid2\">" +
           labelledInput("publisher", tr("Publisher"), "text", book.publisher) +
           labelledInput("publishDate", tr("Published"), "text", book.publishDate) +
           labelledInput("pageCount", tr("Pages"), "number", numberBox(book.pageCount), "min=\"0\"") +
           labelledInput("dewey", tr("Dewey"), "text", book.dewey) +
           labelledInput("subjects", tr("Subjects"), "text", book.subjects) +
           labelledInput("price", tr("Price"), "text", book.price) +
           labelledInput("barcode", tr("Barcode"), "text", book.barcode) +
           labelledInput("readingLevel", tr("Reading level"), "text", book.readingLevel,
                         placeholder("Lexile 650L, AR 3.2, Gold band…")) +
           labelledInput("ageFrom", tr("Age from"), "number", numberBox(book.ageFrom), "min=\"0\" max=\"99\"") +
           labelledInput("ageTo", tr("Age to"), "number", numberBox(book.ageTo), "min=\"0\" max=\"99\"") + "</div>" +
           helpText(tr("Leave the barcode blank to use the ISBN. Extra copies get -2, -3…")) +
           textArea("synopsis", tr("Synopsis"), 4, book.synopsis,
                    placeholder("A few lines about the book, shown on the student window.")) +
           renderCustomFieldInputs(store, CustomFieldEntity::book, book.custom) +
           textArea("notes", tr("Notes"), 3, book.notes) + "<p><button>" + text("Save") + "</button></p></form>";
}

// Separate from the book form: a file needs the multipart encoding, and HTML forms can't be
// nested. Uploading or removing takes effect at once, without Save, and unsaved text in the book
// form is not sent along.
std::string coverCard(const Book& book, const Req& req) {
    std::string id = std::to_string(book.id);
    std::string html = "<form method=\"post\" action=\"/books/" + id +
                       "/cover\" enctype=\"multipart/form-data\" class=\"row\">" + csrfInput(req) +
                       "<input type=\"file\" name=\"file\" accept=\"image/png,image/jpeg,image/webp\" required "
                       "aria-label=\"" +
                       text("Choose a cover picture") + "\"><button class=\"plain small\">" +
                       text(book.hasCover ? "Change Cover…" : "Choose Cover…") + "</button></form>";
    if (book.hasCover) {
        html += "<form method=\"post\" action=\"/books/" + id + "/cover/remove\">" + csrfInput(req) +
                "<button class=\"plain small\" style=\"margin-top:6px\">" + text("Remove") + "</button></form>";
    }
    return settingsCard(tr("Cover"), html + helpText(tr("It is saved with the book.")));
}

// The limits 1 and 200 match the check in addCopiesAction and have to be changed together with it.
// The browser's limits are a convenience; the action decides.
std::string copiesCard(const Book& book, const Req& req) {
    return settingsCard(tr("Add Copies"), helpText(tr("Adds more copies of this book, each with its own barcode.")) +
                                              "<form method=\"post\" action=\"/books/" + std::to_string(book.id) +
                                              "/copies\" class=\"row\">" + csrfInput(req) +
                                              "<input type=\"number\" name=\"count\" min=\"1\" max=\"200\" value=\"1\" "
                                              "style=\"width:100px;flex:none\" aria-label=\"" +
                                              text("Copies") + "\"><button class=\"plain\">" + text("Add Copies") +
                                              "</button></form>");
}

std::string bookOfTheWeekCard(const Book& book, const Req& req, const LibrarySettings& settings) {
    std::string action = "/books/" + std::to_string(book.id) + "/botw";
    // Compared by title key, so the page of another copy of the same title shows it as featured
    // too. The mode must be "chosen" as well: a key still held under another mode doesn't count.
    if (settings.bookOfTheWeek == BookOfTheWeekMode::chosen && settings.bookOfTheWeekKey == book.titleKey()) {
        return "<div class=\"card\"><b>⭐️ " + text("This is the Book of the Week.") +
               "</b><form method=\"post\" action=\"" + action + "\" style=\"display:inline\">" + csrfInput(req) +
               hiddenInput("clear", "1") + "<button class=\"plain small\" style=\"margin-left:10px\">" +
               text("Stop Featuring") + "</button></form></div>";
    }
    return "<div class=\"card\"><form method=\"post\" action=\"" + action + "\" class=\"row\">" + csrfInput(req) +
           "<button class=\"plain\">⭐️ " + text("Make Book of the Week") + "</button><span class=\"muted\">" +
           text("Shown on the student window.") + "</span></form></div>";
}

// Expects at least one list, as the menu would otherwise be empty; bookPage leaves the card out
// when there are none.
std::string readingListCard(const Book& book, const Req& req, const std::vector<ReadingList>& lists) {
    std::string options;
    for (const auto& list : lists) options += optionTag(std::to_string(list.id), list.name, false);
    return "<div class=\"card\"><form method=\"post\" action=\"/books/" + std::to_string(book.id) +
           "/list\" class=\"row\">" + csrfInput(req) + "<select name=\"list\" aria-label=\"" + text("Reading list") +
           "\" style=\"max-width:260px\">" + options + "</select><button class=\"plain\">" +
           text("Add to Reading List") + "</button></form></div>";
}

std::string ratingsCard(const RatingTally& tally) {
    std::string faces;
    // The faces keep this fixed order and a count of 0 is shown as well, so 4 loved and 1 not for
    // me reads 4, 0, 1.
    for (auto [rating, count] : {std::pair{BookRating::loved, tally.loved}, std::pair{BookRating::okay, tally.okay},
                                 std::pair{BookRating::notForMe, tally.notForMe}}) {
        faces += (faces.empty() ? "" : " &nbsp; ") + ratingImage(rating, 30) + " " + std::to_string(count);
    }
    return "<div class=\"card\"><span style=\"font-size:22px;display:inline-flex;align-items:center;gap:6px\">" +
           faces + "</span> <span class=\"muted\">· " + text("What children said about this book") + "</span></div>";
}

std::string borrowingCard(std::vector<LoanDetail> loans) {
    // Newest first, with loans of the same moment left in the store's order. Sorting has to come
    // before the cut, or the rows dropped would not be the oldest ones.
    std::stable_sort(loans.begin(), loans.end(),
                     [](const LoanDetail& a, const LoanDetail& b) { return a.loan.loanedAt > b.loan.loanedAt; });
    if (loans.size() > shownLoans) loans.resize(shownLoans);
    std::string rows;
    for (const auto& loan : loans) {
        // A loan without a return date is still running and reads "Out".
        std::string returned = loan.loan.returnedAt ? AppFormat::dateText(*loan.loan.returnedAt) : tr("Out");
        rows += "<tr><td>" + htmlEscape(loan.studentName) + "</td><td class=\"muted\">" +
                htmlEscape(AppFormat::dateText(loan.loan.loanedAt)) + "</td><td class=\"muted\">" +
                htmlEscape(returned) + "</td></tr>";
    }
    return settingsCard(tr("Borrowing history"), "<table>" + rows + "</table>");
}

// The delete action's own test: nobody signed in (logins off), or an administrator.
bool mayDelete(const Req& req) { return !req.staff || req.staff->isAdministrator(); }

}  // namespace

// Builds the list in three steps: read the titles, narrow them by level and age, then cut to what
// is shown while remembering how many there were.
std::string bookListPage(const Req& req, LibraryStore& store) {
    std::string q = req.value("q");
    std::string level = req.value("level");
    // Text that isn't a whole number gives no age and so no age filter, rather than an error.
    std::optional<int64_t> age = signedWholeNumber(req.value("age"));
    // An age of 0 is a filter too: what counts is that a number was given, not its value.
    bool filtered = !level.empty() || age;

    // The whole catalogue is listed only as far as is shown, its titles counted by their keys; a
    // search or a filter is read whole, so the page can say how many more there are.
    const bool everything = !filtered && text::trimmed(q).empty();
    auto rows = orNothing(
        [&] { return store.listings(q, false, true, everything ? std::optional<int64_t>(shownRows) : std::nullopt); });
    // booksFiltered knows level and age, while the listings carry copies and availability. Keeping
    // the listings whose book id is in the filtered set joins the two and preserves the listings'
    // order.
    if (filtered) {
        std::unordered_set<int64_t> kept;
        for (const auto& book : orNothing([&] { return store.booksFiltered(level, age, q); })) kept.insert(book.id);
        std::erase_if(rows, [&](const BookListing& row) { return !kept.contains(row.book.id); });
    }
    size_t total = rows.size();
    // A read that comes back full may have been cut, so the real number of titles is fetched. With
    // 1340 titles, 200 rows are read and the total becomes 1340; with 150 titles the read itself
    // is the total and the second query is spared.
    if (everything && total == shownRows) total = orNothing([&] { return store.copyCounts(); }).size();
    // A search with 260 matches arrives here whole: the total stays 260 and the rows drop to 200.
    // The total must therefore be taken before this line.
    if (rows.size() > shownRows) rows.resize(shownRows);
    auto tallies = orNothing([&] { return store.ratingTallies(); });

    // The cover column's head is an empty data cell: a header cell must name its column.
    std::string table = "<div class=\"card\"><table><tr><td></td><th>" + text("Title") + "</th><th>" + text("Author") +
                        "</th><th>" + text("Status") + "</th></tr>";
    for (const auto& row : rows) table += listingRow(row, tallies);
    if (rows.empty()) table += "<tr><td colspan=\"4\" class=\"muted\">" + text("No books found") + "</td></tr>";
    table += "</table>";
    // Compared with the rows left after the cut, so the note appears just when something is
    // missing from the table.
    if (total > rows.size()) {
        table += listLimitNote(
            VevuvezLocalisation::plural(int64_t(total), "%@ title matches; the first %@ are shown.",
                                        "%@ titles match; the first %@ are shown.", {int64_t(rows.size())}),
            tr("Search by title, author, ISBN or barcode, or choose a reading level or age, to find the others."));
    }
    table += "</div>";

    // The age box is refilled from the parsed number and not from the typed text, which keeps raw
    // input out of the unescaped attribute.
    std::string body = searchCard(store, q, level, age ? std::to_string(*age) : "", !rows.empty()) + table;
    return staffPage(tr("Books"), "/books", body, store, req);
}

// Shows the book it is given, stored or not, so callers can hand back unsaved input. pendingCover
// is the key of a waiting picture, or empty.
std::string bookPage(const Book& book, const Req& req, LibraryStore& store, const std::string& pendingCover) {
    LibrarySettings settings = orNothing([&] { return store.settings(); });
    std::string body = bookForm(book, req, store, pendingCover, settings);
    // The cards below post to addresses that contain the book's id or read records by it, so a
    // book not yet stored gets the form alone.
    if (book.id != 0) {
        body += coverCard(book, req) + copiesCard(book, req);
        if (settings.bookOfTheWeek != BookOfTheWeekMode::off) body += bookOfTheWeekCard(book, req, settings);
        if (auto lists = orNothing([&] { return store.readingLists(); }); !lists.empty())
            body += readingListCard(book, req, lists);
        // The tally and the history below are left out when empty, so a new arrival's page isn't
        // filled with blank cards.
        if (auto tally = orNothing([&] { return store.ratingTally(book.id); }); tally.total() >= 1)
            body += ratingsCard(tally);
        if (auto loan = orNothing([&] { return store.activeLoan(book.id); })) {
            body += "<div class=\"card\"><b>" + text("On loan to %@", {loan->studentName}) +
                    "</b> <span class=\"muted\">· " + text("Due %@", {AppFormat::dateText(loan->loan.dueAt)}) +
                    "</span></div>";
        }
        if (auto loans = orNothing([&] { return store.history(book.id); }); !loans.empty())
            body += borrowingCard(std::move(loans));
        body += historyCard(HistoryKind::book, book.id, store);
        // Hides the button from staff who may not delete. deleteBook repeats the test, because a
        // request can be sent without the button.
        if (mayDelete(req)) {
            body += "<form method=\"post\" action=\"/books/" + std::to_string(book.id) + "/delete\"" +
                    confirmBeforeSending(tr("Deletes this record for good. Books or students that have loans or "
                                            "fines can't be deleted.")) +
                    ">" + csrfInput(req) + "<button class=\"danger\">" + text("Delete") + "</button></form>";
        }
    }
    // A stored book without a title falls back to "Books", so the page is never left without a
    // heading.
    std::string title = book.id == 0 ? tr("New Book") : book.title.empty() ? tr("Books") : book.title;
    return staffPage(title, "/books", body, store, req);
}

// Takes over what the form holds, without judging it. The cover, hasCover and addedAt are not in
// the form and keep their defaults here; whoever saves the result over a stored record must fill
// them in first, as saveBookAction does.
Book bookFromForm(const Req& req, LibraryStore& store) {
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    Book book;
    book.id = req.int_("id", least, most, 0);
    book.barcode = req.value("barcode");
    book.isbn = req.value("isbn");
    book.title = req.value("title");
    book.authors = req.value("authors");
    book.publisher = req.value("publisher");
    book.publishDate = req.value("publishDate");
    book.pageCount = req.int_("pageCount", least, most, 0);
    book.dewey = req.value("dewey");
    book.subjects = req.value("subjects");
    book.price = req.value("price");
    book.notes = req.value("notes");
    book.readingLevel = req.value("readingLevel");
    book.ageFrom = req.int_("ageFrom", 0, most, 0);
    book.ageTo = req.int_("ageTo", 0, most, 0);
    book.synopsis = req.value("synopsis");
    // The reason the store is needed here: the custom fields are read with its help.
    book.custom = readCustomFieldValues(req, store, CustomFieldEntity::book);
    return book;
}

http::Response saveBookAction(const Req& req, LibraryStore& store) {
    Book book = bookFromForm(req, store);
    bool isNew = book.id == 0;
    // Brings back what the form doesn't carry. Without this, saving a changed title would also
    // overwrite the stored cover and the date the book was added with defaults.
    if (!isNew) {
        if (auto stored = store.book(book.id)) {
            book.cover = stored->cover;
            book.hasCover = stored->hasCover;
            book.addedAt = stored->addedAt;
        }
    }
    std::string coverKey = req.value("cover");
    // Comes after the stored cover was copied, so a waiting picture replaces it. A key that no
    // longer leads to a picture leaves the stored cover as it was.
    if (auto picture = coverKey.empty() ? std::nullopt : req.app.pendingCover(coverKey)) {
        book.cover = std::move(*picture);
        book.hasCover = true;
    }
    // Asked for new books only. The first Save returns the form with confirmDuplicate set to 1,
    // and the second Save brings that field along and passes. Pressing Look Up in between draws
    // the form without the field, so the question is asked again.
    if (isNew && req.value("confirmDuplicate") != "1") {
        // Compared as the store will save it: a typed "978-0-…" is the same title as a stored 978….
        Book asSaved = book;
        asSaved.isbn = ISBN::normalised(book.isbn);
        auto members = store.possibleBookDuplicates(asSaved);
        if (!members.empty()) {
            req.flash(tr("There is already a book called “%@” (%@) that isn't entered as a copy of this one. Add it "
                         "anyway?",
                         {members.front().title, members.front().detail}) +
                          " " + tr("Press Save again to add it anyway."),
                      true);
            // Drawn from the book as typed, not from the normalised copy used for the comparison,
            // and with the cover key, so the second Save sends the same data.
            std::string page = bookPage(book, req, store, coverKey);
            // Placed directly behind the opening tag, the field is inside the book form and not in
            // one of the page's other forms.
            if (auto at = page.find(bookFormTag); at != std::string::npos)
                page.insert(at + bookFormTag.size(), hiddenInput("confirmDuplicate", "1"));
            return htmlResponse(page);
        }
    }
    try {
        Book saved = store.saveBook(book);
        req.flash(tr("Saved."));
        // A redirect after saving means that reloading the page shows the book and doesn't save it
        // a second time. The saved record's id is used because a new book had 0 until now.
        return redirectResponse("/books/" + std::to_string(saved.id));
    } catch (const LibraryError& refusal) {
        req.flash(refusal.description(), true);
        // No redirect here: what was typed exists only in this request, so the form is drawn from
        // it again, with the waiting cover's key.
        return htmlResponse(bookPage(book, req, store, coverKey));
    } catch (const InvalidArgument& refusal) {  // a text past its bound: the form again, as typed
        req.flash(refusal.description(), true);
        return htmlResponse(bookPage(book, req, store, coverKey));
    }
}

http::Response addCopiesAction(int64_t id, int64_t count, const Req& req, LibraryStore& store) {
    // Checked before the store is touched, so a refused count adds nothing.
    if (count < 1 || count > 200) {
        req.flash(tr("Add from 1 to 200 copies at a time."), true);
        return redirectResponse("/books/" + std::to_string(id));
    }
    std::string barcodes;
    // Collects the new barcodes for the message: two copies with A-2 and A-3 give "A-2, A-3",
    // which fills the placeholder after the count.
    for (const auto& copy : store.addCopies(id, count)) barcodes += (barcodes.empty() ? "" : ", ") + copy.barcode;
    req.flash(VevuvezLocalisation::plural(
        count, "Added %@ copy: %@. Print its label from Labels & Cards (books added in the last 30 days).",
        "Added %@ copies: %@. Print their labels from Labels & Cards (books added in the last 30 days).", {barcodes}));
    return redirectResponse("/books/" + std::to_string(id));
}

http::Response deleteBookAction(int64_t id, const Req& req, LibraryStore& store) {
    // Nothing to delete is no deletion: no activity row and no message.
    auto book = store.book(id);
    if (!book) return redirectResponse("/books");
    try {
        // The refusal for a running loan is answered here, with a way back to the book. Another
        // library error is thrown on to the caller, since this message would be wrong for it.
        store.deleteBook(id);
    } catch (const LibraryError& e) {
        // The store's words are for a student's books; a book record is one copy.
        if (e.kind() != LibraryError::Case::hasActiveLoans) throw;
        req.flash(tr("This copy is on loan, so it can't be deleted. Check it in first."), true);
        return redirectResponse("/books/" + std::to_string(id));
    }
    req.flash(tr("Deleted a book"));  // logged by the store
    return redirectResponse("/books");
}

namespace {

// None for an id that isn't a whole number. The handlers then go to the book list instead of
// showing an error.
std::optional<int64_t> pathID(const Req& req) {
    auto found = req.params.find("id");
    return found == req.params.end() ? std::nullopt : signedWholeNumber(found->second);
}

// A scanned ISBN fills the new book from the online service when lookups are on; any failure
// leaves the book with the ISBN alone and says nothing.
void fillFromScannedCode(Req& req, Book& book, std::string& coverKey) {
    // The store is held just long enough to read the setting. The lookup below runs without it, so
    // a slow service doesn't block other requests.
    bool allowed = req.app.withStore([](LibraryStore& store) { return store.settings().onlineBookLookup; });
    if (!allowed) return;
    std::optional<BookLookupResult> found;
    try {
        found = AppState::bookLookup().lookup(book.isbn);
    } catch (const std::exception&) {
        return;
    }
    if (!found) return;
    book.apply(*found);
    // The book has no record to hold the picture yet, so the app keeps it, and the key goes back
    // to the caller for the form's hidden field.
    if (found->cover) coverKey = req.app.addPendingCover(*found->cover);
    req.flash(tr("Found “%@”. Check the details, then press Save.", {book.title}));
}

http::Response newBookPage(Req& req) {
    std::string code = req.value("code");
    Book book;
    book.title = req.value("title");
    book.authors = req.value("authors");
    // An ISBN in the address that isn't valid is dropped and the box stays empty.
    if (std::string isbn = req.value("isbn"); ISBN::isValid(isbn)) book.isbn = ISBN::normalised(isbn);
    std::string coverKey;
    // A scanned code is taken as an ISBN when it is valid as one, and then replaces an ISBN given
    // separately. Otherwise it must be the library's own label and becomes the barcode, with no
    // lookup.
    if (!code.empty()) {
        if (ISBN::isValid(code)) {
            book.isbn = ISBN::normalised(code);
            fillFromScannedCode(req, book, coverKey);
        } else {
            book.barcode = code;
        }
    }
    return htmlResponse(req.app.withStore([&](LibraryStore& store) { return bookPage(book, req, store, coverKey); }));
}

// The store lock is held for the form and for the page, never while the service answers.
http::Response lookUpBook(Req& req) {
    // The form is read while the store is held because of the custom fields. The setting is
    // checked again, as a form opened earlier may still have its Look Up button; with lookups off
    // the answer is the book list.
    std::optional<Book> typed = req.app.withStore([&](LibraryStore& store) -> std::optional<Book> {
        if (!store.settings().onlineBookLookup) return std::nullopt;
        return bookFromForm(req, store);
    });
    if (!typed) return redirectResponse("/books");
    Book book = std::move(*typed);
    // Starts from the key the form brought, so a cover found by an earlier lookup stays unless
    // this one finds another.
    std::string coverKey = req.value("cover");
    try {
        if (auto found = AppState::bookLookup().lookup(book.isbn)) {
            book.apply(*found);
            if (found->cover) coverKey = req.app.addPendingCover(*found->cover);
            req.flash(tr(found->cover ? "Found “%@” with a cover. Check the details, then press Save."
                                      : "Found “%@”. Check the details, then press Save.",
                         {book.title}));
        } else {
            req.flash(tr("No details found for that ISBN. You can type them in."), true);
        }
    } catch (const vevuvez::Error& failure) {
        // The failure is shown and the form is still drawn below with everything typed, so the
        // details can be entered by hand.
        req.flash(failure.description(), true);
    }
    // Nothing has been stored at this point: the details found live in the form until Save is
    // pressed.
    return htmlResponse(req.app.withStore([&](LibraryStore& store) { return bookPage(book, req, store, coverKey); }));
}

http::Response uploadCover(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/books");
    std::string page = "/books/" + std::to_string(*id);
    auto file = req.files.find("file");
    // Files are found by the name of their form field, "file" in coverCard.
    if (file == req.files.end()) {
        req.flash(tr("Choose a picture."), true);
        return redirectResponse(page);
    }
    // Goes straight into the record, unlike a cover from a lookup, which waits for Save.
    req.app.withStore([&](LibraryStore& store) { store.setBookCover(file->second.data, *id); });
    req.flash(tr("Cover changed."));
    return redirectResponse(page);
}

http::Response removeCover(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/books");
    // The same call as for an upload; no picture means the cover is cleared.
    req.app.withStore([&](LibraryStore& store) { store.setBookCover(std::nullopt, *id); });
    req.flash(tr("Cover removed."));
    return redirectResponse("/books/" + std::to_string(*id));
}

http::Response addCopies(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/books");
    // A count that isn't a number becomes 0, which addCopiesAction refuses with its message about
    // 1 to 200 copies.
    int64_t count = signedWholeNumber(req.value("count")).value_or(0);
    return req.app.withStore([&](LibraryStore& store) { return addCopiesAction(*id, count, req, store); });
}

http::Response deleteBook(Req& req) {
    auto id = pathID(req);
    // This test is what enforces the rule; the page merely hides the button.
    if (!id || !mayDelete(req)) return redirectResponse("/books");
    return req.app.withStore([&](LibraryStore& store) { return deleteBookAction(*id, req, store); });
}

http::Response savedBookPage(Req& req) {
    auto id = pathID(req);
    if (!id) return redirectResponse("/books");
    // Book and page are read within one hold of the store, so the cards and the form show the same
    // state. The redirect is decided afterwards, when the store is free again.
    std::optional<std::string> page = req.app.withStore([&](LibraryStore& store) -> std::optional<std::string> {
        auto book = store.book(*id);
        if (!book) return std::nullopt;
        return bookPage(*book, req, store, "");
    });
    return page ? htmlResponse(*page) : redirectResponse("/books");
}

}  // namespace

void registerBookRoutes(AppState& app, http::Router& router) {
    // The handler is a plain function pointer, so lambdas given here can't capture anything and
    // reach the app through req.app.
    auto route = [&app](std::string method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, handle);
    };
    router.add(
        "GET", "/books", route("GET", [](Req& req) {
            return htmlResponse(req.app.withStore([&](LibraryStore& store) { return bookListPage(req, store); }));
        }));
    // "/books/new" fits the pattern "/books/:id" as well, but "new" is not a number, so
    // savedBookPage would just redirect to the list. It needs its own route, registered first.
    router.add("GET", "/books/new", route("GET", newBookPage));
    router.add("GET", "/books/:id", route("GET", savedBookPage));
    router.add("POST", "/books/lookup", route("POST", lookUpBook));
    router.add("POST", "/books/:id/cover", route("POST", uploadCover));
    router.add("POST", "/books/:id/cover/remove", route("POST", removeCover));
    // Saving runs inside one hold of the store, so the duplicate check and the save that follows
    // see the same catalogue.
    router.add("POST", "/books/save", route("POST", [](Req& req) {
                   return req.app.withStore([&](LibraryStore& store) { return saveBookAction(req, store); });
               }));
    router.add("POST", "/books/:id/copies", route("POST", addCopies));
    router.add("POST", "/books/:id/delete", route("POST", deleteBook));
}

}  // namespace vevuvez::web
