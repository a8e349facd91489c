/*
 * Builds the labels and cards page, the document that is printed from it, and the upload of
 * student photos. A LabelRequest turns the query into settled choices, and both labelsPage and
 * labelsPrintPage start from one, so the same fields give the same selection on screen and on
 * paper. The print route collects its data inside withReadStore and renders afterwards. The photo
 * upload stands apart from this and returns to the cards tab.
 */
#include "VevuvezWebServer/Labels/LabelPages.hpp"

#include <limits>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/Code128.hpp"
#include "VevuvezKit/Printing/LabelData.hpp"
#include "VevuvezKit/Printing/LabelRenderer.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/DecoratingReads.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Used for the cards when the settings hold no school colour.
constexpr std::string_view defaultCardColour = "#6b3fa0";
constexpr int64_t shownSkippedNames = 5;

// The function shares its name with the namespace text. A name in front of :: is looked up among
// namespaces and types only, so text::equalsIgnoringCase still finds the namespace.
std::string text(std::string_view english, const FormatArgs& args = {}) { return htmlEscape(tr(english, args)); }

// A sheet index means something only together with the kind, since each kind counts through its
// own list. The lists have to outlive the request, because LabelRequest::sheet hands out
// references into them.
const std::vector<LabelSheet>& presets(bool cards) {
    return cards ? LabelSheet::cardSheets() : LabelSheet::bookSheets();
}

// The "f-" id has to match the one on the field. The name goes in unescaped, so it must be a fixed
// word from the code and not input.
std::string label(std::string_view name, std::string_view english) {
    return "<label for=\"f-" + std::string(name) + "\">" + text(english) + "</label>";
}

// The option values are positions in the preset list, the same numbers that LabelRequest reads
// back as sheetIndex.
std::string sheetSelect(const LabelRequest& request) {
    std::string html =
        label("sheet", request.isCards ? "Card layout" : "Label sheet") + "<select id=\"f-sheet\" name=\"sheet\">";
    const auto& sheets = presets(request.isCards);
    for (size_t i = 0; i < sheets.size(); ++i)
        html += optionTag(std::to_string(i), sheets[i].title(), int64_t(i) == request.sheetIndex);
    return html + "</select>";
}

std::string bookFields(const LabelRequest& request) {
    std::string html = sheetSelect(request) + label("scope", "Books") + "<select id=\"f-scope\" name=\"scope\">" +
                       optionTag("all", tr("All books"), request.scope == "all") +
                       optionTag("recent", tr("Added in the last 30 days"), request.scope == "recent") +
                       optionTag("search", tr("Books matching a search"), request.scope == "search") + "</select>";
    // The search box appears only after the form has been sent with this scope, by way of the
    // Update button.
    if (request.scope == "search") {
        html += label("search", "Search") + "<input id=\"f-search\" type=\"text\" name=\"search\" value=\"" +
                htmlEscape(request.search) + "\" placeholder=\"" + text("Title, author, barcode…") + "\">";
    }
    // Skipping needs at least two labels a sheet, and one place has to stay free: with 24 a sheet,
    // 0 to 23 can be skipped.
    int64_t perPage = request.sheet().perPage();
    if (perPage >= 2) {
        html += label("skip", "Skip labels") + "<input id=\"f-skip\" type=\"number\" name=\"skip\" value=\"" +
                std::to_string(request.skip) + "\" min=\"0\" max=\"" + std::to_string(perPage - 1) +
                "\"><p class=\"muted\">" + text("already used on the first sheet") + "</p>";
    }
    return html;
}

// Compares without regard to case, as the options in cardFields do, so a group that is marked in
// the list is also counted as offered.
bool offered(const CardGroupOptions& options, const std::string& group) {
    for (const auto* list : {&options.years, &options.forms})
        for (const auto& g : *list)
            if (text::equalsIgnoringCase(g, group)) return true;
    return false;
}

std::string cardFields(const LabelRequest& request, const CardGroupOptions& options) {
    std::string html = sheetSelect(request) + label("group", "Year or form") +
                       "<select id=\"f-group\" name=\"group\">" + optionTag("", tr("Everyone"), request.group.empty());
    auto optionGroup = [&](std::string_view english, const std::vector<std::string>& groups) {
        if (groups.empty()) return;
        html += "<optgroup label=\"" + text(english) + "\">";
        // The test for an empty group leaves "Everyone" as the marked option when no group was
        // asked for.
        for (const auto& g : groups)
            html += optionTag(g, g, !request.group.empty() && text::equalsIgnoringCase(g, request.group));
        html += "</optgroup>";
    };
    optionGroup("Year", options.years);
    optionGroup("Form", options.forms);
    // A group typed by hand is on neither list and goes back into the text box; a listed one
    // leaves the box empty. That matters because a filled box wins over the list in LabelRequest:
    // a listed group repeated in it would override the next choice made from the list.
    std::string custom = offered(options, request.group) ? "" : request.group;
    html += "</select>" + label("groupCustom", "Custom…") +
            "<input id=\"f-groupCustom\" type=\"text\" name=\"groupCustom\" "
            "value=\"" +
            htmlEscape(custom) + "\" placeholder=\"" + text("Type a year group or form") + "\">" +
            "<label class=\"row\"><input type=\"checkbox\" name=\"hideClass\" "
            "value=\"1\"" +
            (request.hideClass ? " checked" : "") + "> " + text("Hide year and form on the cards") + "</label>";
    return html;
}

// A form of its own, placed after the labels form, because HTML doesn't allow nested forms and
// this one posts files while the other is a GET.
std::string photoForm(const Req& req) {
    return "<form method=\"post\" action=\"/labels/photos\" "
           "enctype=\"multipart/form-data\" class=\"card\">" +
           csrfInput(req) + "<h2 style=\"margin-top:0\">" + text("Photos") + "</h2><p class=\"muted\">" +
           text(
               "Gives students their photos from a folder of pictures named "
               "with each student's ID.") +
           "</p><p class=\"row\"><input type=\"file\" name=\"files\" "
           "accept=\"image/png,image/jpeg,image/webp\" "
           "multiple required aria-label=\"" +
           text("Choose the folder of student photos") + "\"><button class=\"plain\">" +
           text("Add Photos from a Folder…") + "</button></p></form>";
}

std::string labelKindTab(std::string_view kind, std::string_view english, const LabelRequest& request) {
    // For the books tab on the labels page both sides are false, and being equal they mark the tab
    // as on.
    bool on = (kind == "cards") == request.isCards;
    return "<a href=\"/labels?kind=" + std::string(kind) + "\"" + (on ? " class=\"on\"" : "") + ">" + text(english) +
           "</a>";
}

// Codes that Code 128 can't draw would print without bars: named before printing.
std::string unprintableCodesNotice(const std::vector<std::string>& codes, bool cards) {
    constexpr size_t named = 10;
    std::vector<std::string> refused;
    size_t count = 0;
    for (const auto& code : codes) {
        // The drawing is tried and thrown away; all that counts is whether there is one.
        if (Code128::svg(code, 10)) continue;
        // Counts every refused code but names only the first ten: 13 of them give ten names and
        // "and 3 more". An empty code would be invisible in the list, so it gets a word instead.
        if (++count <= named) refused.push_back(code.empty() ? tr("(none)") : "“" + code + "”");
    }
    if (count == 0) return "";
    std::string list;
    for (const auto& code : refused) list += (list.empty() ? "" : ", ") + code;
    if (count > named) list += " " + tr("and %@ more", {int64_t(count - named)});
    return "<div class=\"flash error\" role=\"status\">" +
           htmlEscape(cards ? tr("These student IDs can't be printed as barcodes: %@. A barcode takes plain letters, "
                                 "digits and punctuation only; change them on the Students page before printing.",
                                 {list})
                            : tr("These book barcodes can't be printed as barcodes: %@. A barcode takes plain letters, "
                                 "digits and punctuation only; change them on each book's page before printing.",
                                 {list})) +
           "</div>";
}

// Reads the selection, counts items and pages, and puts the form, the barcode notice and the help
// text together. The cards tab adds the preview frame and the photo form.
std::string labelsPage(LibraryStore& store, const Req& req) {
    LabelRequest request(req);
    int64_t perPage = request.sheet().perPage();
    int64_t items = 0, total = 0;
    CardGroupOptions options;
    // Gathered for the barcode notice; the length of the list also serves as the number of items.
    std::vector<std::string> codes;
    if (request.isCards) {
        for (const auto& student : orNothing([&] { return store.cardStudents(request.group); }))
            codes.push_back(student.admissionNumber);
        items = int64_t(codes.size());
        total = items;
        options = orNothing([&] { return store.cardGroupOptions(); });
    } else {
        for (const auto& book : request.books(store)) codes.push_back(book.barcode);
        items = int64_t(codes.size());
        // Skipped places take up room on the first sheet, so they count towards the pages but not
        // towards the items.
        total = items + request.usableSkip();
    }
    // Rounds up: 50 labels after 3 skipped places are 53, and on sheets of 24 that is (53 + 23) /
    // 24 = 3 pages.
    int64_t pages = (total + perPage - 1) / perPage;

    std::string body = "<div class=\"tabs\">" + labelKindTab("books", "Book Labels", request) +
                       labelKindTab("cards", "Student Cards", request) + "</div>";
    // One form with two buttons. Update sends the fields back to this page, while Print sends the
    // same fields to the print address in a new tab. Print goes without the browser's validation,
    // so a skip beyond the sheet can arrive there; usableSkip brings it into range.
    body += "<form method=\"get\" action=\"/labels\" class=\"card\">" +
            hiddenInput("kind", request.isCards ? "cards" : "books") +
            (request.isCards ? cardFields(request, options) : bookFields(request)) +
            "<p class=\"row\"><button class=\"plain\">" + text("Update") +
            "</button><button formnovalidate formaction=\"/labels/print\" formtarget=\"_blank\"" +
            (items == 0 ? " disabled" : "") + ">" + text("Print") + "</button><span class=\"muted\">" +
            htmlEscape(labelSummary(request.isCards, items, pages)) + "</span></p></form>";
    body += unprintableCodesNotice(codes, request.isCards);
    body += "<p class=\"muted\">" +
            (request.isCards ? text("Each card has the school name and logo, the student's "
                                    "name and class, and their ID as a "
                                    "barcode that the Desk and student window scan. Cards "
                                    "print at credit-card size, ordered by "
                                    "year, form and surname. Print at 100% scale with "
                                    "margins set to none. A student's photo "
                                    "(set on the Students screen, or added in bulk from a "
                                    "folder of pictures named with the "
                                    "student ID, like 20260412.jpg) appears on the right.")
                             : text("Each label has the title, author, a barcode of the "
                                    "book's barcode number (scan it at the "
                                    "Desk) and its shelf mark. Books are ordered by shelf "
                                    "mark, then title. Print from the dialog "
                                    "that opens in your browser at 100% scale (not “fit to "
                                    "page”) with margins set to none, so "
                                    "the labels line up with the sheet.")) +
            "</p>";
    if (request.isCards) {
        if (items > 0) {
            // The query is escaped because it stands inside an attribute, and the last "&" is
            // written as "&amp;" for the same reason.
            body += "<h2>" + text("Preview") + "</h2><iframe title=\"" + text("Preview") + "\" src=\"/labels/print?" +
                    htmlEscape(request.query()) +
                    "&amp;preview=1\" style=\"width:100%;height:640px;border:1px solid "
                    "var(--line);border-radius:8px;background:#ddd\"></iframe>";
        }
        body += photoForm(req);
    }
    return staffPage(tr("Labels & Cards"), "/labels", body, store, req);
}

// What the document needs from the library, read under the lock and rendered
// after it.
struct PrintData {
    LibrarySettings settings;
    // Filled for cards only, like the card list; a label request leaves both empty.
    std::optional<Bytes> logo;
    std::vector<StudentCard> cards;
    std::vector<BookLabel> labels;
};

// Collects what the chosen kind needs in one read of the store and returns it by value, so the
// rendering, which can be long for many cards with photos, works on its own data and doesn't hold
// up the store.
std::string labelsPrintPage(AppState& app, const Req& req) {
    LabelRequest request(req);
    const LabelSheet& sheet = request.sheet();
    PrintData data = app.withReadStore([&](LibraryStore& store) {
        PrintData d;
        d.settings = store.settings();
        if (request.isCards) {
            d.logo = store.schoolLogo();
            for (const auto& s : orNothing([&] { return store.cardStudents(request.group); }))
                d.cards.emplace_back(s, store.studentPhoto(s.id));
        } else {
            for (const auto& b : request.books(store)) d.labels.emplace_back(b);
        }
        return d;
    });
    if (request.isCards) {
        // The colour from the settings wins; the default stands in only for an empty one.
        std::string colour =
            data.settings.schoolColour.empty() ? std::string(defaultCardColour) : data.settings.schoolColour;
        return LabelRenderer::cardsHTML(data.cards, sheet, data.settings.schoolName, data.logo, 0, colour,
                                        sheet.perPage() > 1, !request.hideClass, req.value("preview") != "1");
    }
    // Takes the limited skip, the same value that the page count in labelsPage is based on.
    return LabelRenderer::labelsHTML(data.labels, sheet, data.settings.schoolName, request.usableSkip(), false, true);
}

// The last component of a browser's file name, whichever separator its system
// uses.
std::string lastPathComponent(const std::string& name) {
    // "Year 7/20260412.jpg" and "Year 7\20260412.jpg" both give "20260412.jpg". A name without a
    // separator is returned whole, and one that ends in a separator gives an empty string.
    auto at = name.find_last_of("/\\");
    return at == std::string::npos ? name : name.substr(at + 1);
}

// Hands the uploaded pictures to the store and reports the outcome as a message on the cards tab,
// where each way out leads. A request without a staff member passes the administrator test.
http::Response uploadStudentPhotos(AppState& app, const Req& req) {
    std::vector<PhotoFile> files;
    // Any folder part is cut off, because the pictures are matched by a file name made from the
    // student's ID.
    for (const auto& upload : req.uploads) files.push_back({lastPathComponent(upload.name), upload.data});
    auto back = redirectResponse("/labels?kind=cards");
    // As over the API: importing needs an administrator.
    if (req.staff && !req.staff->isAdministrator()) {
        req.flash(tr("Only an administrator can add photos from a folder."), true);
        return back;
    }
    if (files.empty()) {
        req.flash(tr("Choose the folder of student photos"), true);
        return back;
    }
    auto result = app.withStore([&](LibraryStore& store) { return store.importStudentPhotos(files, Date::now()); });
    // Marked like the refusals above only if no photo found its student; a partly successful
    // import counts as a success and names the skipped files.
    req.flash(photoImportMessage(result.matched, result.skipped), result.matched == 0);
    return back;
}

}  // namespace

LabelRequest::LabelRequest(const Req& req) {
    // Settled first, because the kind decides which preset list limits the sheet index.
    isCards = req.value("kind") == "cards";
    int64_t last = int64_t(presets(isCards).size()) - 1;
    sheetIndex = req.int_("sheet", 0, last, 0);
    std::string asked = req.value("scope");
    // Any other value leaves the scope that the class starts with, so an unknown word never
    // reaches books().
    if (asked == "recent" || asked == "search") scope = asked;
    search = req.value("search");
    // Only negative numbers are ruled out here; the limit set by the sheet is applied in
    // usableSkip.
    skip = req.int_("skip", 0, std::numeric_limits<int64_t>::max(), 0);
    // Text in the custom box wins over the list, so a typed group counts even while the list still
    // shows another.
    std::string custom = req.value("groupCustom");
    group = custom.empty() ? req.value("group") : custom;
    hideClass = req.value("hideClass") == "1";
}

// at() throws if the index doesn't fit the list, which guards against the kind or index being
// changed on its own after construction.
const LabelSheet& LabelRequest::sheet() const { return presets(isCards).at(size_t(sheetIndex)); }

// On a sheet of 24 a skip of 30 becomes 23, so the first sheet keeps at least one label; with one
// label a sheet the result is 0. A sheet has to hold at least one label, as clamp needs its upper
// bound not to be below the lower.
int64_t LabelRequest::usableSkip() const { return std::clamp<int64_t>(skip, 0, sheet().perPage() - 1); }

// The search text counts only for the search scope, so text left in the query from an earlier
// choice doesn't narrow the other two. "Recent" reaches back 30 days from now.
std::vector<Book> LabelRequest::books(LibraryStore& store, Date now) const {
    return orNothing([&] {
        if (scope == "recent") return store.labelBooks(30, "", now);
        if (scope == "search") return store.labelBooks(std::nullopt, search, now);
        return store.labelBooks(std::nullopt, "", now);
    });
}

// Rebuilds the address for the preview frame, which only the cards tab shows, so scope, search and
// skip are left out. The group goes out as "group" even if it was typed, and is encoded because it
// may hold spaces or "&". An example is "kind=cards&sheet=0&group=7A&hideClass=1".
std::string LabelRequest::query() const {
    std::string q = std::string("kind=") + (isCards ? "cards" : "books") + "&sheet=" + std::to_string(sheetIndex);
    if (isCards && !group.empty()) q += "&group=" + percentEncoded(group);
    if (isCards && hideClass) q += "&hideClass=1";
    return q;
}

std::string labelSummary(bool cards, int64_t items, int64_t pages) {
    // Each of the two numbers needs its own plural, so the pages are worded first and put in as a
    // finished phrase: 30 labels and 2 pages give "30 labels on 2 pages". An empty selection
    // counts as one page instead of none.
    std::string onPages = VevuvezLocalisation::plural(std::max<int64_t>(pages, 1), "%@ page", "%@ pages");
    return cards ? VevuvezLocalisation::plural(items, "%@ card on %@", "%@ cards on %@", {onPages})
                 : VevuvezLocalisation::plural(items, "%@ label on %@", "%@ labels on %@", {onPages});
}

std::string photoImportMessage(int64_t matched, const std::vector<std::string>& skipped) {
    std::string message = VevuvezLocalisation::plural(matched, "%@ photo added.", "%@ photos added.");
    if (skipped.empty()) return message;
    std::string names;
    // With 7 skipped files, five names are listed and followed by "…", while the number in the
    // sentence is still 7.
    for (size_t i = 0; i < skipped.size() && int64_t(i) < shownSkippedNames; ++i) names += (i ? ", " : "") + skipped[i];
    std::string more = int64_t(skipped.size()) > shownSkippedNames ? "…" : "";
    return message + VevuvezLocalisation::plural(int64_t(skipped.size()),
                                                 "one| %@ skipped (no student with that ID, or not a PNG/JPEG/WebP "
                                                 "under 3 MB): %@%@",
                                                 " %@ skipped (no student with that ID, or not a PNG/JPEG/WebP under "
                                                 "3 MB): %@%@",
                                                 {names, more});
}

// Adds the page, the photo upload and the print document. The routes hold app by reference, so it
// has to outlive the router.
void registerLabelRoutes(AppState& app, http::Router& router) {
    router.add("GET", "/labels", pageRoute(app, "GET", 0, true, false, [&app](Req& req) {
                   return htmlResponse(app.withStore([&](LibraryStore& store) { return labelsPage(store, req); }));
               }));
    // Read once while the routes are added, so a later change to the configuration doesn't alter
    // the limit of this route. The setting is in megabytes, the route takes bytes.
    size_t photoLimit = size_t(WebConfig::current().maxPhotoUploadMB) * mebibyte;
    router.add("POST", "/labels/photos", pageRoute(app, "POST", photoLimit, false, false, [&app](Req& req) {
                   return uploadStudentPhotos(app, req);
               }));
    // The cards tab shows the document in a frame of its own.
    http::Route print =
        pageRoute(app, "GET", 0, true, false, [&app](Req& req) { return htmlResponse(labelsPrintPage(app, req)); });
    // Set before the route is moved into the router, as print must not be used after that.
    print.framing = http::Framing::sameOrigin;
    router.add("GET", "/labels/print", std::move(print));
}

}  // namespace vevuvez::web
