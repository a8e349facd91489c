/*
 * Builds the HTML that pupils' pages are made of and guards the look-up of a typed ID. pupilPage
 * wraps a body in the whole document and puts pupilTabs above it when a tab is given; bookTile
 * closes each tile with listingPill. Titles, authors and the school name are escaped here, but a
 * body goes in as it is, so it must already be finished HTML. pupilByTypedID and wrongPupilID
 * share two counters in the app state, one keyed by session token and one by client address.
 */
#include "VevuvezWebServer/Pupils/PupilFrame.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Reading/CustomLeaderboard.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"
#include "VevuvezWebServer/Core/WebResources.hpp"
#include "VevuvezWebServer/Pages/PageFrame.hpp"

namespace vevuvez::web {

namespace {

// substr cuts the count to what is there, so a text shorter than `start` just compares unequal.
bool beginsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

std::string pupilTabs(const LibrarySettings& settings, std::string_view current) {
    struct Tab {
        std::string_view id, path, title;
        bool shown;
    };
    // Built on each call because two entries depend on the settings. Array order is the order in
    // the bar, and Reading shows when either of its settings is on.
    const Tab tabs[] = {
        {"home", "/library", "Home", true},
        {"search", "/library/search", "Search", true},
        {"reading", "/library/me", "Reading", settings.readingJourney || settings.studentRequests},
        {"leaders", "/library/leaders", "Top readers", showsLeaderboards(settings)},
    };
    std::string html = "<nav class=\"libtabs\">";
    if (!settings.schoolName.empty()) html += "<span class=\"school\">" + htmlEscape(settings.schoolName) + "</span>";
    for (const auto& tab : tabs) {
        if (!tab.shown) continue;
        html += "<a href=\"" + std::string(tab.path) + "\"";
        // A `current` that matches no shown tab marks nothing.
        if (tab.id == current) html += " class=\"current\" aria-current=\"page\"";
        html += ">" + htmlEscape(tr(tab.title)) + "</a>";
    }
    return html + "</nav>";
}

std::string pupilPage(std::string_view title, std::string_view body, std::optional<std::string_view> tab,
                      LibraryStore& store) {
    return pupilPage(title, body, tab, store.settings());
}

std::string pupilPage(std::string_view title, std::string_view body, std::optional<std::string_view> tab,
                      const LibrarySettings& settings) {
    std::string html = "<!doctype html><html lang=\"" + htmlEscape(pageLanguageCode()) +
                       "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
                       "initial-scale=1\">\n<title>" +
                       htmlEscape(title);
    if (!settings.schoolName.empty()) html += " \u2013 " + htmlEscape(settings.schoolName);
    // pupils.css follows the shared CSS so that its rules win where both are equally specific.
    html += "</title><style>" + pageCSS(settings.schoolColour) + webResourceText("Resources/Styles/pupils.css") +
            "</style><script src=\"/mascot/wibbet.js\" defer></script><script src=\"/page.js\" "
            "defer></script></head>\n<body>";
    if (tab) html += pupilTabs(settings, *tab);
    // The match is exact from the first character: a leading space or newline would put the body
    // in the narrow column. The open-ended class name also lets "home" be followed by further
    // classes.
    if (beginsWith(body, "<header") || beginsWith(body, "<div class=\"home")) {
        html += body;
    } else {
        html += "<main style=\"max-width:760px;margin:0 auto\">" + std::string(body) + "</main>";
    }
    return html + "</body></html>";
}

std::string mascotStill(std::string_view pose, int height) {
    std::string p(pose);
    return "<div class=\"wibbet\" data-pose=\"" + p + "\" style=\"height:" + std::to_string(height) +
           "px\"><img alt=\"\" src=\"/mascot/" + p + ".png\" style=\"height:100%;width:auto\"></div>";
}

std::string listingPill(const BookListing& listing) {
    PillFace face = availabilityFace(listing.availability);
    // With 1 of 3 copies available the pill reads "1 of 3 in" and turns "good". With 0 of 3 it
    // reads "0 of 3 in", a dot and the availability's own words, and keeps that face's kind. A
    // single copy keeps its face unchanged.
    if (listing.copies >= 2) {
        std::string counted = tr("%@ of %@ in", {listing.copiesAvailable, listing.copies});
        if (listing.copiesAvailable == 0) counted += " \u00b7 " + face.text;
        face.text = counted;
        if (listing.copiesAvailable >= 1) face.kind = "good";
    }
    return pill(face.kind, face.text);
}

std::string bookTile(const BookListing& listing, size_t index) {
    std::string id = std::to_string(listing.book.id);
    std::string html = "<a class=\"book\" style=\"--i:" + std::to_string(std::min<size_t>(index, 14)) +
                       "\" href=\"/library/book/" + id + "\">";
    if (listing.book.hasCover) {
        html += "<img alt=\"\" loading=\"lazy\" src=\"/cover/" + id + "\">";
    } else {
        html += generatedCover(listing.book, "ph", true, 150, 200);
    }
    html += "<strong>" + htmlEscape(listing.book.title) + "</strong>\n<span class=\"muted\">" +
            htmlEscape(listing.book.authors) + "</span>";
    return html + listingPill(listing) + "</a>";
}

std::string confettiHTML() {
    static constexpr std::array<const char*, 6> colours = {"#ff4d8d", "#ff9f1c", "#ffd23f",
                                                           "#2ec4b6", "#8e5bd8", "#3a86ff"};
    std::random_device source;
    // The generator is local, so concurrent calls share no random state.
    std::mt19937 random(source());
    std::uniform_int_distribution<int> left(-120, 120);
    // Delays in hundredths, so 1.40 itself can be drawn.
    std::uniform_int_distribution<int> delay(0, 140);
    std::string html = "<div class=\"confetti\" aria-hidden=\"true\">";
    for (size_t i = 0; i < 28; ++i) {
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.2f", delay(random) / 100.0);
        // Colours go round in turn: piece 6 has the first colour again. Only position and delay
        // are random; a draw of 7 becomes 0.07s.
        html += "<i style=\"left:" + std::to_string(left(random)) + "px;background:" + colours[i % colours.size()] +
                ";animation-delay:" + seconds + "s\"></i>";
    }
    return html + "</div>";
}

std::string publicBaseURL(const http::Request& request) {
    std::string scheme = request.forwardedScheme.value_or(WebConfig::current().secureCookies ? "https" : "http");
    std::string host = request.header("Host").value_or("");
    // A missing Host and an empty one both end here. A port in the header stays in the result.
    if (host.empty()) host = "localhost";
    return scheme + "://" + host;
}

std::optional<Student> pupilByTypedID(LibraryStore& store, const Req& req, const std::string& typed) {
    Date now = Date::now();
    // Checked before the store is asked, and either counter is enough to refuse. Even a right ID
    // gets none during the wait.
    if (req.app.wrongPupilIDsBySession.retryAfter(req.token, now) ||
        req.app.wrongPupilIDsByAddress.retryAfter(req.request.clientAddress, now)) {
        return std::nullopt;
    }
    std::optional<Student> pupil;
    try {
        if (!typed.empty()) pupil = store.studentScanned(typed);
    } catch (const std::exception&) {
        return std::nullopt;  // a failing look-up says nothing of the ID
    }
    // Only a look-up that ran and found nobody counts as wrong; an empty field or a failed look-up
    // does not.
    if (!pupil && !typed.empty()) wrongPupilID(req);
    return pupil;
}

// Counts the miss under both keys, so a new session from the same address still meets the address
// count. After an empty result from pupilByTypedID the miss is already counted where it should be,
// and calling this again would count it twice.
void wrongPupilID(const Req& req) {
    Date now = Date::now();
    req.app.wrongPupilIDsBySession.failed(req.token, now);
    req.app.wrongPupilIDsByAddress.failed(req.request.clientAddress, now);
}

}  // namespace vevuvez::web
