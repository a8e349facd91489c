#include "VevuvezKit/Mail/MailMessage.hpp"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Core/UUID.hpp"

namespace vevuvez {

namespace {

bool isAddressCharacter(UChar32 c) {
    if (c == '@' || c == '<' || c == '>' || c == '"' || c == ',' || c == ';') return false;
    return c < 0 || !u_isUWhiteSpace(c);  // an ill-formed byte is just another character
}

// Code points of `text`, ill-formed bytes as negative values.
std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    int32_t i = 0, length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        out.push_back(c);
    }
    return out;
}

std::string singleLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Encoded words of at most 75 characters (RFC 2047): 45 bytes of UTF-8 make 60 of base64, and a
// word ends after the last space that fits, so a reader that shows each word apart never cuts a
// word of the text, else before a character that would not fit whole. The words go on folded
// lines; a reader joins them again without the space between, so the space stays inside a word.
std::string encodedWord(std::string_view text) {
    constexpr size_t bytesPerWord = 45;
    std::string out;
    size_t start = 0;
    do {
        size_t end = std::min(text.size(), start + bytesPerWord);
        while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        if (end == start) end = std::min(text.size(), start + bytesPerWord);  // not UTF-8: cut anywhere
        if (end < text.size())
            if (size_t space = text.rfind(' ', end - 1); space != std::string_view::npos && space > start)
                end = space + 1;
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64Encode(text.substr(start, end - start)) + "?=";
        start = end;
    } while (start < text.size());
    return out;
}

std::string headerText(std::string_view text) { return needsEncodedWord(text) ? encodedWord(text) : std::string(text); }

std::string lowerUUID() { return text::lowercased(UUID::random().uuidString()); }

// Standard base64 in lines of 76 joined by CRLF, with no line end after the last.
std::string base64Lines(std::string_view bytes) {
    std::string plain = base64Encode(bytes);
    std::string out;
    out.reserve(plain.size() + plain.size() / 38);
    for (size_t i = 0; i < plain.size(); i += 76) {
        if (i) out += "\r\n";
        out.append(plain, i, 76);
    }
    return out;
}

// Every line end as CRLF; a lone CR stays.
std::string crlfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

std::string dateText(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("EEE, dd MMM yyyy HH:mm:ss Z"), icu::Locale("en_US_POSIX"), status);
    format.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString formatted;
    format.format(UDate(date.secondsSince1970 * 1000.0), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string fromValue(const MailMessage& message) {
    std::string name = text::trimmedSpacesAndTabs(singleLine(message.fromName));
    if (name.empty()) return singleLine(message.fromAddress);
    std::string bare;
    for (char c : name)
        if (c != '"') bare += c;
    // An encoded word stands for the name alone (RFC 2047): quotes inside it would be shown.
    std::string shown = needsEncodedWord(bare) ? encodedWord(bare) : "\"" + bare + "\"";
    return shown + " <" + singleLine(message.fromAddress) + ">";
}

void addPart(std::vector<std::string>& lines, const char* type, const std::string& text) {
    lines.push_back(std::string("Content-Type: ") + type + "; charset=utf-8");
    lines.push_back("Content-Transfer-Encoding: base64");
    lines.push_back("");
    lines.push_back(base64Lines(crlfLines(text)));
    lines.push_back("");
}

}  // namespace

std::string addressDomain(std::string_view address) {
    std::string_view last;
    size_t start = 0;
    while (start <= address.size()) {
        size_t at = address.find('@', start);
        if (at == std::string_view::npos) at = address.size();
        if (at > start) last = address.substr(start, at - start);
        start = at + 1;
    }
    return std::string(last);
}

bool isValidEmailAddress(std::string_view address) {
    std::vector<UChar32> chars = codePoints(address);
    size_t at = 0;
    while (at < chars.size() && chars[at] != '@') ++at;
    if (at == 0 || at == chars.size()) return false;
    for (size_t i = 0; i < chars.size(); ++i)
        if (i != at && !isAddressCharacter(chars[i])) return false;
    // A full stop inside the domain, with one character or more on each side of it.
    for (size_t i = at + 2; i + 1 < chars.size(); ++i)
        if (chars[i] == '.') return true;
    return false;
}

bool needsEncodedWord(std::string_view text) {
    for (unsigned char c : text)
        if (c > 126) return true;
    return false;
}

std::vector<std::string> sortedHeaderNames(const MailMessage& message) {
    // std::map's byte order is code-point order for UTF-8.
    std::vector<std::string> names;
    for (const auto& [name, value] : message.headers) names.push_back(name);
    return names;
}

std::string MailMessage::mimeText() const {
    std::vector<std::string> lines;
    lines.push_back("From: " + fromValue(*this));
    lines.push_back("To: " + singleLine(to));
    lines.push_back("Subject: " + headerText(singleLine(subject)));
    lines.push_back("Date: " + dateText(date));
    std::string domain = addressDomain(fromAddress);
    if (domain.empty()) domain = "localhost";
    lines.push_back("Message-ID: <" + lowerUUID() + "@" + singleLine(domain) + ">");
    lines.push_back("MIME-Version: 1.0");
    for (const std::string& name : sortedHeaderNames(*this))
        lines.push_back(singleLine(name) + ": " + singleLine(headers.at(name)));

    if (!html) {
        addPart(lines, "text/plain", body);
    } else {
        std::string alternative = "lv-alt-" + lowerUUID();
        std::string related = "lv-rel-" + lowerUUID();
        lines.push_back("Content-Type: multipart/alternative; boundary=\"" + alternative + "\"");
        lines.push_back("");
        lines.push_back("This is a multi-part message in MIME format.");
        lines.push_back("");
        lines.push_back("--" + alternative);
        addPart(lines, "text/plain", body);
        lines.push_back("--" + alternative);
        if (inlineImages.empty()) {
            addPart(lines, "text/html", *html);
        } else {
            lines.push_back("Content-Type: multipart/related; type=\"text/html\"; boundary=\"" + related + "\"");
            lines.push_back("");
            lines.push_back("--" + related);
            addPart(lines, "text/html", *html);
            for (const InlineImage& image : inlineImages) {
                lines.push_back("--" + related);
                lines.push_back("Content-Type: " + image.mime);
                lines.push_back("Content-Transfer-Encoding: base64");
                lines.push_back("Content-ID: <" + singleLine(image.cid) + ">");
                lines.push_back("Content-Disposition: inline");
                lines.push_back("");
                lines.push_back(
                    base64Lines(std::string_view(reinterpret_cast<const char*>(image.data.data()), image.data.size())));
                lines.push_back("");
            }
            lines.push_back("--" + related + "--");
            lines.push_back("");
        }
        lines.push_back("--" + alternative + "--");
        lines.push_back("");
    }

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

}  // namespace vevuvez
