#pragma once

// The real router over a library file, and what tests read from its answers.

#include <gtest/gtest.h>

#include <regex>

#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezWebServer/Desk/DeskPages.hpp"
#include "VevuvezWebServer/Desk/LoanRows.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;

namespace vvtest {

inline bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

inline std::string headerValue(const RawResponse& r, const std::string& name) {
    auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return r.head.substr(at, r.head.find("\r\n", at) - at);
}

inline size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The real router over a library file; logins off, so the test's session is served.
struct Desk {
    Desk() {
        server.emplace(app.makeRouter());
        auto first = send("GET", "/");
        token = headerValue(first, "Set-Cookie").substr(11, 64);
        csrf = app.sessions.find(token).value().csrf;
    }

    RawResponse send(const std::string& method, const std::string& target, const std::string& body = "") {
        RawClient c(server->port());
        std::string head = method + " " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
        if (!token.empty()) head += "Cookie: lv_session=" + token + "\r\n";
        if (method == "POST") {
            head +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        c.send(head + "\r\n" + body);
        auto res = c.receive();
        if (!res) throw std::runtime_error("no answer to " + target);
        return *res;
    }
    std::string page(const std::string& target) {
        auto res = send("GET", target);
        EXPECT_EQ(res.status, 200) << target;
        return res.body;
    }
    RawResponse post(const std::string& path, const std::string& fields) {
        return send("POST", path, "_csrf=" + csrf + "&" + fields);
    }

    LibraryStore& store() { return *library.store; }
    int64_t student(const std::string& number, const std::string& first, const std::string& last,
                    const std::string& form = "") {
        Student s;
        s.admissionNumber = number;
        s.firstName = first;
        s.lastName = last;
        s.form = form;
        return store().saveStudent(s).id;
    }
    int64_t book(const std::string& barcode, const std::string& title, const std::string& isbn = "") {
        Book b;
        b.barcode = barcode;
        b.title = title;
        b.isbn = isbn;
        return store().saveBook(b).id;
    }
    void leave(int64_t studentID) {
        LibraryStore::Internals(store()).db_.query("UPDATE students SET left_at = 1 WHERE id = " +
                                                   std::to_string(studentID));
    }

    CurrentConfig config{WebConfig()};
    LibraryFile library;
    AppState app{library.store};
    std::optional<RunningServer> server;
    std::string token;
    std::string csrf;
};

}  // namespace vvtest
