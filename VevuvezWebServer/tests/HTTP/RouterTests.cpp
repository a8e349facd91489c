/*
 * Checks route lookup without a server: which handler a method and path select, and what the path
 * parameters hold. Handlers made by named answer with their own label, so calling the matched one
 * reveals which route won. A second test covers registration, where two patterns that differ only
 * in a parameter's name collide.
 */
#include <gtest/gtest.h>

#include "VevuvezWebServer/HTTP/Router.hpp"

using namespace vevuvez::web::http;

namespace {
Handler named(std::string name) {
    return [name](const Request&) { return Response(200, name); };
}
}  // namespace

TEST(Router, PrefersLiteralSegmentsAndDecodesParameters) {
    Router r;
    r.get("/books/:id", named("book"));
    // Added after /books/:id, so /books/new reaches it only if a literal segment beats a parameter
    // whatever the order of registration.
    r.get("/books/new", named("new"));
    r.post("/books/:id/delete", named("delete"));
    r.get("/mascot/:name", named("mascot"));
    r.get("/mascot/wibbet.js", named("script"));
    // Has no leading slash, yet must match the path /api/v1/info.
    r.get("api/v1/info", named("info"));
    r.get("/", named("home"));

    struct Case {
        std::string method, path, route;
        PathParameters params;
    };
    const Case cases[] = {
        {"GET", "/books/new", "new", {}},
        {"GET", "/books/12", "book", {{"id", "12"}}},
        {"GET", "/books/a%20b", "book", {{"id", "a b"}}},
        {"GET", "/books/%zz", "book", {{"id", "%zz"}}},  // an invalid escape stays as sent
        {"POST", "/books/7/delete", "delete", {{"id", "7"}}},
        {"GET", "/mascot/wibbet.js", "script", {}},
        {"GET", "/mascot/wave.png", "mascot", {{"name", "wave.png"}}},
        {"GET", "/api/v1/info", "info", {}},
        {"GET", "/books//12/", "book", {{"id", "12"}}},
        {"GET", "/", "home", {}},
    };
    for (const auto& c : cases) {
        auto m = r.match(c.method, c.path);
        ASSERT_TRUE(m) << c.path;
        EXPECT_EQ(m->route->handler(Request{}).body, c.route) << c.path;
        EXPECT_EQ(m->params, c.params) << c.path;
    }
    for (auto [method, path] : {std::pair{"POST", "/books/12"},
                                {"GET", "/books/7/delete"},
                                {"GET", "/nothing"},
                                {"GET", "/books"},
                                {"DELETE", "/"}}) {
        EXPECT_FALSE(r.match(method, path)) << method << " " << path;
    }
}

TEST(Router, RefusesTheSameRouteTwice) {
    Router r;
    r.get("/a/:x", named("1"));
    // Parameter names and the leading slash don't tell routes apart, so this equals /a/:x under
    // GET; POST keeps its own set.
    EXPECT_THROW(r.get("a/:y", named("2")), std::invalid_argument);
    EXPECT_NO_THROW(r.post("/a/:x", named("3")));
}
