#pragma once

// A browser of curl's against the real program: one cookie jar, the page's form token, and what
// the page frame shows of the last action.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "VevuvezWebServer/tests/Support/Loopback.hpp"

namespace vvtest {

struct Answer {
    int status = 0;
    std::string location;
    std::string head;  // the status line and headers
    std::string body;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct CurlBrowser {
    CurlBrowser(std::string base, std::filesystem::path jar) : base(std::move(base)), jar(std::move(jar)) {}

    Answer send(const std::string& path, const FormFields& fields = {}, bool post = false) {
        std::vector<std::string> args = {"--include", "--cookie", jar.string(), "--cookie-jar", jar.string()};
        for (const auto& [name, value] : fields) {
            args.push_back("--data-urlencode");
            args.push_back(name + "=" + value);
        }
        if (post && fields.empty()) args.insert(args.end(), {"--data", ""});
        args.push_back(base + path);
        return read(curl(args).output);
    }
    Answer read(std::string out) {
        // A large upload is first answered "100 Continue".
        while (out.starts_with("HTTP/1.1 100 ")) out.erase(0, out.find("\r\n\r\n") + 4);
        Answer answer;
        std::smatch m;
        if (std::regex_search(out, m, std::regex("^HTTP/1.1 (\\d+)"))) answer.status = std::stoi(m[1]);
        if (std::regex_search(out, m, std::regex("\r\nLocation: ([^\r]*)\r\n"))) answer.location = m[1];
        auto end = out.find("\r\n\r\n");
        if (end != std::string::npos) answer.head = out.substr(0, end), answer.body = out.substr(end + 4);
        if (std::regex_search(answer.body, m, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\""))) csrf = m[1];
        return answer;
    }
    Answer get(const std::string& path) { return send(path); }
    // A multipart post: curl's -F parts ("name=value", "name=@file"), after the form token.
    Answer upload(const std::string& path, const std::vector<std::string>& parts) {
        std::vector<std::string> args = {"--include",  "--cookie", jar.string(),   "--cookie-jar",
                                         jar.string(), "-F",       "_csrf=" + csrf};
        for (const auto& part : parts) args.insert(args.end(), {"-F", part});
        args.push_back(base + path);
        return read(curl(args).output);
    }
    Answer post(const std::string& path, FormFields fields) {
        fields.insert(fields.begin(), {"_csrf", csrf});
        return send(path, fields, true);
    }

    std::string base;
    std::filesystem::path jar;
    std::string csrf;
};

// Signs in with the test password ("correct horse") and opens the desk.
inline void signIn(CurlBrowser& browser, const std::string& username) {
    browser.get("/login");
    auto signedIn = browser.post("/login", {{"username", username}, {"password", "correct horse"}});
    ASSERT_EQ(signedIn.location, "/") << signedIn.body;
    browser.get("/");
}

// What the page frame shows of the last action: its flash and its sound cue.
struct Shown {
    std::string flash;
    std::string cue;
};
inline Shown shown(const std::string& page) {
    Shown s;
    std::smatch m;
    if (std::regex_search(page, m, std::regex("<div class=\"flash( error)?\"[^>]*>([^<]*)</div>"))) s.flash = m[2];
    if (std::regex_search(page, m, std::regex("lvSound\\('([a-zA-Z]+)'"))) s.cue = m[1];
    return s;
}

}  // namespace vvtest
