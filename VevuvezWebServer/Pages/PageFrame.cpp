/*
 * Builds the HTML around page bodies by appending to strings, and the small elements that pages
 * share. staffPage reads the settings, then draws the side navigation from navItems, the sections
 * when the active path starts with /settings, a damage warning, the flash, the body and last the
 * sound script. plainPage wraps a body with styles alone. Covers come from coverImage, which falls
 * back to generatedCover for a book without a stored picture. Titles and labels are escaped here,
 * but bodies go in as they are, so callers must pass finished markup.
 */
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezKit/Core/StoredTexts.hpp"

#include <charconv>
#include <cstdio>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Catalogue/CoverDesign.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezWebServer/Core/TaskLocals.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/SoundCues.hpp"

namespace vevuvez::web {

namespace {

const char* const viewport = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";

std::string schoolName(const LibrarySettings& settings) {
    // An unset name falls back to a translated text. The result is not escaped yet; staffPage does
    // that.
    return settings.schoolName.empty() ? tr("For Vavoduv") : settings.schoolName;
}

// The shortest text that reads back as the same number; a whole number keeps ".0".
std::string shortestDecimal(double value) {
    char buffer[64];
    // A number too long for the buffer makes to_chars report an error, and std::to_string takes
    // over.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // 46 is written as "46" and becomes "46.0", while 3.25 stays as it is. The letters i and n
    // keep inf and nan from getting the ending.
    if (text.find_first_of(".ein") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string pageLanguageCode() { return VevuvezLocalisation::languageCode(); }

std::vector<NavItem> navItems(LibraryStore& store, const LibrarySettings& settings, const Req& req) {
    // Counted, not listed: every staff page shows it, and a school has hundreds of books out.
    int64_t loans = store.openLoanCount();
    int64_t reservations = store.reservationCount();  // the waiting and ready ones
    // Read even while its item is hidden.
    int64_t fines = store.outstandingFineCount();

    std::vector<NavItem> items = {
        {"/", tr("Desk"), 0},
        {"/books", tr("Books"), 0},
        {"/students", tr("Students"), 0},
        {"/loans", tr("On Loan"), loans},
        {"/reservations", tr("Reservations"), reservations},
    };
    if (settings.finesEnabled) items.push_back({"/fines", tr("Fines"), fines});
    items.push_back({"/reports", tr("Reports"), 0});
    items.push_back({"/reminders", tr("Reminders"), 0});
    items.push_back({"/classset", tr("Class Sets"), 0});
    items.push_back({"/stocktake", tr("Stocktake"), 0});
    // Unlike the counts above, this one fetches the open requests and takes the size of the list,
    // so it is read only while the item is shown.
    if (settings.studentRequests)
        items.push_back({"/requests", tr("Requests"), int64_t(store.bookRequests(RequestState::open).size())});
    items.push_back({"/labels", tr("Labels & Cards"), 0});
    // With logins off there is no staff member to ask about, so the item is shown to everyone.
    // This decides only whether the link is drawn.
    if (!req.loginsOn || (req.staff && req.staff->isAdministrator())) {
        items.push_back({"/settings", tr("Settings"), 0});
    }
    return items;
}

std::string staffPage(std::string_view title, std::string_view activePath, std::string_view body, LibraryStore& store,
                      const Req& req) {
    LibrarySettings settings = store.settings();
    // Escaped once here, because it goes into both the page title and the side navigation.
    std::string school = htmlEscape(schoolName(settings));
    bool onSettings = activePath.starts_with("/settings");

    std::string html = "<!doctype html><html lang=\"" + htmlEscape(pageLanguageCode()) +
                       "\"><head><meta charset=\"utf-8\">" + viewport + "<title>" + htmlEscape(title) + " – " + school +
                       "</title><style>" + pageCSS(settings.schoolColour) +
                       "</style><script src=\"/page.js\" defer></script></head><body>";

    html += "<div class=\"layout\"><nav class=\"side\" aria-label=\"" + htmlEscape(tr("Sections")) + "\">";
    // The burger label below toggles this box through the id navtoggle, so the id and the label's
    // "for" must change together.
    html +=
        "<input type=\"checkbox\" id=\"navtoggle\" class=\"navtoggle\" aria-label=\"" + htmlEscape(tr("Menu")) + "\">";
    html += "<div class=\"head\"><div class=\"brand\">Vevuvez</div><div class=\"sub\">" + school +
            "</div><label for=\"navtoggle\" class=\"burger\" aria-hidden=\"true\">☰</label></div>";

    html += "<div class=\"links\">";
    for (const NavItem& item : navItems(store, settings, req)) {
        // Settings stays lit on its sections, so /settings/loans marks it too; the other items
        // need an exact match.
        bool active = item.path == "/settings" ? onSettings : item.path == activePath;
        html += "<a href=\"" + htmlEscape(item.path) + "\"" + (active ? " class=\"on\"" : "") + "><span>" +
                htmlEscape(item.title) + "</span>";
        if (item.badge >= 1) html += "<span class=\"badge\">" + std::to_string(item.badge) + "</span>";
        html += "</a>";
    }
    html += "<div class=\"spacer\"></div>";

    // The link opens a new tab, and noopener keeps that tab from reaching this page through
    // window.opener.
    if (WebConfig::current().publicLibrary) {
        html +=
            "<a href=\"/library\" target=\"_blank\" rel=\"noopener\">" + htmlEscape(tr("Open Student Window")) + "</a>";
    }

    html +=
        "<div class=\"muted\" style=\"padding:8px 10px 0;font-size:12px\">" + htmlEscape(tr("Appearance")) + "</div>";
    // Switching the appearance leads back to the navigation entry, which may be less exact than
    // the page being read; an empty path leads to the desk.
    std::string back = percentEncoded(activePath.empty() ? std::string_view("/") : activePath);
    const std::string& current = pageAppearance();
    // The empty value means following the system, and is marked when pageAppearance is empty.
    html += appearanceLink("", tr("System"), current, back);
    html += appearanceLink("light", tr("Light"), current, back);
    html += appearanceLink("dark", tr("Dark"), current, back);

    // Only the first entry is offered, so the wording "most recent change" relies on undoList
    // giving the newest first.
    auto undo = store.undoList();
    if (!undo.empty()) {
        html += "<a href=\"/undo\" title=\"" +
                htmlEscape(tr("Takes back your most recent change, if nothing else has touched those records since.")) +
                "\">" + htmlEscape(storedTexts::undoAction(tr("Undo %@"), undo.front().title)) + "</a>";
    }

    html += "<a href=\"/feedback\">" + htmlEscape(tr("Report an Issue")) + "</a>";
    html += "<a href=\"/feedback?feature=1\">" + htmlEscape(tr("Feature Request")) + "</a>";

    // Signing out changes the session, so it is a posted form with the form token instead of a
    // plain link.
    if (req.loginsOn && req.staff) {
        html += "<form method=\"post\" action=\"/logout\"><input type=\"hidden\" name=\"_csrf\" value=\"" +
                htmlEscape(req.csrf) + "\"><button class=\"plain small\" style=\"width:100%;margin-top:6px\">" +
                htmlEscape(tr("Sign Out (%@)", {FormatArg(req.staff->displayName)})) + "</button></form>";
    }
    html += "</div></nav>";

    if (onSettings) {
        html += "<nav class=\"subnav\" aria-label=\"" + htmlEscape(tr("Settings")) + "\">";
        for (const SettingsSection& section : settingsSections) {
            // Compared exactly: a prefix test would light the first section, /settings, on the
            // pages of the others as well.
            html += "<a href=\"" + htmlEscape(section.path) + "\"" +
                    (section.path == activePath ? " class=\"on\"" : "") + ">" + htmlEscape(tr(section.title)) + "</a>";
        }
        html += "</nav>";
    }

    html += "<main><h1>" + htmlEscape(title) + "</h1>";
    // This is a lasting state and not a one-time message, so it is drawn anew on each staff page
    // while the damage lasts.
    if (req.app.libraryDamaged()) {
        html += "<div class=\"flash error\" role=\"alert\">" + htmlEscape(LibraryStore::damagedMessage()) +
                " <a href=\"/settings/backups\">" + htmlEscape(tr("Backups")) + "</a></div>";
    }
    if (auto flash = req.takeFlash()) {
        html += std::string("<div class=\"") + (flash->isError ? "flash error" : "flash") + "\" role=\"status\">" +
                htmlEscape(flash->text);
        if (!flash->link.empty())
            html += " <a href=\"" + htmlEscape(flash->link) + "\">" + htmlEscape(flash->linkText) + "</a>";
        html += "</div>";
    }
    html += body;
    html += "</main></div>";
    // The cue is taken even when sounds are off, so it is used up and not left for a later page.
    html += soundScript(req.takeSound(), settings, req.scriptNonce);
    html += "</body></html>";
    return html;
}

std::string plainPage(std::string_view title, std::string_view body, bool wide, LibraryStore& store) {
    LibrarySettings settings = store.settings();
    // The margin rule follows pageCSS so that it wins over an equally specific rule there.
    return "<!doctype html><html lang=\"" + htmlEscape(pageLanguageCode()) + "\"><head><meta charset=\"utf-8\">" +
           viewport + "<title>" + htmlEscape(title) + "</title><style>" + pageCSS(settings.schoolColour) +
           " main { margin: 0 auto; }</style></head><body><main style=\"max-width:" + (wide ? "1000" : "440") +
           "px\">" + std::string(body) + "</main></body></html>";
}

std::string optionTag(std::string_view value, std::string_view label, bool selected) {
    return "<option value=\"" + htmlEscape(value) + "\"" + (selected ? " selected" : "") + ">" + htmlEscape(label) +
           "</option>";
}

std::string listLimitNote(std::string_view shownOfAll, std::string_view narrowing) {
    return "<p class=\"muted list-limit\" role=\"status\">" + htmlEscape(shownOfAll) + " " + htmlEscape(narrowing) +
           "</p>";
}

std::string coverImage(const Book& book, bool big) {
    std::string cssClass = big ? "cover big" : "cover";
    if (book.hasCover) {
        return "<img class=\"" + cssClass + "\" alt=\"\" loading=\"lazy\" src=\"/cover/" + std::to_string(book.id) +
               "\">";
    }
    return big ? generatedCover(book, cssClass, false, 140, 200) : generatedCover(book, cssClass, false, 46, 66);
}

std::string generatedCover(const Book& book, std::string_view cssClass, bool fluid, double width, double height) {
    // Without a title there is nothing to draw from: an empty box keeps the caller's class but
    // gets no size, colour or label.
    if (book.title.empty()) return "<div class=\"" + htmlEscape(cssClass) + "\"></div>";

    CoverDesign design(book.title, book.authors);
    auto layout = design.layout(width, height);
    // A fluid cover needs lengths that grow with it, and 1cqw is a hundredth of the container's
    // width. On a cover 140 wide, a margin of 20 becomes 20 / 140 * 100, written "14.29cqw"; a
    // fixed cover gets "20.0px". It is called only for covers at least 50 wide, so the division
    // never meets a zero width.
    auto length = [&](double value) {
        if (!fluid) return shortestDecimal(value) + "px";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2fcqw", value / layout.coverWidth * 100);
        return std::string(buffer);
    };

    std::string spans;
    // Narrower covers carry no lettering; the title and authors still reach screen readers through
    // the aria-label below.
    if (layout.coverWidth >= 50) {
        spans = "<span class=\"gt\" style=\"font-size:" + length(layout.titleSize) +
                ";margin-top:" + length(0.1 * height) + "\">" + htmlEscape(book.title) + "</span>";
        if (!book.authors.empty()) {
            spans += "<span class=\"ga\" style=\"font-size:" + length(layout.authorSize) +
                     ";margin-bottom:" + length(0.06 * height) + "\">" + htmlEscape(book.authors) + "</span>";
        }
    }

    // Joined unescaped, because the whole label is escaped once when the element is written.
    std::string label = book.title + (book.authors.empty() ? "" : ", " + book.authors);
    std::string style = "background:" + design.cssBackground() + ";";
    if (fluid) {
        // The order is top, right, bottom, left, so the wider 13% is on the left, where a fixed
        // cover has its gutter. No width or height is set here.
        style += "padding:0 7% 0 13%";
    } else {
        style += "width:" + shortestDecimal(layout.coverWidth) + "px;height:" + shortestDecimal(height) +
                 "px;padding:0 " + shortestDecimal(0.07 * layout.coverWidth) + "px 0 " +
                 shortestDecimal(layout.gutter) + "px";
    }
    return "<div class=\"" + htmlEscape(cssClass) + " gen\" role=\"img\" aria-label=\"" + htmlEscape(label) +
           "\" style=\"" + htmlEscape(style) + "\">" + spans + "</div>";
}

std::string appearanceLink(std::string_view value, std::string_view label, std::string_view current,
                           std::string_view back) {
    // The value is escaped for HTML but not percent-encoded, so it must be a plain word such as
    // "light".
    return "<a href=\"/appearance?set=" + htmlEscape(value) + "&amp;back=" + htmlEscape(back) + "\"" +
           (value == current ? " class=\"on\"" : "") + ">" + htmlEscape(label) + "</a>";
}

}  // namespace vevuvez::web
