/*
 * Prints receipts as HTML pages and keeps the settings that shape them. A receipt is built from
 * the store and drawn by ReceiptRenderer, either for one student or as a sample. The settings
 * travel in a circle: receiptSettingsPage shows them in a form, postedReceiptSettings lays the
 * posted fields over the stored ones, and `saved` writes the result, or shows the form again with
 * the typed values when the store refuses one.
 */
#include "VevuvezWebServer/Settings/ReceiptPages.hpp"

#include <vector>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Printing/ReceiptRenderer.hpp"
#include "VevuvezWebServer/Core/Html.hpp"
#include "VevuvezWebServer/Core/Responses.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// Only the whole value is trimmed: "5, 7" marks loan 5 alone.
std::vector<int64_t> newLoanIDs(const std::string& text) {
    // "12,15" gives 12 and then 15. A piece that is no whole number is skipped, so an empty text
    // gives no ids and the receipt marks no loan as new.
    std::vector<int64_t> ids;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        // The last piece has no comma after it, so the end of the text stands in for one. `start`
        // then becomes the size plus 1, which ends the loop.
        if (comma == std::string::npos) comma = text.size();
        if (auto id = text::wholeNumber(std::string_view(text).substr(start, comma - start))) ids.push_back(*id);
        start = comma + 1;
    }
    return ids;
}

http::Response studentReceipt(Req& req) {
    auto student = text::wholeNumber(req.value("student"));
    if (!student) return redirectResponse("/");
    auto marked = newLoanIDs(req.value("new"));
    bool autoPrint = req.value("print") == "1";
    return htmlResponse(req.app.withStore([&](LibraryStore& store) {
        Receipt receipt = store.receipt(*student, marked);
        return ReceiptRenderer::html(receipt, store.settings().receiptSize, store.schoolLogo(), autoPrint);
    }));
}

http::Response sampleReceipt(Req& req) {
    return htmlResponse(req.app.withStore([](LibraryStore& store) {
        // One copy of the settings serves both the sample's contents and its paper size, so the
        // test shows what is saved, not what is still being typed in the form.
        LibrarySettings settings = store.settings();
        return ReceiptRenderer::html(Receipt::sample(settings, Date::now()), settings.receiptSize, store.schoolLogo(),
                                     true);
    }));
}

std::string footerAsSaved(const Req& req) {
    auto posted = req.form.find("receiptFooter");
    std::string sent = posted == req.form.end() ? "" : posted->second;
    std::string joined;
    joined.reserve(sent.size());
    // Browsers send the line breaks of a textarea as "\r\n". Dropping the "\r" of each pair turns
    // "a\r\nb" into "a\nb"; a "\r" on its own stays. This must come before the comparison below,
    // or a default message of several lines would never match.
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') continue;
        joined += sent[i];
    }
    std::string footer = text::trimmed(joined);
    // Stored empty, the default keeps following the language.
    return footer == LibrarySettings::defaultReceiptFooter() ? "" : footer;
}

std::string wholePage(LibraryStore& store, const Req& req, const LibrarySettings& shown) {
    return staffPage(tr("section|Receipts"), "/settings/receipts", receiptSettingsPage(req, shown), store, req);
}

// The two saves differ only in their message.
http::Response saved(Req& req, bool withMessage) {
    // Shared by both lambdas: the first fills it before saveSettings can refuse, and the second
    // draws the page from it.
    LibrarySettings typed;
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& store) {
                typed = postedReceiptSettings(store.settings(), req);
                store.saveSettings(typed);
            },
            [&](LibraryStore& store) { return wholePage(store, req, typed); }))
        return *refused;
    if (withMessage) req.flash(tr("Saved."));
    return redirectResponse("/settings/receipts");
}

}  // namespace

std::string receiptSettingsPage(const Req& req, const LibrarySettings& s) {
    std::string papers;
    for (auto size : allCases<ReceiptSize>())
        papers += optionTag(rawValue(size), tr(rawValue(size)), s.receiptSize == size);
    // An empty stored message is shown as the default text. Saving the form untouched posts that
    // text back, and footerAsSaved turns it into empty again.
    std::string message =
        text::trimmed(s.receiptFooter).empty() ? LibrarySettings::defaultReceiptFooter() : s.receiptFooter;
    return "<form method=\"post\" action=\"/settings/receipts/save\" class=\"card\">" + csrfInput(req) +
           settingsCheckbox("receiptsAuto", tr("Print a receipt each time a book is lent"), s.receiptsAuto) +
           "<label for=\"f-receiptSize\">" + htmlEscape(tr("Paper")) +
           "</label><select id=\"f-receiptSize\" name=\"receiptSize\">" + papers + "</select>" +
           "<label for=\"f-receiptFooter\">" + htmlEscape(tr("Message")) +
           "</label><textarea id=\"f-receiptFooter\" name=\"receiptFooter\" rows=\"3\">" + htmlEscape(message) +
           "</textarea><p class=\"row\"><button>" + htmlEscape(tr("Save")) +
           "</button><a class=\"button plain\" href=\"/receipt/test\" target=\"_blank\">" +
           htmlEscape(tr("Print Test Receipt")) + "</a></p>" +
           helpText(tr("The receipt lists every book the student has out with its return date, anything reserved "
                       "for them, and any fines owed, under the school name and logo. You can also print one any "
                       "time with Print Receipt on the Desk.")) +
           helpText(tr("Receipts open as a page in your browser, where you pick the printer and paper in the print "
                       "dialog. If a printer is named above, receipts go straight to that printer connected to the "
                       "computer running Vevuvez, as plain text, with no dialog; this suits a receipt printer at the "
                       "main desk.")) +
           "</form>";
}

// `s` is a copy of the stored settings, so whatever isn't set here keeps its value.
LibrarySettings postedReceiptSettings(LibrarySettings s, const Req& req) {
    s.receiptsAuto = postedCheckbox(req, "receiptsAuto");
    // A size that is missing or unknown leaves the stored one in place.
    if (auto size = fromRawValue<ReceiptSize>(req.value("receiptSize"))) s.receiptSize = *size;
    // The form drawn above has no such field, so saving from it keeps the stored printer. The
    // checkbox differs: its absence means off.
    if (req.form.contains("receiptPrinter")) s.receiptPrinter = req.value("receiptPrinter");
    s.receiptFooter = footerAsSaved(req);
    return s;
}

void registerReceiptRoutes(AppState& app, http::Router& router) {
    // Puts the administrator gate ahead of a handler, so a librarian is sent away before it reads
    // or changes anything.
    auto gated = [&app](const char* method, http::Response (*handle)(Req&)) {
        return pageRoute(app, method, 0, true, false, [handle](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    // Not gated, unlike the routes below: librarians print receipts for students too.
    router.add("GET", "/receipt", pageRoute(app, "GET", 0, true, false, studentReceipt));
    router.add("GET", "/receipt/test", gated("GET", sampleReceipt));
    router.add("GET", "/settings/receipts", gated("GET", [](Req& req) {
                   return htmlResponse(
                       req.app.withStore([&](LibraryStore& store) { return wholePage(store, req, store.settings()); }));
               }));
    router.add("POST", "/settings/receipts/save", gated("POST", [](Req& req) { return saved(req, true); }));
    router.add("POST", "/settings/receipts/test", gated("POST", [](Req& req) { return saved(req, false); }));
}

}  // namespace vevuvez::web
