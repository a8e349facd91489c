/*
 * Checks how versions are compared and how an update feed is turned into an answer. The feeds are
 * built in memory, and answerFromFeed picks the highest version in them and sets it against the
 * running one. Only the last test goes through checkUpdateFeed, with addresses it must turn down.
 */
#include <gtest/gtest.h>

#include "platform/Updater/UpdateFeed.hpp"

using platform::UpdateAnswer;

namespace {

// Wraps the items in a channel that has a link of its own. Items without a link expect an empty
// page, so the channel's link must not stand in for theirs.
std::string feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
           "xmlns:up=\"https://updates.example/xml\"><channel><title>Updates</title>"
           "<link>https://channel.example/</link>" +
           items + "</channel></rss>";
}

TEST(UpdateFeed, VersionsCompareByTheirNumbers) {
    struct Case {
        const char *a, *b;
        int order;
    };
    // Parts compare as numbers, so 10.0.10 is above 10.0.9. Missing parts count as 0, and a letter
    // after the digits changes nothing.
    const Case cases[] = {
        {"10.0.2", "10.0.2", 0},   {"10.0.3", "10.0.2", 1}, {"10.0.10", "10.0.9", 1}, {"10.1", "10.0.9", 1},
        {"10.0.2.0", "10.0.2", 0}, {"9.9.9", "10.0.2", -1}, {"10.0.2b", "10.0.2", 0}, {"", "0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the two must turn the sign around, which also holds the result to exactly -1, 0
        // or 1.
        EXPECT_EQ(platform::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST(UpdateFeed, TheNewestItemIsComparedWithTheRunningVersion) {
    struct Case {
        std::string what, feed;
        UpdateAnswer::Kind kind;
        std::string version, page;
    };
    // In the enclosure case 4410 would beat any shown version, yet 10.1.0 is reported, and the
    // spaces around its link are trimmed.
    const Case cases[] = {
        {"a newer element version",
         feed("<item><up:version>10.0.3</up:version><link>https://dl.example/10.0.3"
              "</link></item>"),
         UpdateAnswer::Kind::newer, "10.0.3", "https://dl.example/10.0.3"},
        {"the same version", feed("<item><up:version>10.0.2</up:version></item>"), UpdateAnswer::Kind::upToDate,
         "10.0.2", ""},
        {"an older version", feed("<item><up:version>9.4</up:version></item>"), UpdateAnswer::Kind::upToDate, "9.4",
         ""},
        {"the highest of several items, whatever their order",
         feed("<item><up:version>10.0.4</up:version><link>http://dl.example/4</link></item>"
              "<item><up:version>10.0.11</up:version><link>http://dl.example/11</link></item>"
              "<item><up:version>10.0.9</up:version></item>"),
         UpdateAnswer::Kind::newer, "10.0.11", "http://dl.example/11"},
        {"the shown version before the build number, from the enclosure",
         feed("<item><link> https://dl.example/a </link><enclosure url=\"https://dl.example/a.msi\" "
              "up:version=\"4410\" up:shortVersionString=\"10.1.0\"/></item>"),
         UpdateAnswer::Kind::newer, "10.1.0", "https://dl.example/a"},
        {"a page that is no web address is dropped",
         feed("<item><up:version>11</up:version><link>javascript:alert(1)</link></item>"), UpdateAnswer::Kind::newer,
         "11", ""},
        {"not XML", "<html><body>Service Unavailable", UpdateAnswer::Kind::failed, "", ""},
        {"no versioned item", feed("<item><title>News</title></item>"), UpdateAnswer::Kind::failed, "", ""},
        {"empty", "", UpdateAnswer::Kind::failed, "", ""},
    };
    for (const auto& c : cases) {
        UpdateAnswer answer = platform::answerFromFeed(c.feed, "10.0.2");
        EXPECT_EQ(answer.kind, c.kind) << c.what << ": " << answer.failure;
        // The version found is reported even when it is not newer: 9.4 comes back with upToDate.
        EXPECT_EQ(answer.newest.version, c.version) << c.what;
        EXPECT_EQ(answer.newest.webPage, c.page) << c.what;
        // A failure text is there exactly when the kind is failed.
        EXPECT_EQ(answer.failure.empty(), c.kind != UpdateAnswer::Kind::failed) << c.what;
    }
}

TEST(UpdateFeed, OnlyAnHttpsFeedIsFetched) {
    UpdateAnswer plain = platform::checkUpdateFeed("http://127.0.0.1:9/appcast.xml", "10.0.2", {.timeoutSeconds = 5});
    EXPECT_EQ(plain.kind, UpdateAnswer::Kind::failed);
    EXPECT_NE(plain.failure.find("no answer"), std::string::npos) << plain.failure;
    // A scheme that needs no network is refused as well, so a feed can't be read from the local
    // disk.
    UpdateAnswer file = platform::checkUpdateFeed("file:///etc/hostname", "10.0.2", {.timeoutSeconds = 5});
    EXPECT_EQ(file.kind, UpdateAnswer::Kind::failed);
}

}  // namespace
