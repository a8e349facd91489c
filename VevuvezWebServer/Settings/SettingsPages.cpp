/*
 * Draws the general, loans, students and sounds settings pages and saves what they post, along
 * with the school logo and the holidays. A page's main form goes to /settings/save with the name
 * of its section. There saveSection reads the posted fields into a copy of the stored settings and
 * saves the copy; if that is refused, the same page is drawn again from the copy. A section
 * therefore has to be known to both applySettingsSection and settingsSectionPage. The logo and the
 * holidays have forms and routes of their own, so they change at once and leave the main form's
 * settings alone.
 */
#include "VevuvezWebServer/Settings/SettingsPages.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "OstrinLocalisation/AppLanguage.hpp"
#include "OstrinLocalisation/Translator.hpp"
#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezKit/Circulation/HolidayPeriod.hpp"
#include "VevuvezKit/Circulation/Money.hpp"
#include "VevuvezKit/Core/Calendar.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/RegionStyle.hpp"
#include "VevuvezWebServer/Core/RequestLog.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"
#include "VevuvezWebServer/Pages/SoundCues.hpp"
#include "VevuvezWebServer/Pupils/ReadingSettingsPage.hpp"
#include "VevuvezWebServer/Settings/FormBlocks.hpp"

namespace vevuvez::web {

namespace {

// The most that amount() lets through, which is 10,000.00 in a currency with two decimals.
constexpr int64_t largestAmount = 1'000'000;  // minor units

// `forID` is the whole id of the control, with the "f-" already in front.
std::string label(std::string_view forID, std::string_view text) {
    return "<label for=\"" + std::string(forID) + "\">" + htmlEscape(text) + "</label>";
}

std::string grid(std::string_view inner) { return "<div class=\"grid2\">" + std::string(inner) + "</div>"; }

std::string number(int64_t value) { return std::to_string(value); }

// Replaces the whole list, which the settings keep as JSON text in one field; settings.holidays()
// is the way back. The change is just in this copy until the caller saves the settings.
void setHolidays(LibrarySettings& settings, const std::vector<HolidayPeriod>& periods) {
    Json list = Json::array();
    for (const auto& period : periods) list.push_back(period.toJson());
    settings.holidaysJSON = list.dump();
}

// Returned as a card with forms of its own, so it has to be placed after the page's main form:
// HTML doesn't allow one form inside another.
std::string logoCard(LibraryStore& store, const Req& req) {
    bool hasLogo = store.schoolLogo().has_value();
    std::string html =
        "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(tr("Logo")) + "</h2><div class=\"row\"><br>";
    if (hasLogo) {
        // The logo's address stays the same when the picture changes, so a browser could go on
        // showing its cached copy. The current time in the query makes the address a new one on
        // each later visit and the picture is fetched again.
        auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        html += "<img src=\"/logo?v=" + std::to_string(seconds) +
                "\" alt=\"\" style=\"width:80px;height:80px;object-fit:contain\">";
    } else {
        // An empty square of the same 80 pixels keeps the buttons in place when there is no logo.
        html +=
            "<div style=\"width:80px;height:80px;border-radius:12px;background:color-mix(in srgb, var(--text) 12%, "
            "transparent)\"></div>";
    }
    // Without multipart/form-data a browser posts just the file's name. The field's name, "file",
    // is what uploadLogo looks for.
    html += "<br><div><form method=\"post\" action=\"/settings/logo\" enctype=\"multipart/form-data\" class=\"row\">" +
            csrfInput(req) +
            "<br><input type=\"file\" name=\"file\" accept=\"image/png,image/jpeg,image/webp\" required aria-label=\"" +
            htmlEscape(tr("Choose Logo…")) + "\"><button class=\"plain small\">" + htmlEscape(tr("Choose Logo…")) +
            "</button></form><br>";
    if (hasLogo) {
        html += "<form method=\"post\" action=\"/settings/logo/remove\">" + csrfInput(req) +
                "<button class=\"plain small\" style=\"margin-top:6px\">" + htmlEscape(tr("Remove Logo")) +
                "</button></form>";
    }
    return html + "</div></div><br>" +
           helpText(tr("A PNG, JPEG or WebP image. A square logo with a transparent background looks best.")) +
           "</div>";
}

// Reads the general section into `s`. Nothing is stored here, so a later refusal by the store
// loses no earlier setting.
void saveGeneral(LibrarySettings& s, const Req& req) {
    s.schoolName = req.value("schoolName");
    std::string language = req.value("language");
    // A missing choice falls back to "System", the same value that languageOptions gives its first
    // entry, so the setting isn't left blank.
    s.language = language.empty() ? "System" : language;
    auto region = fromRawValue<RegionStyle>(req.value("region"));
    // An unknown region is ignored and the stored one stays. When the region is the same as
    // before, the symbol isn't looked at either.
    if (region && *region != s.region) {
        // The old region's usual symbol follows the region; one the school chose stays.
        if (s.currencySymbol == RegionStyles::currencySymbol(s.region))
            s.currencySymbol = RegionStyles::currencySymbol(*region);
        // Set last, because the test above needs the old region to tell its usual symbol from one
        // the school chose.
        s.region = *region;
    }
    // A colour input has no empty state and posts some colour even when none was wanted. The box
    // is what says "no colour", so it is asked first and the picker's value is then ignored.
    s.schoolColour =
        postedCheckbox(req, "useBrowserColour") ? "" : LibrarySettings::normalisedColour(req.value("schoolColour"));
    // As typed: the store refuses one past its bound, as it does over the API; nothing is cut.
    s.studentIDPrefix = text::trimmedSpacesAndTabs(req.value("studentIDPrefix"));
    // The limits are the same as those on the number field in generalSettingsPage; change them
    // together.
    s.studentIDDigits = req.int_("studentIDDigits", 1, 12, s.studentIDDigits);
    s.studentIDStart = req.int_("studentIDStart", 1, 999'999'999, s.studentIDStart);
}

// Blank keeps the amount; text that is no amount is refused, as the API refuses it, rather than
// kept silently.
int64_t amount(const Req& req, std::string_view name, const std::string& label, int64_t current) {
    // Blank is settled before parsing, so clearing a field isn't treated as a mistake; to switch
    // an amount off, 0 has to be typed.
    std::string typed = req.value(name);
    if (typed.empty()) return current;
    auto parsed = Money::parse(typed);
    // Throwing ends the reading of the section before anything is saved. The exception carries the
    // field's name and a message with its label, so the user learns which of the amounts was
    // wrong.
    if (!parsed) throw InvalidArgument(std::string(name), tr("%@ needs an amount like 2.50.", {label}));
    // A minus before the digits makes the amount negative, which the store refuses in words.
    const std::string_view before = std::string_view(typed).substr(0, typed.find_first_of("0123456789.,"));
    // Looks just at the text before the first digit or separator. For "-2.50" that is "-", so the
    // 250 that was parsed comes back as -250; a minus further on isn't seen by this test.
    if (before.find('-') != std::string_view::npos) return -*parsed;
    // A larger amount is lowered without a message: 2,500,000 minor units come back as 1,000,000.
    // Negative amounts have already left above and aren't capped.
    return std::min<int64_t>(*parsed, largestAmount);
}

// An amount as it was posted, for a form drawn again over a refusal; else as stored.
std::string typedAmount(const Req& req, const std::string& name, int64_t stored) {
    // amount() throws before anything is assigned, so the settings copy still holds the old amount
    // after a refusal. The text the user has to correct can therefore only come from the form
    // itself.
    if (req.form.contains(name)) return req.value(name);
    // Formatted without a currency symbol, so that the field holds a plain amount which can be
    // posted again unchanged.
    return Money::format(stored, "");
}

// Reads the loans section into `s`. The whole-number limits repeat those on the fields in
// loansSettingsPage, because a post needn't come from a browser that checks them.
void saveLoans(LibrarySettings& s, const Req& req) {
    s.loanDays = req.int_("loanDays", 1, 365, s.loanDays);
    // 0 is allowed and means no limit on the number of books, whereas a loan has to last at least
    // one day.
    s.maxLoansPerStudent = req.int_("maxLoansPerStudent", 0, 99, s.maxLoansPerStudent);
    s.reservationHoldDays = req.int_("reservationHoldDays", 0, 365, s.reservationHoldDays);
    s.onlineBookLookup = postedCheckbox(req, "onlineBookLookup");
    s.askToAddMissingBooks = postedCheckbox(req, "askToAddMissingBooks");
    s.currencySymbol = req.value("currencySymbol");
    s.finesEnabled = postedCheckbox(req, "finesEnabled");
    // This and the other two amounts can throw. By then `s` is partly changed, which does no harm
    // as it is a copy that the caller saves only after the whole section has been read.
    s.finePerDay = amount(req, "finePerDay", tr("Per day late"), s.finePerDay);
    s.fineGraceDays = req.int_("fineGraceDays", 0, 365, s.fineGraceDays);
    s.fineMaxPerLoan = amount(req, "fineMaxPerLoan", tr("Most per book"), s.fineMaxPerLoan);
    s.fineBlockAt = amount(req, "fineBlockAt", tr("Block at"), s.fineBlockAt);
}

// Accepts a text that is one whole number from end to end. "12" gives 12, while "12a", " 12",
// "+12", an empty text and a number too large for 64 bits give nothing. "-3" does give -3, so
// callers have to check the range themselves.
std::optional<int64_t> wholeNumber(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A post without a file is answered here with a message. Whether the bytes make a usable picture
// is left to setSchoolLogo, whose refusal comes back through refusedChange.
http::Response uploadLogo(Req& req) {
    auto file = req.files.find("file");
    if (file == req.files.end()) {
        req.flash(tr("Choose a picture."), true);
        return redirectResponse("/settings");
    }
    if (auto refused = refusedChange(req, [&](LibraryStore& s) { s.setSchoolLogo(file->second.data); }))
        return *refused;
    req.flash(tr("Saved."));
    return redirectResponse("/settings");
}

http::Response removeLogo(Req& req) {
    if (auto refused = refusedChange(req, [](LibraryStore& s) { s.setSchoolLogo(std::nullopt); })) return *refused;
    return redirectResponse("/settings");
}

// Adds one period to the stored list. It goes at the end, and its place in the list is what the
// Remove buttons later use to find it.
http::Response addHoliday(Req& req) {
    HolidayPeriod period{req.value("name"), req.value("start"), req.value("end")};
    // Leaving the function below early isn't a refusal as far as refusedChange is concerned, so
    // this flag is what tells a saved holiday from one that was turned down.
    bool added = false;
    if (auto refused = refusedChange(req, [&](LibraryStore& store) {
            if (!period.isValid() || period.name.empty()) return;
            // The list is read and written back in the same call on the store, so the addition
            // builds on the list as it is now and not as the page showed it.
            LibrarySettings settings = store.settings();
            auto periods = settings.holidays();
            periods.push_back(period);
            setHolidays(settings, periods);
            store.saveSettings(settings);
            added = true;
        }))
        return *refused;
    if (added)
        req.flash(tr("Saved."));
    else
        req.flash(tr("Check the name and that the last day isn't before the first."), true);
    return redirectResponse("/settings/loans");
}

// Only the period the page showed at that place is removed: a list changed since the page was
// drawn would otherwise lose another one.
http::Response removeHoliday(Req& req) {
    auto at = req.params.find("index");
    // The place comes from the address. Text that isn't a whole number can't have come from a
    // Remove button, so it is answered with a plain redirect.
    auto index = wholeNumber(at == req.params.end() ? "" : at->second);
    if (!index) return redirectResponse("/");
    HolidayPeriod shown{req.value("name"), req.value("start"), req.value("end")};
    bool stale = false;
    if (auto refused = refusedChange(req, [&](LibraryStore& store) {
            LibrarySettings settings = store.settings();
            auto periods = settings.holidays();
            // Negative numbers pass wholeNumber and are caught here, together with places past the
            // end of a list that has become shorter. Nothing is changed and no message is shown.
            if (*index < 0 || *index >= int64_t(periods.size())) return;
            // Say the page showed A, B and C, and A has since been removed. The button for B posts
            // place 1 with B's name and dates, but C is there now; they differ, so C is kept and
            // the user is asked to look again.
            if (periods[size_t(*index)] != shown) {
                stale = true;
                return;
            }
            periods.erase(periods.begin() + *index);
            setHolidays(settings, periods);
            store.saveSettings(settings);
        }))
        return *refused;
    if (stale) req.flash(tr("The holidays have changed. Check the list and try again."), true);
    return redirectResponse("/settings/loans");
}

// The Google Books key of this computer: a new one posted replaces it, the box ticked removes it.
bool saveLookupKey(const Req& req) {
    // Returns false only when writing the key failed. With no box ticked and nothing typed it
    // returns true and leaves the key alone, because the page doesn't show the saved key and a
    // blank field can't mean that it should go.
    if (postedCheckbox(req, "removeLookupKey")) return BookLookup::saveKey("");
    if (std::string key = text::trimmed(req.value("lookupKey")); !key.empty()) return BookLookup::saveKey(key);
    return true;
}

http::Response saveSection(Req& req) {
    std::string section = req.value("section");
    // Checked before anything is saved, so a refused key changes nothing.
    if (std::string key = text::trimmed(req.value("lookupKey"));
        section == "loans" && !key.empty() && !BookLookup::isUsableKey(key)) {
        req.flash(tr("That isn't an API key: a key has no spaces or line breaks."), true);
        return redirectResponse("/settings/loans");
    }
    // Shared by the two functions below: the first fills it, and the second draws the refused page
    // from it.
    LibrarySettings typed;
    if (auto refused = refusedAsTyped(
            req,
            [&](LibraryStore& store) {
                typed = store.settings();
                // Starting from the stored settings and changing one section leaves the others as
                // they are. An unknown section changes nothing at all.
                applySettingsSection(typed, req, section);
                store.saveSettings(typed);
            },
            [&](LibraryStore& store) { return settingsSectionPage(store, req, section, typed); }))
        return *refused;
    // The key lives in a file outside the database, so the two can't be saved as one step. It
    // comes second so that settings the store refuses leave the key untouched; if the key then
    // fails, the settings stay saved and the message speaks of the key alone.
    if (section == "loans" && !saveLookupKey(req)) {
        req.flash(tr("The key couldn't be saved. Check that the library's folder can be written to."), true);
        return redirectResponse("/settings/loans");
    }
    // Has to come before the message, so that after a change of language "Saved." already appears
    // in the new one.
    req.app.applyLanguage();
    req.flash(tr("Saved."));
    // Percent-encoded, so that no posted byte reaches the header.
    return redirectResponse(section == "general" ? "/settings" : "/settings/" + percentEncoded(section));
}

}  // namespace

// "System" is put first by hand and skipped in the loop, since it would otherwise appear twice if
// the translator lists it.
std::string languageOptions(std::string_view current) {
    std::string html = optionTag("System", tr("System"), current == "System");
    for (auto language : ostrin::Translator::availableLanguages()) {
        if (language == ostrin::AppLanguage::system) continue;
        std::string code = ostrin::AppLanguages::rawValue(language);
        html += optionTag(code, ostrin::AppLanguages::displayName(language), current == code);
    }
    return html;
}

std::string generalSettingsPage(LibraryStore& store, const Req& req) {
    return generalSettingsPage(store, req, store.settings());
}

// `s` is either what the store holds or the copy from a refused save, so the fields are filled
// from it and not from store.settings().
std::string generalSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    std::string languages = languageOptions(s.language);
    std::string regions;
    for (auto region : {RegionStyle::uk, RegionStyle::us})
        regions += optionTag(std::string(rawValue(region)), RegionStyles::title(region), s.region == region);
    // Empty when the school has set no colour, which decides both the picker's starting colour and
    // the box beside it.
    std::string colour = LibrarySettings::normalisedColour(s.schoolColour);

    // With no colour set the picker shows a stand-by blue and the box is ticked, so saveGeneral
    // ignores that blue. The example ID in the help is made from the settings shown, with the
    // first number raised to at least 1.
    std::string card =
        labelledInput("schoolName", tr("School name"), "text", s.schoolName) + label("f-language", tr("Language")) +
        "<select id=\"f-language\" name=\"language\">" + languages + "</select>" + label("f-region", tr("Region")) +
        "<select id=\"f-region\" name=\"region\">" + regions + "</select>" +
        helpText(tr("Wording (Grade and Homeroom, or Year and Form; American or British spelling), how dates are "
                    "written, and the usual currency symbol. The language is chosen separately.")) +
        "<h2>" + htmlEscape(tr("Student IDs")) + "</h2>" +
        grid(labelledInput("studentIDPrefix", tr("Starts with"), "text", s.studentIDPrefix, "maxlength=\"12\"") +
             labelledInput("studentIDDigits", tr("Digits"), "number", number(s.studentIDDigits),
                           "min=\"1\" max=\"12\"") +
             labelledInput("studentIDStart", tr("First number"), "number", number(s.studentIDStart), "min=\"1\"")) +
        helpText(tr("A new student's ID, and the ID of an imported student who has none, is made from these: for "
                    "example %@. It carries on from the highest number already used, so an ID is never given out "
                    "twice.",
                    {s.formatStudentID(std::max<int64_t>(s.studentIDStart, 1))})) +
        label("f-colour", tr("School colour")) +
        "<div class=\"row\"><input id=\"f-colour\" type=\"color\" name=\"schoolColour\" value=\"" +
        htmlEscape(colour.empty() ? "#0a84ff" : colour) + "\" style=\"width:64px;height:36px;padding:2px\">" +
        settingsCheckbox("useBrowserColour", tr("Use System Accent"), colour.empty()) + "</div>" +
        helpText(tr("Used for highlights in the windows, the student window and student cards. When it isn't set, "
                    "the computer's accent colour is used."));

    // The logo card comes after the form and not inside it, as it brings forms of its own.
    std::string body = settingsSaveForm(req, "general", settingsCard("", card)) + logoCard(store, req);
    return staffPage(tr("section|General"), "/settings", body, store, req);
}

namespace {

// The catalogue comes from the server's configuration file; its key, never shown again, is kept
// beside the library.
std::string lookupServiceBlock() {
    // With another catalogue no key field is drawn, so saving the page then leaves a Google Books
    // key kept from before as it is.
    if (WebConfig::current().bookLookup != BookLookupService::googleBooks)
        return helpText(
            tr("Books are looked up in Open Library, which needs no key. The server's configuration "
               "file can choose Google Books instead."));
    // Just the fact that there is a key reaches the page: it picks the placeholder and decides
    // whether the box to remove it is offered.
    const bool saved = !BookLookup::savedKey().empty();
    std::string html =
        grid(labelledInput("lookupKey", tr("Google Books API key"), "password", "",
                           "autocomplete=\"off\" placeholder=\"" +
                               htmlEscape(saved ? tr("Saved; type a new one to replace it") : tr("None")) + "\""));
    if (saved) html += settingsCheckbox("removeLookupKey", tr("Remove the saved key"), false);
    return html + helpText(tr("Books are looked up in Google Books. Without a key, books it doesn't know are looked "
                              "up in Open Library. The key is kept in a private file beside the library database, "
                              "not in the database or its backups."));
}

}  // namespace

std::string loansSettingsPage(LibraryStore& store, const Req& req) {
    return loansSettingsPage(store, req, store.settings());
}

// Draws the three cards of the main form and the holidays below it. The number fields are filled
// from `s`, the three amounts through typedAmount, so that a refused amount is shown just as it
// was typed.
std::string loansSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    std::string loans =
        grid(labelledInput("loanDays", tr("Loan period"), "number", number(s.loanDays), "min=\"1\" max=\"365\"") +
             labelledInput("maxLoansPerStudent", tr("Books at once"), "number", number(s.maxLoansPerStudent),
                           "min=\"0\" max=\"99\"") +
             labelledInput("reservationHoldDays", tr("Keep for"), "number", number(s.reservationHoldDays),
                           "min=\"0\" max=\"365\"") +
             labelledInput("currencySymbol", tr("Currency"), "text", s.currencySymbol, "maxlength=\"3\"")) +
        helpText(tr("Each student can have this many books out at once (0 means no limit). Staff can lend more with "
                    "Lend Anyway."));
    std::string adding =
        settingsCheckbox("onlineBookLookup", tr("Look up book details online"), s.onlineBookLookup) +
        helpText(tr("Fills in the title, author and cover from the internet when you press Look Up on a book's ISBN, "
                    "and in imports. Turn it off to keep everything on this computer.")) +
        lookupServiceBlock() +
        settingsCheckbox("askToAddMissingBooks",
                         tr("Offer to add a book that isn't in the library when checking it out"),
                         s.askToAddMissingBooks) +
        helpText(tr("If a book you scan or type at the Desk isn't found, you are asked whether to add it."));
    // The amounts are text fields and not number fields, so that amounts written in different ways
    // reach Money::parse; inputmode still brings up a number pad on a phone.
    std::string fines =
        settingsCheckbox("finesEnabled", tr("Charge fines for late books"), s.finesEnabled) +
        grid(labelledInput("finePerDay", tr("Per day late"), "text", typedAmount(req, "finePerDay", s.finePerDay),
                           "inputmode=\"decimal\"") +
             labelledInput("fineGraceDays", tr("Grace period"), "number", number(s.fineGraceDays), "min=\"0\"") +
             labelledInput("fineMaxPerLoan", tr("Most per book"), "text",
                           typedAmount(req, "fineMaxPerLoan", s.fineMaxPerLoan), "inputmode=\"decimal\"") +
             labelledInput("fineBlockAt", tr("Block at"), "text", typedAmount(req, "fineBlockAt", s.fineBlockAt),
                           "inputmode=\"decimal\"")) +
        helpText(tr("A fine is charged when a late book is returned: the whole days late after the grace period, "
                    "times the daily amount, up to the most per book (0 for no limit). Students who owe the “block "
                    "at” amount can't borrow until they pay (0 never stops them); staff can still lend with Lend "
                    "Anyway. Fines are listed under Fines in the sidebar."));

    // The holidays have an add form and a Remove form for each row, so their card has to stand
    // outside the main form.
    std::string body =
        settingsSaveForm(req, "loans",
                         settingsCard(tr("Lending rules"), loans) + settingsCard(tr("Adding books"), adding) +
                             settingsCard(tr("Late fines"), fines)) +
        holidaysCard(req, s);
    return staffPage(tr("section|Loans"), "/settings/loans", body, store, req);
}

std::string studentsSettingsPage(LibraryStore& store, const Req& req) {
    return studentsSettingsPage(store, req, store.settings());
}

std::string studentsSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    std::string card = settingsCheckbox("studentsCanBorrow", tr("Borrow books"), s.studentsCanBorrow) +
                       settingsCheckbox("studentsCanReturn", tr("Give back books"), s.studentsCanReturn) +
                       settingsCheckbox("studentsCanReserve", tr("Reserve books that are out"), s.studentsCanReserve) +
                       helpText(tr("These apply to the student window. Every action asks for the student's ID, and "
                                   "giving a book back only works with the ID of the student who borrowed it."));
    std::string body = settingsSaveForm(req, "students", settingsCard(tr("What students can do"), card));
    return staffPage(tr("section|Students"), "/settings/students", body, store, req);
}

std::string soundsSettingsPage(LibraryStore& store, const Req& req) {
    return soundsSettingsPage(store, req, store.settings());
}

std::string soundsSettingsPage(LibraryStore& store, const Req& req, const LibrarySettings& s) {
    std::string buttons;
    // The words are the English texts that tr looks up further down, so they have to match the
    // translation entries.
    for (auto [cue, text] : {std::pair{SoundCue::checkedOut, "Book Out"}, std::pair{SoundCue::checkedIn, "Book In"},
                             std::pair{SoundCue::reserved, "Reserved"}, std::pair{SoundCue::error, "Problem"}}) {
        // type="button" keeps these from submitting the form they stand in. They name the slider
        // instead of a fixed volume, so a new setting can be heard before it is saved.
        buttons += "<button type=\"button\" class=\"plain\" data-sound=\"" + rawValue(cue) +
                   "\" data-volume-from=\"f-soundVolume\">" + htmlEscape(tr(text)) + "</button>";
    }
    std::string card =
        settingsCheckbox("soundsEnabled", tr("Play sounds"), s.soundsEnabled) + label("f-soundVolume", tr("Volume")) +
        "<input id=\"f-soundVolume\" type=\"range\" name=\"soundVolume\" min=\"0\" max=\"100\" value=\"" +
        number(s.soundVolume) + "\" style=\"width:100%\">" + "<p class=\"row\">" + buttons + "</p>" +
        helpText(tr("A short sound plays when a book is booked out or in or reserved, and a different "
                    "one when something goes wrong, at the desk and in the student window."));
    // The try buttons sound even while the library's sounds are off; with them on, the frame
    // carries the same script.
    LibrarySettings soundsOn = s;
    // Changed in a copy, because the box on the page has to go on showing the real setting.
    soundsOn.soundsEnabled = true;
    std::string body = settingsSaveForm(req, "sounds", settingsCard("", card));
    // The nonce belongs to this request and marks the inline script as the page's own, which a
    // content security policy asks for.
    if (!s.soundsEnabled) body += soundScript(std::nullopt, soundsOn, req.scriptNonce);
    return staffPage(tr("section|Sounds"), "/settings/sounds", body, store, req);
}

// Reads just the posted section. A browser sends nothing for an unticked box, so reading the boxes
// of a section that wasn't on the page would look the same as switching them off.
void applySettingsSection(LibrarySettings& s, const Req& req, std::string_view section) {
    if (section == "general") {
        saveGeneral(s, req);
    } else if (section == "loans") {
        saveLoans(s, req);
    } else if (section == "sounds") {
        s.soundsEnabled = postedCheckbox(req, "soundsEnabled");
        s.soundVolume = req.int_("soundVolume", 0, 100, s.soundVolume);
    } else if (section == "students") {
        s.studentsCanBorrow = postedCheckbox(req, "studentsCanBorrow");
        s.studentsCanReturn = postedCheckbox(req, "studentsCanReturn");
        s.studentsCanReserve = postedCheckbox(req, "studentsCanReserve");
    } else if (section == "reading") {
        applyReadingSection(s, req);
    }
}

// The counterpart of applySettingsSection: it draws the page for the same section names. An
// unknown name has no page to draw again, so nothing is returned and the caller has to answer in
// another way.
std::optional<std::string> settingsSectionPage(LibraryStore& store, const Req& req, std::string_view section,
                                               const LibrarySettings& shown) {
    if (section == "general") return generalSettingsPage(store, req, shown);
    if (section == "loans") return loansSettingsPage(store, req, shown);
    if (section == "sounds") return soundsSettingsPage(store, req, shown);
    if (section == "students") return studentsSettingsPage(store, req, shown);
    if (section == "reading") return readingSettingsPage(store, req, shown);
    return std::nullopt;
}

// Lists the holidays with a Remove form for each and an add form below. The number in a row's
// address is its place in the stored list, counted from 0, so the rows have to stay in the stored
// order; sorting them here would break removeHoliday.
std::string holidaysCard(const Req& req, const LibrarySettings& settings) {
    auto periods = settings.holidays();
    std::string rows;
    for (size_t i = 0; i < periods.size(); ++i) {
        const auto& p = periods[i];
        // The period goes with its place, so that a list changed meanwhile loses nothing else.
        rows += "<tr><td><strong>" + htmlEscape(p.name) + "</strong></td><td class=\"muted\">" + htmlEscape(p.start) +
                " – " + htmlEscape(p.end) + "</td><td style=\"text-align:right\"><form method=\"post\" action=\"" +
                "/settings/holidays/" + std::to_string(i) + "/delete\">" + csrfInput(req) +
                hiddenInput("name", p.name) + hiddenInput("start", p.start) + hiddenInput("end", p.end) +
                "<button class=\"plain small\">" + htmlEscape(tr("Remove")) + "</button></form></td></tr>";
    }
    // Both dates start at today, so typing a name and pressing the button adds a holiday of one
    // day. The key is in the form that a date input takes as its value.
    std::string today = HolidayPeriod::dayKey(Calendar::current().day(Date::now()));
    std::string html = "<div class=\"card\"><h2 style=\"margin-top:0\">" + htmlEscape(tr("School holidays")) +
                       "</h2><br>" +
                       (periods.empty() ? helpText(tr("No holidays added.")) : "<table>" + rows + "</table>");
    html +=
        "<br><form method=\"post\" action=\"/settings/holidays\" class=\"grid2\" style=\"margin-top:12px\">" +
        csrfInput(req) + "<br>" +
        labelledInput("name", tr("Name"), "text", "", "placeholder=\"" + htmlEscape(tr("Half term")) + "\" required") +
        labelledInput("start", tr("First day closed"), "date", today) +
        labelledInput("end", tr("Last day closed"), "date", today) + "<br><p><button class=\"plain\">" +
        htmlEscape(tr("Add Holiday")) + "</button></p></form><br>" +
        helpText(tr("A book that would fall due during a holiday, or that is lent just before one, is due after "
                    "it. Days the school is closed are never counted as late.")) +
        "</div>";
    return html;
}

// The handlers keep a reference to `app`, so it has to outlive the router.
void registerSettingsRoutes(AppState& app, http::Router& router) {
    using Builder = std::string (*)(LibraryStore&, const Req&);
    // Takes a plain function pointer, and that type is what picks the two-parameter version of
    // each page function from its overloads. The page is built inside withStore, after the
    // administrator check.
    auto page = [&app](Builder build) {
        return pageRoute(app, "GET", 0, true, false, [&app, build](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return htmlResponse(app.withStore([&](LibraryStore& s) { return build(s, req); }));
        });
    };
    // Unlike the pages above, these handlers aren't run inside withStore; they enter the store
    // themselves for as long as their change needs it.
    auto post = [&app](http::Response (*handle)(Req&)) {
        return pageRoute(app, "POST", 0, true, false, [handle](Req& req) {
            if (auto away = administratorGate(req)) return *away;
            return handle(req);
        });
    };
    router.add("GET", "/settings", page(generalSettingsPage));
    router.add("POST", "/settings/logo", post(uploadLogo));
    router.add("POST", "/settings/logo/remove", post(removeLogo));
    router.add("GET", "/settings/loans", page(loansSettingsPage));
    router.add("GET", "/settings/students", page(studentsSettingsPage));
    router.add("GET", "/settings/sounds", page(soundsSettingsPage));
    router.add("POST", "/settings/holidays", post(addHoliday));
    // The router puts the part of the address at ":index" into req.params, where removeHoliday
    // reads it as text.
    router.add("POST", "/settings/holidays/:index/delete", post(removeHoliday));
    // One address serves the main forms of the different sections; the posted "section" field
    // tells them apart.
    router.add("POST", "/settings/save", post(saveSection));
}

}  // namespace vevuvez::web
