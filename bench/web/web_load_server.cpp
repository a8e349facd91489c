// The web server for bench/web_load.sh: an unsigned static asset and a light page through the
// request wrapper for a signed-in session, on 127.0.0.1. Arguments: event-loop threads, workers.
// Prints "<port> <session id> <workers>".

#include <cstdio>
#include <cstdlib>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/HTTP/ServiceGroup.hpp"

using namespace vevuvez::web;

int main(int argc, char** argv) {
    unsigned ioThreads = argc > 1 ? unsigned(std::atoi(argv[1])) : 2;
    // A library with an administrator, so staff must sign in, and a session signed in as them.
    auto store = vevuvez::LibraryStore::inMemory();
    auto staff = store->addStaff("bench", "Bench", "bench-password", vevuvez::StaffRole::admin);
    AppState app{store};
    auto session = app.session(std::nullopt);
    app.sessions.setStaff(session.token, staff);
    const std::string asset(2048, 'a');
    http::Router router;
    // Answered inline, as the server's built-in assets are.
    http::Route css{
        [&](const http::Request&) { return assetResponse(asset, "text/css; charset=utf-8", "public, max-age=3600"); }};
    css.answersInline = true;
    router.add("GET", "/static/app.css", std::move(css));
    router.add("GET", "/page", pageRoute(app, "GET", 0, true, false, [](Req& req) {
                   return htmlResponse("<!doctype html><html lang=\"en\"><head><title>Desk</title></head><body><h1>" +
                                       htmlEscape(req.staff ? req.staff->displayName : "") +
                                       "</h1><form method=\"post\">"
                                       "<input type=\"hidden\" name=\"_csrf\" value=\"" +
                                       req.csrf + "\"></form></body></html>");
               }));
    http::Server::Configuration config;
    config.host = "127.0.0.1";
    config.port = 0;
    config.ioThreads = ioThreads;
    if (argc > 2) config.workerThreads = unsigned(std::atoi(argv[2]));
    http::Server server(std::move(router), config, Logger("Vevuvez", LogLevel::warning));
    http::ServiceGroup group({&server}, Logger("Vevuvez", LogLevel::warning));
    server.start();
    std::printf("%u %s %u\n", server.port(), session.token.c_str(), server.workerCount());
    std::fflush(stdout);
    group.run();
    return 0;
}
