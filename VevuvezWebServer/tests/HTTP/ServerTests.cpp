/*
 * Runs a real server on a loopback port and talks to it mostly over raw sockets, so that
 * keep-alive, pipelining and closing can be observed directly. A test builds a Router, hands it to
 * RunningServer, with a Configuration where timeouts, threads or caps matter, and reads the
 * answers through RawClient. Handlers run on the server's threads, so what they share with the
 * test is atomic, a promise or guarded by a mutex. Such locals are declared before the server,
 * because handlers hold references to them and they must outlive it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "VevuvezWebServer/HTTP/Server.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"

using namespace vevuvez::web;
using namespace vevuvez::web::http;
using namespace vvtest;

namespace {

Router echoRouter() {
    Router r;
    r.get("/hello", [](const Request&) { return Response(200, "hello"); });
    // The route's second function gives the largest body it accepts, here 10 bytes.
    r.add("POST", "/echo",
          Route{[](const Request& q) { return Response(200, q.body); }, [](const Request&) { return size_t(10); }, {}});
    return r;
}

// extra must be whole header lines, each with its own CRLF, because the CRLF added after it forms
// the blank line that ends the head.
std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

// Content-Length is counted from the body, so a request sent right behind this one starts where
// the server expects it.
std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
}

}  // namespace

TEST(Server, KeepsConnectionsAliveAndAnswersUnknownRoutesWithNotFound) {
    RunningServer s(echoRouter());
    RawClient c(s.port());
    c.send(get("/hello"));
    auto first = c.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "hello");
    EXPECT_TRUE(first->hasHeaderLine("Server: Vevuvez"));
    // Two more on the same connection, the second sent before the first is answered.
    c.send(get("/missing") + post("/echo", "abc"));
    // The two variables are initialised from left to right and answers keep the order of the
    // requests, so missing belongs to /missing and echoed to /echo.
    auto missing = c.receive(), echoed = c.receive();
    ASSERT_TRUE(missing && echoed);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(echoed->body, "abc");
    c.send(get("/hello", "Connection: close\r\n"));
    ASSERT_TRUE(c.receive());
    EXPECT_TRUE(c.closedWithin(5s));
}

TEST(Server, RefusesABodyOverTheRouteLimitBeforeTheHandler) {
    std::atomic<int> calls{0};
    Router r;
    // The limit is worked out from the head alone, before the body is read. The same 11 bytes are
    // therefore refused under the usual limit of 10 and accepted when X-Big raises it to 100.
    r.add("POST", "/small",
          Route{[&](const Request& q) {
                    ++calls;
                    return Response(200, std::to_string(q.body.size()));
                },
                [](const Request& head) { return head.header("X-Big") ? size_t(100) : size_t(10); },
                {}});
    RunningServer s(std::move(r));

    struct Case {
        std::string name, body, extra;
        int status;
    };
    const Case cases[] = {
        {"at the limit", "0123456789", "", 200},
        {"one over", "0123456789x", "", 413},
        {"a limit the headers chose", "0123456789x", "X-Big: 1\r\n", 200},
    };
    int expectedCalls = 0;
    for (const auto& c : cases) {
        // Each case has a connection of its own, so the rest of a refused body can't be taken for
        // the next case's request.
        RawClient client(s.port());
        client.send(post("/small", c.body, c.extra));
        auto res = client.receive();
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        if (c.status == 200) ++expectedCalls;
    }
    // A chunked body has no length up front; it is cut off as it crosses the limit.
    RawClient chunked(s.port());
    // Two chunks of six bytes: the first leaves the total at 6, within the limit of 10, and the
    // second would bring it to 12.
    chunked.send(
        "POST /small HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n6789ab\r\n0\r\n\r\n");
    auto res = chunked.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    // Only the cases answered with 200 may have run the handler, so a refusal that came after the
    // call would show up here as a higher count.
    EXPECT_EQ(calls, expectedCalls);

    // curl sees the refusal too, also for a body it announces with Expect: 100-continue.
    auto refused = curl({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect: 100-continue", "--data-binary",
                         std::string(5000, 'x'), s.url("/small")});
    // The body goes to /dev/null and -w prints the status code, so the output is the code alone.
    EXPECT_EQ(refused.output, "413");
    EXPECT_EQ(calls, expectedCalls);
}

TEST(Server, RunsHandlersOffTheEventLoop) {
    // With one event-loop thread, a handler that waits for a second request can only finish if
    // that request is read and handled meanwhile.
    std::mutex m;
    std::condition_variable cv;
    bool secondRan = false;
    Router r;
    r.get("/first", [&](const Request&) {
        std::unique_lock lock(m);
        // The predicate makes the order of arrival irrelevant: if /second has already run, the
        // wait returns at once. The bound of 10 s turns a blocked server into a wrong body instead
        // of a hanging test.
        bool ok = cv.wait_for(lock, 10s, [&] { return secondRan; });
        return Response(200, ok ? "saw second" : "timed out");
    });
    r.get("/second", [&](const Request&) {
        std::lock_guard lock(m);
        secondRan = true;
        cv.notify_all();
        return Response(200, "second");
    });
    Server::Configuration config;
    config.ioThreads = 1;
    // One worker is held by /first, so a second one is needed to run /second.
    config.workerThreads = 2;
    RunningServer s(std::move(r), config);
    RawClient a(s.port()), b(s.port());
    a.send(get("/first"));
    b.send(get("/second"));
    auto second = b.receive(), first = a.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "saw second");
}

TEST(Server, ItsThreadsSleepOnceTheRequestsStop) {
    // Adds user and system time of the whole process, so the server's threads are counted along
    // with the test's own.
    auto processorTime = [] {
        rusage used{};
        getrusage(RUSAGE_SELF, &used);
        return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
               std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
    };
    Server::Configuration config;
    config.pollBeforeSleeping = 2ms;
    RunningServer s(echoRouter(), config);
    RawClient c(s.port());
    for (int i = 0; i < 20; ++i) {
        c.send(get("/hello"));
        ASSERT_TRUE(c.receive());
    }
    // Far longer than the 2 ms of polling allowed above, so the threads should be asleep before
    // the first reading is taken.
    std::this_thread::sleep_for(50ms);
    auto before = processorTime();
    std::this_thread::sleep_for(500ms);
    // Ten threads polling on would take seconds of it; sleeping ones take none.
    EXPECT_LT(processorTime() - before, 100ms);
    // Sleeping threads must still wake for a request on a connection that was already open.
    c.send(get("/hello"));
    auto woken = c.receive();
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->body, "hello");
}

TEST(Server, SendsEverySetCookieAndDropsHeadersWithLineBreaks) {
    Router r;
    r.get("/cookies", [](const Request&) {
        Response res(200, "ok");
        res.headers.add("Set-Cookie", "a=1; Path=/");
        res.headers.add("Set-Cookie", "b=2; Path=/");
        // Written out as it is, this value would end its line and begin a Set-Cookie header of its
        // own. The whole header is dropped, so no part of it may appear in the head.
        res.headers.add("X-Bad", "x\r\nSet-Cookie: evil=1");
        return res;
    });
    RunningServer s(std::move(r));
    RawClient c(s.port());
    c.send(get("/cookies"));
    auto res = c.receive();
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->hasHeaderLine("Set-Cookie: a=1; Path=/"));
    EXPECT_TRUE(res->hasHeaderLine("Set-Cookie: b=2; Path=/"));
    EXPECT_EQ(res->head.find("evil"), std::string::npos);
}

TEST(Server, TurnsAFailingHandlerIntoAServerErrorAndCarriesOn) {
    Router r;
    // The return type has to be spelled out: a lambda that only throws would be deduced to return
    // void.
    r.get("/fail", [](const Request&) -> Response { throw std::runtime_error("boom"); });
    r.get("/hello", [](const Request&) { return Response(200, "hello"); });
    std::vector<std::string> logged;
    std::mutex m;
    // The logger may call this from a server thread, so the list is locked here and again when the
    // test reads it.
    Logger logger("test", LogLevel::info, [&](LogLevel, std::string_view, std::string_view msg) {
        std::lock_guard g(m);
        logged.emplace_back(msg);
    });
    RunningServer s(std::move(r), {}, logger);
    RawClient c(s.port());
    // Both requests go out together, so the second answer shows that the exception cost neither
    // the connection nor the request waiting behind it.
    c.send(get("/fail") + get("/hello"));
    auto failed = c.receive(), next = c.receive();
    ASSERT_TRUE(failed && next);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(next->body, "hello");
    std::lock_guard g(m);
    EXPECT_NE(std::find_if(logged.begin(), logged.end(), [](auto& l) { return l.find("boom") != std::string::npos; }),
              logged.end());
}

TEST(Server, ClosesIdleAndStalledConnections) {
    std::atomic<int> calls{0};
    Router r;
    r.post("/echo", [&](const Request& q) {
        ++calls;
        return Response(200, q.body);
    });
    Server::Configuration config;
    config.idleTimeout = 300ms;
    config.readTimeout = 300ms;
    RunningServer s(std::move(r), config);

    RawClient idle(s.port());
    EXPECT_TRUE(idle.closedWithin(5s));

    RawClient kept(s.port());
    kept.send(post("/echo", "x"));
    ASSERT_TRUE(kept.receive());
    EXPECT_TRUE(kept.closedWithin(5s));  // after the answer, the idle time applies again

    RawClient stalled(s.port());
    // Announces 10 bytes and sends 3. The connection must close while the rest is outstanding, and
    // the handler must not see the partial body, so calls stays at the 1 from the request before.
    stalled.send("POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n123");
    EXPECT_TRUE(stalled.closedWithin(5s));
    EXPECT_EQ(calls, 1);
}

TEST(Server, LogsTheListeningNoticeAndReportsAnAddressInUse) {
    std::vector<std::pair<LogLevel, std::string>> logged;
    std::mutex m;
    Logger logger("Vevuvez", LogLevel::notice, [&](LogLevel level, std::string_view, std::string_view msg) {
        std::lock_guard g(m);
        logged.emplace_back(level, msg);
    });
    RunningServer first(echoRouter(), {}, logger);
    {
        // The lock ends with this block, so the first server can go on logging while the second
        // one is tried.
        std::lock_guard g(m);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged[0].first, LogLevel::notice);
        EXPECT_EQ(logged[0].second, "Server started and listening on 127.0.0.1:" + std::to_string(first.port()));
    }

    Server::Configuration taken;
    taken.host = "127.0.0.1";
    taken.port = first.port();
    // Built outside the try block: a port in use is expected to surface from start, not from the
    // constructor.
    Server second(echoRouter(), taken, Logger("test", LogLevel::critical));
    try {
        second.start();
        FAIL() << "a second server listened on a port in use";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.errorCase(), ServerError::Case::addressInUse);
        EXPECT_NE(e.description().find(std::to_string(first.port())), std::string::npos);
    }
}

TEST(Server, AGracefulStopFinishesTheAnswerInFlight) {
    // A promise can be set only once, so /slow may be requested only once in this test.
    std::promise<void> entered;
    Router r;
    r.get("/slow", [&](const Request&) {
        entered.set_value();
        std::this_thread::sleep_for(400ms);
        return Response(200, "finished");
    });
    RunningServer s(std::move(r));
    RawClient slow(s.port()), idle(s.port());
    slow.send(get("/slow"));
    // Waits until the handler is running. Without this, the stop could begin before the request
    // was read and there would be no answer in flight.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    s.server.shutdownGracefully();
    auto res = slow.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "finished");
    // The client didn't ask for the close; the stopping server announces it with its last answer.
    EXPECT_TRUE(res->hasHeaderLine("Connection: close"));
    EXPECT_TRUE(idle.closedWithin(5s));
    s.server.wait();
}

TEST(Server, RoutesThatWaitLongRunOnTheirOwnPoolAndWaitTheirTurnThere) {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    Router r;
    Route slow{[&](const Request&) {
                   std::unique_lock lock(m);
                   cv.wait(lock, [&] { return open; });
                   return Response(200, "slow");
               },
               {},
               {},
               {}};
    // Sends the route to the pool sized by waitingThreads instead of the ordinary workers.
    slow.waitsLong = true;
    r.add("GET", "/slow", std::move(slow));
    r.get("/fast", [](const Request&) { return Response(200, "fast"); });
    Server::Configuration config;
    // With a single worker, /fast could not be answered while the gate is shut if /slow occupied
    // that thread.
    config.workerThreads = 1;
    config.waitingThreads = 1;
    RunningServer s(std::move(r), config);
    RawClient first(s.port()), second(s.port()), other(s.port());
    first.send(get("/slow"));
    second.send(get("/slow"));
    // Both long waits hold the one waiting thread and its queue; the one worker is free.
    other.send(get("/fast"));
    auto fast = other.receive();
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->body, "fast");
    {
        // The flag changes under the mutex, so a handler that has just found it false is already
        // waiting when the notification comes and can't miss it.
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    auto a = first.receive(), b = second.receive();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->body, "slow");
    EXPECT_EQ(b->body, "slow");  // queued, not refused
}

TEST(Server, BelievesForwardingOnlyFromATrustedProxyAndHoldsItToTheWholeCapAlone) {
    Router r;
    r.get("/who", [](const Request& q) {
        return Response(200, q.peerAddress + " " + q.clientAddress + " " + q.forwardedScheme.value_or("-"));
    });
    Server::Configuration config;
    config.trustedProxies = AddressRanges({"127.0.0.2"});
    // With a cap of one, the second connection from an address shows whether the cap applies to
    // it: the proxy's is answered, the stranger's is closed.
    config.maxConnectionsPerClient = 1;
    RunningServer s(std::move(r), config);
    const std::string forwarded = "X-Forwarded-For: 203.0.113.9\r\nX-Forwarded-Proto: https\r\n";
    RawClient proxy(s.port(), "127.0.0.2"), proxyAgain(s.port(), "127.0.0.2");
    // Both proxy connections stay open through the loop, so the second is answered while the first
    // still exists.
    for (RawClient* c : {&proxy, &proxyAgain}) {
        c->send(get("/who", forwarded));
        auto answer = c->receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "127.0.0.2 203.0.113.9 https");
    }
    RawClient stranger(s.port(), "127.0.0.3");
    stranger.send(get("/who", forwarded));
    auto answer = stranger.receive();
    ASSERT_TRUE(answer);
    // The same headers from an address outside trustedProxies are ignored: the client address
    // stays the peer's, and the missing scheme prints as "-".
    EXPECT_EQ(answer->body, "127.0.0.3 127.0.0.3 -");
    RawClient strangerAgain(s.port(), "127.0.0.3");
    EXPECT_TRUE(strangerAgain.closedWithin(5s));  // past its one connection
}
