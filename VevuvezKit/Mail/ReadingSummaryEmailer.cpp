/*
 * Turns one pupil's reading summary into the subject, plain text and HTML of an e-mail, and sends
 * a list of ready e-mails one by one. plainText and html walk the same ReadingSummary separately,
 * so a section added to one has to be added to the other as well. html gathers table rows in a
 * string and wraps them in the document at the end; its small helpers take ready markup, so text
 * is escaped before it reaches them. send ties the logo to a message by searching the HTML for the
 * content id, which means html must have been given logoID for the picture to go along.
 */
#include "VevuvezKit/Mail/ReadingSummaryEmailer.hpp"

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Mail/ReminderText.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Records/LibrarySettings.hpp"

namespace vevuvez::ReadingSummaryEmailer {

namespace {

// The leading space is part of the mark, so both bodies can append it straight after a title or an
// author.
constexpr std::string_view lovedMark = " \U0001F600";
// Ends in a semicolon because other declarations are often appended to it, and quotes 'Segoe UI'
// singly because it is placed inside style attributes held in double quotes.
constexpr std::string_view font = "font-family:-apple-system,'Segoe UI',Helvetica,Arial,sans-serif;";
// Has no closing semicolon, so it has to stay the last part of a style.
constexpr std::string_view bodyText = "font-size:15px;line-height:1.5;color:#1c1c1e";
constexpr int failuresBeforeGivingUp = 3;

// Puts the separator before an item only once there is text, so empty items after the first text
// still count: "a", "", "b" joined by a line break give a blank line between a and b. plainText
// relies on this for its spacing, and its first line is never a bare empty string.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
    return out;
}

// A period's label goes on in lower case inside the sentence ("(last 90 days)", "(letzte 90 Tage)"):
// every label starts with a word, never a name.
std::string periodInSentence(const std::string& label) {
    // Finds the end of the first UTF-8 character by stepping over its continuation bytes
    // (10xxxxxx), so that a letter such as "É", two bytes long, is lowered whole: first becomes 2.
    // The empty label is returned before substr, which would throw for a start of 1 past its end.
    size_t first = 1;
    while (first < label.size() && (static_cast<unsigned char>(label[first]) & 0xC0) == 0x80) ++first;
    return label.empty() ? label : text::lowercased(label.substr(0, first)) + label.substr(first);
}

std::string esc(std::string_view text) { return escapePageText(text); }

// Neither argument is escaped here: the content is markup, and the caller has escaped the text
// within it.
std::string row(std::string_view style, const std::string& content) {
    return "<tr><td style=\"" + std::string(style) + "\">" + content + "</td></tr>";
}

}  // namespace

std::string subject(const ReadingSummary& summary) { return tr("%@'s reading summary", {summary.firstName}); }

std::string plainText(const ReadingSummary& s, const std::string& schoolName, const std::string& note,
                      const std::optional<std::string>& unsubscribeLink) {
    // One entry per line of the body, with an empty entry wherever a blank line is wanted. Each
    // optional section brings its own leading blank, so a section that is left out leaves no gap
    // behind.
    std::vector<std::string> lines{
        tr("Dear parent or carer of %@,", {s.studentName}), "",
        tr("Here is %@'s reading summary for the library (%@).", {s.firstName, periodInSentence(s.periodLabel)}), "",
        s.message};
    auto book = [](const SummaryBook& b) { return "• " + b.title + (b.authors.empty() ? "" : " — " + b.authors); };
    if (!s.finished.empty()) {
        lines.insert(lines.end(), {"", tr("Books finished (%@):", {std::to_string(s.finished.size())})});
        // An absent rating compares unequal to loved, so unrated books need no test of their own.
        // The mark is given to finished books only.
        for (const auto& b : s.finished)
            lines.push_back(book(b) + (b.rating == BookRating::loved ? std::string(lovedMark) : ""));
    }
    if (!s.readingNow.empty()) {
        lines.insert(lines.end(), {"", tr("Reading now:")});
        for (const auto& b : s.readingNow) lines.push_back(book(b));
    }
    if (!s.genres.empty()) lines.insert(lines.end(), {"", tr("Kinds of book explored: %@", {joined(s.genres, ", ")})});
    if (!s.readingLevel.empty()) lines.push_back(tr("Reading level: %@", {s.readingLevel}));
    if (!s.tryNext.empty()) lines.insert(lines.end(), {"", tr("Books to try next: %@", {joined(s.tryNext, ", ")})});
    // Trimmed before the test, so a note of spaces or line breaks counts as none and adds no blank
    // lines.
    if (const std::string trimmed = text::trimmed(note); !trimmed.empty()) lines.insert(lines.end(), {"", trimmed});
    lines.insert(lines.end(), {"", tr("Thank you,"), ReminderText::librarySignOff(schoolName), ""});
    lines.push_back(unsubscribeLink
                        ? tr("To stop these emails for %@, open: %@", {s.firstName, *unsubscribeLink})
                        : tr("If you would rather not get these emails, please let the school library know."));
    return joined(lines, "\n");
}

// Builds the e-mail from top to bottom as rows of one table: school, pupil, figures, message,
// lists, note and footer. The order of the appends is the order on screen. The styles are repeated
// in each row since there is no style sheet to share them.
std::string html(const ReadingSummary& s, const std::string& schoolName, const std::string& colourSetting,
                 const std::string& note, const std::optional<std::string>& logo,
                 const std::optional<std::string>& unsubscribeLink) {
    // The normalised colour comes back empty when the setting is not usable. It is settled before
    // the lambdas below, which capture it by reference and write it into style attributes
    // unescaped.
    std::string colour = LibrarySettings::normalisedColour(colourSetting);
    if (colour.empty()) colour = defaultColour;
    const std::string f(font);
    auto heading = [&](const char* text) {
        return row("padding:16px 24px 4px;" + f +
                       "font-size:12px;letter-spacing:.06em;text-transform:uppercase;font-weight:700;color:" + colour,
                   esc(tr(text)));
    };
    // Items are inserted as they are, because the finished books carry a span around their
    // authors. Callers escape each title and author first.
    auto bullets = [&](const std::vector<std::string>& items) {
        std::string list = "<ul style=\"margin:4px 0;padding-left:20px\">";
        for (const auto& item : items) list += "<li style=\"margin:2px 0\">" + item + "</li>";
        return row("padding:0 24px;" + f + std::string(bodyText), list + "</ul>");
    };
    // The label is the count's own form.
    auto tile = [&](int64_t number, const std::string& label) {
        return "<td align=\"center\" style=\"background:#f4f1f8;border-radius:10px;padding:10px 6px;" + f +
               "\"><div style=\"font-size:26px;font-weight:700;color:" + colour + "\">" + esc(std::to_string(number)) +
               "</div><div style=\"font-size:12px;color:#555\">" + esc(label) + "</div></td>";
    };

    std::string rows;
    std::string school = "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\"><tr>";
    // Only a reference to the picture is written here. The bytes travel as an inline image that
    // send adds to the message.
    if (logo)
        school += "<td width=\"64\" style=\"padding-right:12px\"><img src=\"cid:" + esc(*logo) +
                  "\" alt=\"\" style=\"max-width:60px;max-height:60px;display:block\"></td>";
    school += "<td style=\"" + f + "\"><div style=\"font-size:13px;font-weight:600;color:#555\">" + esc(schoolName) +
              "</div><div style=\"font-size:24px;font-weight:700;color:" + colour + "\">" + esc(tr("Reading summary")) +
              "</div></td></tr></table>";
    rows += row("padding:20px 24px 12px;border-bottom:3px solid " + colour, school);

    std::string who = "<div style=\"font-size:19px;font-weight:700\">" + esc(s.studentName);
    if (!s.group.empty()) who += " <span style=\"font-weight:400;color:#666\">· " + esc(s.group) + "</span>";
    who += "</div><div style=\"font-size:13px;color:#666\">" + esc(s.periodLabel) + "</div>";
    rows += row("padding:16px 24px 0;" + f, who);

    const auto finished = int64_t(s.finished.size());
    // The finished tile is shown even at 0, so the row of tiles is never empty. Pages and weeks
    // appear from 1 up: 3 books, 0 pages and 2 weeks give two tiles.
    std::string tiles = tile(finished, VevuvezLocalisation::plural(finished, "book finished", "books finished"));
    if (s.pagesRead >= 1)
        tiles += tile(s.pagesRead, VevuvezLocalisation::plural(s.pagesRead, "page read", "pages read"));
    if (s.streakWeeks >= 1)
        tiles += tile(s.streakWeeks, VevuvezLocalisation::plural(s.streakWeeks, "week in a row", "weeks in a row"));
    rows += row("padding:14px 24px 0",
                "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"8\"><tr>" + tiles +
                    "</tr></table>");

    rows += row("padding:8px 24px 0;" + f + std::string(bodyText), esc(s.message));

    if (!s.finished.empty()) {
        std::vector<std::string> items;
        for (const auto& b : s.finished)
            items.push_back(esc(b.title) +
                            (b.authors.empty() ? "" : " <span style=\"color:#666\">— " + esc(b.authors) + "</span>") +
                            (b.rating == BookRating::loved ? std::string(lovedMark) : ""));
        rows += heading("Books finished") + bullets(items);
    }
    if (!s.readingNow.empty()) {
        std::vector<std::string> items;
        for (const auto& b : s.readingNow) items.push_back(esc(b.title));
        rows += heading("Reading now") + bullets(items);
    }
    if (!s.genres.empty()) {
        std::string chips;
        for (const auto& genre : s.genres)
            chips +=
                "<span style=\"display:inline-block;background:#f4f1f8;border-radius:12px;padding:2px 10px;"
                "margin:2px 4px 2px 0\">" +
                esc(genre) + "</span>";
        rows += heading("Kinds of book explored") + row("padding:2px 24px;" + f + "font-size:14px", chips);
    }
    if (!s.tryNext.empty()) {
        std::vector<std::string> items;
        for (const auto& title : s.tryNext) items.push_back(esc(title));
        rows += heading("Books to try next") + bullets(items);
    }
    if (const std::string trimmed = text::trimmed(note); !trimmed.empty()) {
        std::string lines;
        // Escaping comes first, so the line break tags added here remain markup. Copying byte by
        // byte does not split accented letters, as no byte of a multi-byte UTF-8 character equals
        // a line break.
        for (char c : esc(trimmed)) lines += c == '\n' ? std::string("<br>") : std::string(1, c);
        rows += row("padding:16px 24px 0", "<div style=\"border-left:3px solid " + colour +
                                               ";background:#faf9fc;padding:10px 12px;" + f +
                                               "font-size:14px;line-height:1.5\">" + lines + "</div>");
    }
    std::string footer = esc(ReminderText::librarySignOff(schoolName)) + "<br>";
    // The link's address is escaped too, since it stands inside a quoted attribute.
    footer += unsubscribeLink
                  ? "<a href=\"" + esc(*unsubscribeLink) + "\" style=\"color:#777\">" +
                        esc(tr("Stop these emails for %@", {s.firstName})) + "</a>"
                  : esc(tr("If you would rather not get these emails, please let the school library know."));
    rows += row("padding:20px 24px;" + f + "font-size:12px;color:#777;line-height:1.5",
                "<div style=\"border-top:1px solid #ddd;padding-top:10px\">" + footer + "</div>");

    // The outer table paints the background and centres the inner one. The inner table has a width
    // of 600 as an attribute and a fluid width with a 600-pixel limit as a style, so it can shrink
    // on a narrow screen.
    return "<!doctype html><html lang=\"" + escapePageText(VevuvezLocalisation::languageCode()) +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\"><title>" +
           esc(tr("%@'s reading summary", {s.firstName})) +
           "</title></head>\n"
           "<body style=\"margin:0;padding:0;background:#f4f1f8\">\n"
           "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
           "style=\"background:#f4f1f8\"><tr><td align=\"center\" style=\"padding:20px 10px\">\n"
           "<table role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
           "style=\"width:100%;max-width:600px;background:#ffffff;border-radius:12px\">\n" +
           rows + "\n</table></td></tr></table></body></html>";
}

Outcome send(const std::vector<PendingReminder>& emails, const LibrarySettings& settings, const std::string& password,
             const std::optional<Bytes>& logo, const Mailer::Program& program) {
    Outcome outcome;
    // Worked out once for the whole run. It has a value only if there is a logo and its type was
    // recognised, which is what makes reading *logo further down valid.
    const std::optional<std::string> logoType = logo ? imageMIMEType(*logo) : std::nullopt;
    const std::string reference = "cid:" + std::string(logoID);
    for (const auto& email : emails) {
        MailMessage message{.fromName = settings.fromName,
                            .fromAddress = settings.fromAddress,
                            .to = email.to,
                            .subject = email.subject,
                            .body = email.body,
                            .html = email.html,
                            .headers = {{"Content-Language", VevuvezLocalisation::languageCode()}},
                            .date = Date::now()};
        // An e-mail with no HTML, or whose HTML does not mention the logo, goes without the
        // picture rather than carrying an attachment nothing points to.
        if (email.html && logoType && email.html->find(reference) != std::string::npos)
            message.inlineImages.push_back({.cid = std::string(logoID), .mime = *logoType, .data = *logo});
        if (email.unsubscribeURL) message.headers["List-Unsubscribe"] = "<" + *email.unsubscribeURL + ">";
        std::optional<std::string> failure;
        // The try block covers a single message, so an exception from one address is recorded and
        // the loop goes on to the next.
        try {
            Mailer::send(message, settings, password, program);
        } catch (...) {
            failure = describedFailure(std::current_exception(), "Unknown error");
        }
        if (failure) {
            ++outcome.run.failed;
            outcome.run.lastError = *failure;
        } else {
            ++outcome.run.sent;
        }
        // Comes after the counters, because the failure is moved from here and must not be read
        // again. E-mails after an early stop get no entry, so attempts can be shorter than the
        // list passed in.
        outcome.attempts.emplace_back(email, std::move(failure));
        // One success switches this stop off for the rest of the run. Three failures at the start
        // end it with sent 0 and failed 3; a failure, a success and then five failures do not.
        if (outcome.run.sent == 0 && outcome.run.failed >= failuresBeforeGivingUp) break;
    }
    return outcome;
}

}  // namespace vevuvez::ReadingSummaryEmailer
