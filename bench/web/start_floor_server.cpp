// The floor of bench/server_start.cpp: the least a program can do to give a school's first answers
// after its start, in plain code on one thread. The library file opened with its key and one page
// of it read, a loopback port bound, then on kept-alive connections one after another:
// GET /api/v1/info (the school's name, whether staff sign in, the file's change count),
// POST /api/v1/login (the member's row, one derivation of the typed password checked against its
// hash, the sign-in noted in the activity log, a new token) and POST /api/v1/call/checkOut (the loan and its activity
// note written in one transaction), each answered with the JSON the server gives.
//   vv_start_floor_server LIBRARY PORT   (the key in VEVUVEZ_DB_KEY, as the server reads it)

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "VevuvezKit/API/LibraryAPI.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/RawValue.hpp"
#include "VevuvezKit/Database/LibrarySchema.hpp"
#include "VevuvezKit/Database/SQLiteDatabase.hpp"
#include "VevuvezKit/Records/Loan.hpp"
#include "VevuvezKit/Remote/RemoteBackend.hpp"
#include "VevuvezKit/Security/Hashes.hpp"

using namespace vevuvez;

namespace {

std::string answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string setting(SQLiteDatabase& db, const char* key, const std::string& otherwise) {
    auto rows = db.query("SELECT value FROM settings WHERE key = ?", {std::string(key)});
    return rows.empty() ? otherwise : rows.front().string("value");
}

std::string info(SQLiteDatabase& db) {
    ServerInfo info{.schemaVersion = LibrarySchema::schemaVersion};
    info.loginsEnabled = !db.query("SELECT 1 FROM staff WHERE role = 'admin' AND disabled = 0 LIMIT 1").empty();
    info.schoolName = setting(db, "schoolName", "");
    info.revision = db.query("PRAGMA data_version").front().int_("data_version");
    return info.toJson().dump();
}

std::optional<std::string> login(SQLiteDatabase& db, const std::string& body) {
    auto asked = LibraryAPI::Login::fromJson(Json::parse(body));
    auto rows = db.query("SELECT * FROM staff WHERE username = ? AND disabled = 0", {asked.username});
    if (rows.empty()) return std::nullopt;
    const auto& row = rows.front();
    const Bytes salt = bytes(row.string("password_salt")).value_or(Bytes{});
    const Bytes hash = bytes(row.string("password_hash")).value_or(Bytes{});
    const std::string& typed = asked.password;
    const Bytes derived = pbkdf2SHA256({reinterpret_cast<const uint8_t*>(typed.data()), typed.size()}, salt,
                                       row.int_("iterations"), int64_t(hash.size()));
    if (!constantTimeEqual(derived, hash)) return std::nullopt;
    db.query("INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
             {Date::now().databaseValue(), row.string("display_name"), std::string("Signed in (app)"), std::string()});
    LibraryAPI::LoginReply reply{
        .token = hexString(randomBytes(32)),
        .staff = {.id = row.int_("id"),
                  .username = row.string("username"),
                  .displayName = row.string("display_name"),
                  .role = fromRawValue<StaffRole>(row.string("role")).value_or(StaffRole::librarian)}};
    return reply.toJson().dump();
}

std::string checkOut(SQLiteDatabase& db, const std::string& body, int64_t loanDays) {
    const Json asked = Json::parse(body);
    Loan loan{.bookID = asked.at("bookID").get<int64_t>(), .studentID = asked.at("studentID").get<int64_t>()};
    loan.loanedAt = Date::now();
    loan.dueAt = loan.loanedAt.adding(double(loanDays) * 86'400);
    db.transaction([&] {
        db.query("INSERT INTO loans(book_id, student_id, loaned_at, due_at) VALUES(?,?,?,?)",
                 {loan.bookID, loan.studentID, loan.loanedAt.databaseValue(), loan.dueAt.databaseValue()});
        loan.id = db.lastInsertRowID();
        db.query(
            "INSERT INTO activity(at, who, action, detail) VALUES(?,?,?,?)",
            {loan.loanedAt.databaseValue(), std::string("Desk"), std::string("Lent"), std::to_string(loan.bookID)});
    });
    return Json{{"result", loan.toJson()}}.dump();
}

// Requests on one connection until it closes.
void serve(int connection, SQLiteDatabase& db, int64_t loanDays) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
        }
        const std::string head = buffer.substr(0, headEnd);
        size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "})
            if (size_t at = head.find(name); at != std::string::npos)
                length = std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
        while (buffer.size() < headEnd + 4 + length) {
            ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
        }
        const std::string body = buffer.substr(headEnd + 4, length);
        buffer.erase(0, headEnd + 4 + length);
        const std::string target = head.substr(0, head.find("\r\n"));
        std::string reply;
        try {
            if (target.starts_with("GET /api/v1/info ")) {
                reply = answer(200, info(db));
            } else if (target.starts_with("POST /api/v1/login ")) {
                auto signedIn = login(db, body);
                reply = signedIn ? answer(200, *signedIn) : answer(401, "{}");
            } else if (target.starts_with("POST /api/v1/call/checkOut ")) {
                reply = answer(200, checkOut(db, body, loanDays));
            } else {
                reply = answer(404, "{}");
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "floor: %s\n", e.what());
            reply = answer(500, "{}");
        }
        for (size_t sent = 0; sent < reply.size();) {
            ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vv_start_floor_server LIBRARY PORT\n");
        return 2;
    }
    const char* hex = std::getenv("VEVUVEZ_DB_KEY");
    const std::optional<Bytes> key = bytes(hex ? hex : "");
    SQLiteDatabase db(argv[1], key);
    const int64_t loanDays = std::stoll(setting(db, "loanDays", "14"));

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("floor: bind");
        return 1;
    }
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serve(connection, db, loanDays);
        ::close(connection);
    }
}
