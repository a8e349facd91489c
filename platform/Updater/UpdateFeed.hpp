#pragma once

// The update check on Linux: the update feed (an RSS appcast) fetched over HTTPS with the
// certificates checked, and its newest release compared with the running version. Only the feed
// is ever fetched: nothing is downloaded, installed or run.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct UpdateRelease {
    std::string version;
    std::string webPage;  // the release's http or https page; "" when the feed names none
};

struct UpdateAnswer {
    enum class Kind { newer, upToDate, failed };
    Kind kind = Kind::failed;
    UpdateRelease newest;  // the feed's newest release (newer and upToDate)
    std::string failure;   // failed: one line saying why
};

struct UpdateFeedOptions {
    double timeoutSeconds = 20;
    // For tests only, never set by shipped code: certificate authorities trusted in place of the
    // system's, and curl's connect-to entries that send the feed's host to a loopback peer.
    std::string caFile;
    std::vector<std::string> connectTo;
};

// Numeric comparison of dotted versions ("10.0.2" < "10.0.10" == "10.0.10.0"); a part's leading
// digits are its number. Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

// The feed's release with the highest version: each item's shortVersionString, else its version
// (elements or the enclosure's attributes), and its link. Failed for text that is not XML or
// lists no version.
UpdateAnswer answerFromFeed(std::string_view feed, std::string_view currentVersion);

// One GET of the feed (https only, no redirects, at most 1 MiB) and its answer; no answer, another
// status than 200 or an unreadable feed is a failure.
UpdateAnswer checkUpdateFeed(const std::string& feedURL, std::string_view currentVersion,
                             const UpdateFeedOptions& options = {});

}  // namespace platform
