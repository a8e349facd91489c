// The HTTP server against clients that mean harm: requests a proxy would read differently, answers
// other sites could frame, bodies that crowd memory, and connections that crowd everyone else out.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "VevuvezKit/Security/LibraryKey.hpp"
#include "VevuvezWebServer/HTTP/Server.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "VevuvezWebServer/tests/Support/WebProgram.hpp"

using namespace vevuvez::web;
using namespace vevuvez::web::http;
using namespace vvtest;
namespace fs = std::filesystem;

namespace {

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

std::string postHead(const std::string& path, size_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Bytes that show where each came from, so a body put together wrongly is seen.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char('a' + (i * 7 + i / 4096) % 26);
    return out;
}

// The descriptors of this process open on files in the folder.
std::vector<fs::path> openFilesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    if (folder.empty()) return out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(folder.string() + "/")) out.push_back(entry.path());
    }
    return out;
}

// Waits, within a bound, for a condition that the server reaches on its own threads.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A gate a handler waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, reached = false;
    void wait() {
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, 20s, [&] { return open; });
    }
    bool awaitReached() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return reached; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

Route limited(Handler handler, size_t limit) {
    return Route{std::move(handler), [limit](const Request&) { return limit; }, {}, {}};
}

}  // namespace

TEST(HostileClient, RefusesFramingThatAProxyCouldReadDifferently) {
    std::atomic<int> calls{0};
    Router r;
    r.get("/hello", [&](const Request&) {
        ++calls;
        return Response(200, "hello");
    });
    r.post("/echo", [&](const Request& q) {
        ++calls;
        return Response(200, q.body);
    });
    RunningServer s(std::move(r));

    struct Case {
        std::string name, request;
        int status;
        std::string body;  // of an accepted request
    };
    const std::string post = "POST /echo HTTP/1.1\r\nHost: t\r\n";
    const Case cases[] = {
        {"a coding after chunked", post + "Transfer-Encoding: chunked, identity\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400, ""},
        {"a coding ending in chunked", post + "Transfer-Encoding: xchunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400, ""},
        {"two Transfer-Encoding fields",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400, ""},
        {"a length beside chunked",
         post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400, ""},
        {"a folded header line", post + "X-Note: one\r\n two\r\nContent-Length: 3\r\n\r\nabc", 400, ""},
        {"a length hidden in a fold", post + "X-Note: one\r\n\tContent-Length: 3\r\n\r\nabc", 400, ""},
        {"no Host in HTTP/1.1", "GET /hello HTTP/1.1\r\n\r\n", 400, ""},
        {"two Host fields", "GET /hello HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, ""},
        // What stays allowed.
        {"chunked in capitals", post + "Transfer-Encoding: Chunked \r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, "abc"},
        {"HTTP/1.0 without Host", "GET /hello HTTP/1.0\r\n\r\n", 200, "hello"},
        {"an empty line before the request", "\r\n" + get("/hello"), 200, "hello"},
    };
    int expectedCalls = 0;
    for (const auto& c : cases) {
        RawClient client(s.port());
        client.send(c.request);
        auto res = client.receive();
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        if (c.status == 400) {
            EXPECT_TRUE(res->hasHeaderLine("Connection: close")) << c.name;
            EXPECT_TRUE(client.closedWithin(5s)) << c.name;
        } else {
            EXPECT_EQ(res->body, c.body) << c.name;
            ++expectedCalls;
        }
    }
    EXPECT_EQ(calls, expectedCalls);
}

TEST(HostileClient, EveryAnswerRefusesSniffingAndFramesOfOtherSites) {
    Router r;
    r.get("/page", [](const Request&) { return Response(200, "<p>page</p>", "text/html; charset=utf-8"); });
    r.get("/fail", [](const Request&) -> Response { throw std::runtime_error("boom"); });
    r.get("/styled", [](const Request&) {
        Response res(200, "styled");
        res.headers.add("Content-Security-Policy", "default-src 'self';");
        return res;
    });
    Route printable{
        [](const Request&) { return Response(200, "<p>receipt</p>", "text/html; charset=utf-8"); }, {}, {}, {}};
    printable.framing = Framing::sameOrigin;
    r.add("GET", "/printable", printable);
    r.add("POST", "/small", limited([](const Request&) { return Response(200, "ok"); }, 4));
    RunningServer s(std::move(r));

    struct Case {
        std::string name, request;
        int status;
        std::string frameOptions, policy;
    };
    const Case cases[] = {
        {"a page", get("/page"), 200, "DENY", "frame-ancestors 'none'"},
        {"an unknown path", get("/nowhere"), 404, "DENY", "frame-ancestors 'none'"},
        {"a failing handler", get("/fail"), 500, "DENY", "frame-ancestors 'none'"},
        {"a body refused unread", postHead("/small", 100), 413, "DENY", "frame-ancestors 'none'"},
        {"a malformed request", "GET /page HTTP/1.1\r\n\r\n", 400, "DENY", "frame-ancestors 'none'"},
        {"a page with a policy of its own", get("/styled"), 200, "DENY", "default-src 'self'; frame-ancestors 'none'"},
        {"a page framed by its own site", get("/printable"), 200, "SAMEORIGIN", "frame-ancestors 'self'"},
    };
    for (const auto& c : cases) {
        RawClient client(s.port());
        client.send(c.request);
        auto res = client.receive();
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_TRUE(res->hasHeaderLine("X-Content-Type-Options: nosniff")) << c.name << "\n" << res->head;
        EXPECT_TRUE(res->hasHeaderLine("Referrer-Policy: same-origin")) << c.name << "\n" << res->head;
        EXPECT_TRUE(res->hasHeaderLine("X-Frame-Options: " + c.frameOptions)) << c.name << "\n" << res->head;
        EXPECT_TRUE(res->hasHeaderLine("Content-Security-Policy: " + c.policy)) << c.name << "\n" << res->head;
    }
}

TEST(HostileClient, TheServersPolicyJoinsWhatEachAnswerSaysItself) {
    Router r;
    r.get("/page", [](const Request&) { return Response(200, "<p>page</p>", "text/html; charset=utf-8"); });
    r.get("/own", [](const Request&) {
        Response res(200, "own");
        res.headers.add("Content-Security-Policy", "Script-Src 'self' 'nonce-abc';");
        return res;
    });
    Server::Configuration config;
    config.contentPolicy = "script-src 'self'; object-src 'none'";
    RunningServer s(std::move(r), config);
    const std::pair<std::string, std::string> cases[] = {
        {get("/page"), "script-src 'self'; object-src 'none'; frame-ancestors 'none'"},
        {get("/nowhere"), "script-src 'self'; object-src 'none'; frame-ancestors 'none'"},
        {"GET /page HTTP/1.1\r\n\r\n", "script-src 'self'; object-src 'none'; frame-ancestors 'none'"},
        {get("/own"), "Script-Src 'self' 'nonce-abc'; object-src 'none'; frame-ancestors 'none'"},
    };
    for (const auto& [request, policy] : cases) {
        RawClient client(s.port());
        client.send(request);
        auto res = client.receive();
        ASSERT_TRUE(res) << request;
        EXPECT_TRUE(res->hasHeaderLine("Content-Security-Policy: " + policy)) << request << "\n" << res->head;
    }
}

TEST(HostileClient, BodiesInMemoryShareOneBudget) {
    Gate gate;
    Router r;
    r.add("POST", "/hold",
          limited(
              [&](const Request& q) {
                  gate.wait();
                  return Response(200, std::to_string(q.body.size()));
              },
              1024 * 1024));
    r.add("POST", "/size",
          limited([](const Request& q) { return Response(200, std::to_string(q.body.size())); }, 1024 * 1024));
    Server::Configuration config;
    config.bodyMemory = 100'000;
    config.bodyFileThreshold = 64 * 1024;
    TempFolder files;
    config.bodyFolder = files.path;
    RunningServer s(std::move(r), config);

    // A body held by its running handler keeps its share of the budget.
    RawClient holder(s.port());
    holder.send(postHead("/hold", 60'000) + pattern(60'000));
    ASSERT_TRUE(gate.awaitReached());

    struct Case {
        std::string name;
        size_t size;
        int status;
    };
    const Case whileHeld[] = {
        {"a body that fits beside it", 30'000, 200},
        {"a body that doesn't", 50'000, 503},
    };
    for (const auto& c : whileHeld) {
        RawClient client(s.port());
        client.send(postHead("/size", c.size) + pattern(c.size));
        auto res = client.receive();
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        if (c.status == 503) {
            EXPECT_TRUE(res->hasHeaderLine("Retry-After: 5")) << c.name;
        } else {
            EXPECT_EQ(res->body, std::to_string(c.size)) << c.name;
        }
    }

    gate.release();
    auto held = holder.receive();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->body, "60000");
    // Every share came back. A body longer than the whole budget arrives into a file and is read
    // back for its handler while nothing else is held.
    for (size_t size : {size_t(50'000), size_t(300'000)}) {
        RawClient client(s.port());
        client.send(postHead("/size", size) + pattern(size));
        auto res = client.receive();
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << size;
        EXPECT_EQ(res->body, std::to_string(size));
    }
}

TEST(HostileClient, ACopyOfARequestKeptPastItsAnswerHoldsNoBudget) {
    std::mutex m;
    std::optional<Request> kept;
    Router r;
    r.add("POST", "/keep",
          limited(
              [&](const Request& q) {
                  std::lock_guard g(m);
                  kept = q;
                  return Response(200, "kept");
              },
              1024 * 1024));
    r.add("POST", "/size",
          limited([](const Request& q) { return Response(200, std::to_string(q.body.size())); }, 1024 * 1024));
    Server::Configuration config;
    config.bodyMemory = 100'000;
    RunningServer s(std::move(r), config);

    RawClient client(s.port());
    client.send(postHead("/keep", 10) + pattern(10));
    auto res = client.receive();
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::lock_guard g(m);
    ASSERT_TRUE(kept && kept->holdMemory);
    // Past its answer the hold is let go: asking takes nothing from the server's budget, which a
    // request of nearly the whole budget then still finds free.
    EXPECT_TRUE(kept->holdMemory(90'000));
    RawClient next(s.port());
    next.send(postHead("/size", 90'000) + pattern(90'000));
    auto after = next.receive();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "90000");
}

TEST(HostileClient, LongBodiesWaitInPrivateFilesThatEveryWayOutRemoves) {
    const size_t size = 3 * 1024 * 1024;
    const std::string body = pattern(size);
    Router r;
    r.add("POST", "/echo", limited([](const Request& q) { return Response(200, q.body); }, 8 * 1024 * 1024));
    r.add("POST", "/fail",
          limited([](const Request&) -> Response { throw std::runtime_error("boom"); }, 8 * 1024 * 1024));
    Server::Configuration config;
    config.bodyFileThreshold = 64 * 1024;
    TempFolder base;
    config.bodyFolder = base.path;
    RunningServer s(std::move(r), config);

    // Half a body is on disk, in a file no one else can open and that has no name.
    RawClient client(s.port());
    client.send(postHead("/echo", size) + body.substr(0, size / 2));
    ASSERT_TRUE(eventually([&] { return openFilesIn(s.server.bodyFolder()).size() == 1; }));
    fs::path folder = s.server.bodyFolder();
    EXPECT_EQ(folder.parent_path(), base.path);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto open = openFilesIn(folder);
    ASSERT_EQ(::stat(open[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(fs::is_empty(folder));

    client.send(body.substr(size / 2));
    auto res = client.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body == body) << "the handler saw another body";
    EXPECT_TRUE(eventually([&] { return openFilesIn(folder).empty(); }));

    struct Case {
        std::string name, request;
        bool hangUp;  // the client goes away mid-body
        int status;
    };
    const std::string chunk = pattern(1024 * 1024);
    std::string overLimit = "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 9; ++i) overLimit += "100000\r\n" + chunk + "\r\n";
    const Case ways[] = {
        {"the client hangs up", postHead("/echo", size) + body.substr(0, size / 2), true, 0},
        {"the body outgrows its limit", overLimit, false, 413},
        {"the handler fails", postHead("/fail", size) + body, false, 500},
    };
    for (const auto& c : ways) {
        {
            RawClient other(s.port());
            other.send(c.request);
            if (c.hangUp) {
                ASSERT_TRUE(eventually([&] { return openFilesIn(folder).size() == 1; })) << c.name;
            } else {
                auto answer = other.receive();
                ASSERT_TRUE(answer) << c.name;
                EXPECT_EQ(answer->status, c.status) << c.name;
            }
        }
        EXPECT_TRUE(eventually([&] { return openFilesIn(folder).empty(); })) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(HostileClient, CapsConnectionsInAllBelowTheFileLimitAndLogsRefusalsOnce) {
    rlimit files{};
    {
        Server::Configuration config;
        config.maxConnections = 100'000'000;
        RunningServer s(Router(), config);
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        EXPECT_EQ(files.rlim_cur, files.rlim_max) << "the soft limit was raised as far as it goes";
        EXPECT_LT(s.server.connectionLimit(), size_t(files.rlim_cur));
    }

    std::vector<std::string> logged;
    std::mutex m;
    Logger logger("test", LogLevel::info, [&](LogLevel, std::string_view, std::string_view msg) {
        std::lock_guard g(m);
        logged.emplace_back(msg);
    });
    Router r;
    r.get("/hello", [](const Request&) { return Response(200, "hello"); });
    Server::Configuration config;
    config.maxConnections = 6;
    RunningServer s(std::move(r), config, logger);
    EXPECT_EQ(s.server.connectionLimit(), 6u);

    // Six computers hold every place; each is served.
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 6; ++i) {
        std::string from = "127.0.0." + std::to_string(10 + i);
        holders.push_back(std::make_unique<RawClient>(s.port(), from.c_str()));
        holders.back()->send(get("/hello"));
        auto res = holders.back()->receive();
        ASSERT_TRUE(res) << from;
        EXPECT_EQ(res->status, 200);
    }
    // Any more are closed unanswered, from whatever address.
    for (int i = 0; i < 5; ++i) {
        std::string from = "127.0.0." + std::to_string(30 + i);
        RawClient late(s.port(), from.c_str());
        try {
            late.send(get("/hello"));
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(late.receive(5s)) << from;
    }
    // A place that frees is taken again.
    holders.pop_back();
    EXPECT_TRUE(eventually([&] {
        RawClient next(s.port(), "127.0.0.40");
        try {
            next.send(get("/hello"));
        } catch (const std::exception&) {
            return false;
        }
        auto res = next.receive(2s);
        return res && res->status == 200;
    }));
    std::lock_guard g(m);
    auto refusals = std::count_if(logged.begin(), logged.end(),
                                  [](auto& l) { return l.starts_with("Refused a connection from 127.0.0."); });
    EXPECT_EQ(refusals, 1) << "refusals are logged once per interval";
}

// ─── The real program ────────────────────────────────────────────────────────────────────────

namespace {

// A library of its own and VevuvezWeb serving it with these settings.
struct HostileSite {
    TempFolder folder;
    vevuvez::LibraryKey key = vevuvez::LibraryKey::random();
    std::optional<ServingWeb> web;

    explicit HostileSite(const std::string& settings) {
        fs::create_directories(folder.path / "school");
        folder.write("vevuvez-web.json", settings);
        ProgramRun run{.environment = {{"VEVUVEZ_DB", (folder.path / "school" / "Library.sqlite").string()},
                                       {"VEVUVEZ_DB_KEY", key.recoveryText()},
                                       {"XDG_DATA_HOME", (folder.path / "home").string()}},
                       .folder = folder.path};
        web.emplace(run);
    }
    const std::string& host() const { return web->host(); }
    uint16_t port() const { return uint16_t(web->port()); }

    // A field of the server's /proc status in kB.
    size_t statusKB(const std::string& field) const {
        std::ifstream in("/proc/" + std::to_string(web->pid()) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
        }
        return 0;
    }
};

// Room for this many sockets of this process, as far as the hard limit allows.
void allowDescriptors(rlim_t wanted) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

int statusOf(const std::string& answer) {
    return answer.size() >= 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

}  // namespace

TEST(HostileProgram, ManyHugeBodiesToTheSignInPageKeepMemoryBounded) {
    // All 40 from one address: one computer's share is raised for it.
    HostileSite site("{\"maxConnectionsPerClient\": 100}");
    const size_t senders = 40, bodySize = 60 * 1024 * 1024, block = 64 * 1024;
    // The bound this test states: the server's peak resident memory grows by less than 160 MB
    // while 40 clients send 60 MB each (2.4 GB if the bodies were kept; the margin over the 40 MB
    // that 1 MiB each may take is for the sanitizers' freed-memory quarantine).
#if defined(__SANITIZE_THREAD__)
    // The thread checker keeps about five bytes of shadow beside each byte the server touches,
    // so the same buffers stand at six times their size; 2.4 GB kept would be 14 GB with it.
    const size_t boundKB = 400 * 1024;
#else
    const size_t boundKB = 160 * 1024;
#endif
    size_t before = site.statusKB("VmHWM");
    ASSERT_GT(before, 0u);

    struct Sender {
        std::unique_ptr<RawClient> client;
        std::string pending;  // of the current block
        size_t sent = 0;
        std::string answer;
        bool done = false;
        bool chunked = false;
    };
    const std::string data(block, 'x');
    std::vector<Sender> all(senders);
    for (size_t i = 0; i < senders; ++i) {
        auto& s = all[i];
        s.client = std::make_unique<RawClient>(site.host(), site.port());
        ::fcntl(s.client->fd(), F_SETFL, ::fcntl(s.client->fd(), F_GETFL) | O_NONBLOCK);
        // Half announce their length, half send chunks with no length up front.
        s.chunked = i % 2 == 1;
        s.pending = "POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: multipart/form-data; boundary=b\r\n" +
                    (s.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                               : "Content-Length: " + std::to_string(bodySize) + "\r\n") +
                    "\r\n";
    }
    auto until = std::chrono::steady_clock::now() + 60s;
    size_t finished = 0;
    while (finished < senders && std::chrono::steady_clock::now() < until) {
        std::vector<pollfd> polls;
        std::vector<Sender*> owners;
        for (auto& s : all) {
            if (s.done) continue;
            polls.push_back({s.client->fd(), short(POLLIN | (s.sent < bodySize ? POLLOUT : 0)), 0});
            owners.push_back(&s);
        }
        if (::poll(polls.data(), polls.size(), 1000) <= 0) continue;
        for (size_t i = 0; i < polls.size(); ++i) {
            auto& s = *owners[i];
            auto finish = [&] {
                s.done = true;
                ++finished;
            };
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                ssize_t n = ::recv(polls[i].fd, buf, sizeof buf, 0);
                if (n > 0) s.answer.append(buf, size_t(n));
                // The answer is in once its header is: stop sending as a browser would.
                if (n <= 0 || s.answer.find("\r\n\r\n") != std::string::npos) {
                    finish();
                    continue;
                }
            }
            if ((polls[i].revents & POLLOUT) && s.sent < bodySize) {
                if (s.pending.empty()) {
                    s.pending = s.chunked ? "10000\r\n" + data + "\r\n" : data;
                    s.sent += block;
                }
                ssize_t n = ::send(polls[i].fd, s.pending.data(), s.pending.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    s.pending.erase(0, size_t(n));
                } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    finish();
                }
            }
        }
    }
    EXPECT_EQ(finished, senders);
    for (size_t i = 0; i < senders; ++i) {
        EXPECT_EQ(statusOf(all[i].answer), 413)
            << "sender " << i << (all[i].chunked ? " (chunked)" : "") << ": " << all[i].answer.substr(0, 60);
    }
    size_t after = site.statusKB("VmHWM");
    EXPECT_LT(after, before + boundKB) << "peak resident memory went from " << before << " kB to " << after << " kB";

    // And the sign-in page is still there for everyone else.
    all.clear();
    RawClient next(site.host(), site.port());
    next.send(get("/login"));
    auto page = next.receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

TEST(HostileProgram, AnIdleFloodFromOneAddressLeavesOtherClientsServed) {
    const size_t perClient = 40, flood = 400;
    allowDescriptors(flood + 200);
    HostileSite site("{\"maxConnectionsPerClient\": " + std::to_string(perClient) + "}");

    std::vector<std::unique_ptr<RawClient>> idle;
    for (size_t i = 0; i < flood; ++i) idle.push_back(std::make_unique<RawClient>(site.host(), site.port()));

    // Another computer is served at once, while the flood's connections are all still open.
    RawClient other(site.host(), site.port(), "127.0.0.2");
    other.send(get("/login"));
    auto page = other.receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // Of the flood, only the first connections up to the cap were kept; the others were closed
    // unanswered.
    size_t answered = 0;
    for (auto& c : idle) {
        try {
            c->send(get("/login"));
        } catch (const std::exception&) {
            continue;
        }
        if (auto res = c->receive(5s); res && res->status == 200) ++answered;
    }
    EXPECT_EQ(answered, perClient);
}

TEST(HostileClient, TheLastTenthOfTheRoomIsKeptForStaff) {
    Router r;
    r.get("/hello", [](const Request&) { return Response(200, "hello"); });
    Server::Configuration config;
    config.maxConnections = 20;
    config.mayUseReserve = [](const std::string& address) { return address == "127.0.0.50"; };
    RunningServer s(std::move(r), config);
    auto served = [&](RawClient& c) {
        try {
            c.send(get("/hello"));
        } catch (const std::exception&) {
            return false;
        }
        auto res = c.receive(3s);
        return res && res->status == 200;
    };
    // Pupils' computers, five each by the default share of one address: the 19th is refused.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 18; ++i) {
        std::string from = "127.0.0." + std::to_string(10 + i / 5);
        held.push_back(std::make_unique<RawClient>(s.port(), from.c_str()));
        ASSERT_TRUE(served(*held.back())) << i;
    }
    RawClient late(s.port(), "127.0.0.20");
    EXPECT_FALSE(served(late));
    // A staff computer still comes in, to the whole room.
    RawClient staff(s.port(), "127.0.0.50");
    EXPECT_TRUE(served(staff));
    RawClient staffAgain(s.port(), "127.0.0.50");
    EXPECT_TRUE(served(staffAgain));
}

// A class of 40 browsers behind one address, six connections each, is served; past that one
// address is refused, so a flood from it takes only its share of the room.
TEST(HostileClient, OneAddressTakesAShareOfTheRoomByDefault) {
    const size_t classOfForty = 40 * 6, share = Server::Configuration{}.maxConnectionsPerClient;
    ASSERT_GE(share, classOfForty);
    allowDescriptors(2 * (share + 40) + 200);
    Router r;
    r.get("/hello", [](const Request&) { return Response(200, "hello"); });
    RunningServer s(std::move(r));
    std::vector<std::unique_ptr<RawClient>> held;
    size_t answered = 0;
    for (size_t i = 0; i < share + 40; ++i) {
        held.push_back(std::make_unique<RawClient>(s.port(), "127.0.0.60"));
        try {
            held.back()->send(get("/hello"));
        } catch (const std::exception&) {
            continue;
        }
        if (auto res = held.back()->receive(3s); res && res->status == 200) ++answered;
    }
    EXPECT_EQ(answered, share);
}

TEST(HostileProgram, ATrickledBodyIsCutOffAtItsDeadline) {
    HostileSite site("{\"bodyTimeoutSeconds\": 1}");
    const std::string form = "username=a&password=b";

    // The same request, sent whole, is answered.
    RawClient whole(site.host(), site.port());
    whole.send(
        "POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form);
    auto answer = whole.receive(60s);  // signing in hashes a password: slow on a busy machine
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->status, 408);

    // One byte at a time, each well within the read timeout, never a whole body by the deadline.
    RawClient trickle(site.host(), site.port());
    trickle.send(
        "POST /login HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 1000\r\n\r\n");
    // The deadline is 1 s; on a loaded machine the server may be late to notice, so the trickle
    // goes on for up to half a minute, still far short of a whole body.
    bool cut = false;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    for (int i = 0; i < 300 && !cut && std::chrono::steady_clock::now() < giveUp; ++i) {
        try {
            trickle.send("a");
        } catch (const std::exception&) {
            cut = true;
            break;
        }
        cut = trickle.closedWithin(100ms);
    }
    EXPECT_TRUE(cut) << "a body sent at one byte per tenth of a second was never cut off";
}
