/*
 * Turns what a browser sends into named values: form bodies and queries, multipart bodies with
 * their files, and cookies. readMultipart finds the boundary and checks the size, then
 * parseMultipart first marks the parts as views into the body and copies them only once the memory
 * for the copies has been granted. Malformed pieces are mostly skipped or kept as they came, while
 * a body too large or memory refused is thrown.
 */
#include "VevuvezWebServer/Core/Forms.hpp"

#include <algorithm>
#include <charconv>
#include <functional>

#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezWebServer/HTTP/Router.hpp"

namespace vevuvez::web {

// "+7" gives 7 and "-7" gives -7; "", "-", "+-7", " 7" and a number beyond 64 bits give none.
std::optional<int64_t> signedWholeNumber(std::string_view text) {
    bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);  // from_chars takes a "-" only
    std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return std::nullopt;
    return value;
}

Form parseForm(std::string_view body) {
    Form form;
    // Pluses become spaces before the percent escapes are decoded, so that an escaped plus
    // survives: "a%2Bb+c" gives "a+b c". A piece with a broken escape is kept exactly as sent,
    // pluses included.
    auto decode = [](std::string_view piece) {
        std::string spaced(piece);
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        auto decoded = http::percentDecoded(spaced);
        return decoded ? *decoded : std::string(piece);
    };
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view piece = body.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name = decode(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1));
        // The last of a repeated name wins: "a=1&a=2" leaves "2". A piece without "=" is a name
        // with an empty value.
        form[std::move(name)] = std::move(value);
    }
    return form;
}

Form parseQuery(const http::Request& request) { return parseForm(request.query); }

Multipart readMultipart(const http::Request& request, size_t limit) {
    auto type = request.header("Content-Type");
    if (!type) return {};
    auto at = type->find("boundary=");
    if (at == std::string::npos) return {};
    std::string_view rest = std::string_view(*type).substr(at + 9);
    // The first non-empty piece up to a ";", without quotes and spaces around it.
    std::string_view piece;
    size_t start = 0;
    while (start < rest.size() && piece.empty()) {
        // With no ";" left, find gives npos and min turns it into the end of the text.
        size_t end = std::min(rest.find(';', start), rest.size());
        piece = rest.substr(start, end - start);
        start = end + 1;
    }
    while (!piece.empty() && (piece.front() == '"' || piece.front() == ' ')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == ' ')) piece.remove_suffix(1);
    std::string boundary(piece);
    if (boundary.empty()) return {};
    if (request.body.size() > limit) throw http::PayloadTooLarge();
    return parseMultipart(request.body, boundary, request.holdMemory);
}

// A part is what lies between two delimiters, so text before the first is ignored and a last part
// with no delimiter after it is dropped. The parts' contents are views, and the body must stay in
// place until they have been copied.
Multipart parseMultipart(std::string_view body, std::string_view boundary, const std::function<bool(size_t)>& hold) {
    const std::string delimiter = "--" + std::string(boundary);
    std::boyer_moore_horspool_searcher search(delimiter.begin(), delimiter.end());
    struct Found {
        size_t start, end;
    };
    std::vector<Found> found;
    auto from = body.begin();
    for (;;) {
        auto [first, last] = search(from, body.end());
        if (first == body.end()) break;
        found.push_back({size_t(first - body.begin()), size_t(last - body.begin())});
        from = last;
    }
    struct Part {
        std::string field, fileName;
        std::string_view content;
        bool isFile;
    };
    std::vector<Part> parts;
    for (size_t i = 0; i + 1 < found.size(); ++i) {
        size_t start = found[i].end, end = found[i + 1].start;
        // The line break before a delimiter belongs to the delimiter; kept, it would add two bytes
        // to the end of every file.
        if (end - start >= 2 && body.substr(end - 2, 2) == "\r\n") end -= 2;
        if (end <= start) continue;
        std::string_view part = body.substr(start, end - start);
        // A blank line parts the headers from the content; its four characters are skipped below.
        auto split = part.find("\r\n\r\n");
        if (split == std::string_view::npos) continue;
        std::string headers = text::validUTF8(part.substr(0, split));

        auto quotedAfter = [&](size_t at) {
            auto close = headers.find('"', at);
            return headers.substr(at, close == std::string::npos ? std::string::npos : close - at);
        };
        auto nameAt = headers.find("name=\"");
        if (nameAt == std::string::npos) continue;
        Part read{quotedAfter(nameAt + 6), "", part.substr(split + 4), false};
        if (auto fileAt = headers.find("filename=\""); fileAt != std::string::npos) {
            read.fileName = quotedAfter(fileAt + 10);
            if (read.fileName.empty()) continue;  // a file input left empty
            read.isFile = true;
        }
        parts.push_back(std::move(read));
    }

    // Every file is copied into the uploads and the last of each name once more into the files;
    // the copies count against the server's memory for bodies before any is made.
    std::map<std::string_view, size_t> lastFile;
    // Later parts overwrite earlier ones, which leaves the index of each name's last file. The
    // keys are views of the strings inside `parts`, so `parts` must not grow or be reordered from
    // here on.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].isFile) lastFile[parts[i].field] = i;
    }
    size_t copies = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto last = lastFile.find(parts[i].field);
        bool twice = parts[i].isFile && last != lastFile.end() && last->second == i;
        // Files of 10 and 30 bytes under one name and a text field of 5 count 10 + 2 * 30 + 5 =
        // 75.
        copies += parts[i].content.size() * (twice ? 2 : 1);
    }
    if (hold && !hold(copies)) throw http::BodyMemoryBusy();

    Multipart out;
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& part = parts[i];
        if (!part.isFile) {
            // A repeated text field keeps its last value, as in parseForm.
            out.form[part.field] = text::validUTF8(part.content);
            continue;
        }
        out.uploads.push_back({part.fileName, Bytes(part.content.begin(), part.content.end())});
        if (lastFile[part.field] == i) out.files[part.field] = out.uploads.back();
    }
    return out;
}

// The first cookie of that exact name wins, across all Cookie headers. The pair is split at its
// first "=", so a value may hold more of them, and one pair of surrounding quotes is taken off.
std::optional<std::string> cookieValue(const http::Request& request, std::string_view name) {
    for (const auto& header : request.headers.getAll("Cookie")) {
        std::string_view rest(header);
        while (!rest.empty()) {
            auto end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            auto eq = pair.find('=');
            if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
            std::string_view value = pair.substr(eq + 1);
            while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return std::nullopt;
}

}  // namespace vevuvez::web
