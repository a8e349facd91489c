#include <gtest/gtest.h>

#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/tests/Support/Loopback.hpp"
#include "VevuvezWebServer/tests/Support/TestLibrary.hpp"

using namespace vevuvez;
using namespace vevuvez::web;
using namespace vvtest;

TEST(BackupPages, AnUnencryptedLibrarySaysSoAndHasNoRecoveryKeyCard) {
    CurrentConfig config{WebConfig()};
    TempFolder folder;
    auto store = std::make_shared<LibraryStore>((folder.path / "Plain.sqlite").string(), std::nullopt);
    store->setOnboardingDone();
    AppState app{store};
    RunningServer server(app.makeRouter());
    RawClient c(server.port());
    c.send("GET /settings/dataprotection HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    auto res = c.receive();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<p><strong>The library file isn&#39;t encrypted.</strong></p></div>"), std::string::npos);
    EXPECT_EQ(res->body.find("Recovery key"), std::string::npos);
    EXPECT_EQ(res->body.find("<details>"), std::string::npos);
}
