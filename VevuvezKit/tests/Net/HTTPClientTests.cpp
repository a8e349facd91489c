/*
 * Exercises HTTPClient::send against small servers on the loopback address, whose handlers decide
 * how each request is answered. Any status the server returns comes back as an HTTPResponse, while
 * a request that yields no usable reply throws an HTTPError whose case tells why. One request
 * object is reused and altered between calls, so limits set for one step carry over unless they
 * are replaced.
 */
#include <gtest/gtest.h>

#include "VevuvezKit/Net/HTTPClient.hpp"
#include "VevuvezKit/tests/Support/LoopbackServer.hpp"

using namespace vevuvez;

TEST(HTTPClient, SendsHeadersAndBodyAndReadsTheReply) {
    vvtest::LoopbackServer server([](const vvtest::ReceivedRequest& r) {
        if (r.header("X-Key") != "secret") return vvtest::Reply::status(401, "{}");
        return vvtest::Reply::status(201, "echo:" + r.body, "text/plain", "Set-Cookie: a=1\r\n");
    });
    HTTPRequest req;
    req.method = "POST";
    req.url = server.url("/call/x?y=1");
    req.headers = {{"X-Key", "secret"}, {"Content-Type", "application/json"}};
    req.body = R"({"a":1})";
    HTTPResponse res = HTTPClient::send(req);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.body, R"(echo:{"a":1})");
    // Looked up in lower case on purpose, since HTTP header names are case-insensitive.
    EXPECT_EQ(res.header("content-type"), "text/plain");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/call/x?y=1");

    req.headers = {};
    EXPECT_EQ(HTTPClient::send(req).status, 401);  // a status is a reply, not an error
}

TEST(HTTPClient, FailuresAreTypedAndBounded) {
    vvtest::LoopbackServer silent([](const vvtest::ReceivedRequest&) { return vvtest::Reply::never(); });
    HTTPRequest req;
    req.url = silent.url();
    req.timeoutSeconds = 0.5;
    try {
        HTTPClient::send(req);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot swallow it.
        FAIL() << "expected a time-out";
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.errorCase(), HTTPError::Case::timedOut);
    }

    vvtest::LoopbackServer big(
        [](const vvtest::ReceivedRequest&) { return vvtest::Reply::status(200, std::string(4096, 'x')); });
    req.url = big.url();
    // The longer time-out replaces the half second above, so that the 4096-byte body meeting the
    // 1000-byte cap is what ends the call.
    req.timeoutSeconds = 5;
    req.maxResponseBytes = 1000;
    try {
        HTTPClient::send(req);
        FAIL() << "expected the size cap";
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.errorCase(), HTTPError::Case::tooLarge);
    }

    // Other schemes and a bare host are refused as invalid, even where the host is the loopback
    // address.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1", ""}) {
        req.url = url;
        try {
            HTTPClient::send(req);
            FAIL() << url;
        } catch (const HTTPError& e) {
            EXPECT_EQ(e.errorCase(), HTTPError::Case::invalidURL) << url;
        }
    }

    // Nothing listens on a port we just closed.
    int port;
    {
        // The inner scope destroys the server before its port is used, so the connection finds no
        // listener.
        vvtest::LoopbackServer gone([](const vvtest::ReceivedRequest&) { return vvtest::Reply::status(200, ""); });
        port = gone.port();
    }
    req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    try {
        HTTPClient::send(req);
        FAIL();
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.errorCase(), HTTPError::Case::unreachable);
    }
}

// The 302 must come back with its Location intact, leaving the caller to decide. Had the client
// followed it, the result would depend on port 1 instead.
TEST(HTTPClient, DoesNotFollowRedirects) {
    vvtest::LoopbackServer server([](const vvtest::ReceivedRequest&) {
        return vvtest::Reply::status(302, "", "text/plain", "Location: http://127.0.0.1:1/elsewhere\r\n");
    });
    HTTPRequest req;
    req.url = server.url();
    HTTPResponse res = HTTPClient::send(req);
    EXPECT_EQ(res.status, 302);
    EXPECT_EQ(res.header("Location"), "http://127.0.0.1:1/elsewhere");
}
