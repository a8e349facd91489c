#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/Date.hpp"

namespace vevuvez {

// One e-mail to one recipient, as built before it is rendered to MIME and handed to the sender.
struct MailMessage {
    // A picture the HTML shows through "cid:" references.
    struct InlineImage {
        std::string cid;   // without angle brackets
        std::string mime;  // written verbatim into the part's Content-Type
        std::vector<uint8_t> data;
        friend bool operator==(const InlineImage&, const InlineImage&) = default;
    };

    std::string fromName;  // may be empty
    std::string fromAddress;
    std::string to;
    std::string subject;
    std::string body;                            // plain text, LF or CRLF lines
    std::optional<std::string> html;             // none: a plain-text message
    std::vector<InlineImage> inlineImages;       // only used with html
    std::map<std::string, std::string> headers;  // extra header fields
    Date date = Date::now();

    // The whole message, header and body, ready for the SMTP server. Each call draws a new
    // Message-ID and new boundaries. Nothing is validated here: that is the sender's job.
    std::string mimeText() const;

    friend bool operator==(const MailMessage&, const MailMessage&) = default;
};

// The one address check of the mail: a local part, "@" and a domain holding a full stop with
// something on both sides; no white space, "@", "<", ">", '"', "," or ";" in either part. Not trimmed.
bool isValidEmailAddress(std::string_view address);
// The last non-empty piece of an address split at its at signs ("" when there is none): the
// domain of a valid address.
std::string addressDomain(std::string_view address);
// Whether a header text must be written as an encoded word: a code point above 126.
bool needsEncodedWord(std::string_view text);
// The extra header names in plain code-point order (upper case before lower case).
std::vector<std::string> sortedHeaderNames(const MailMessage& message);

}  // namespace vevuvez
