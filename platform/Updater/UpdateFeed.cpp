/*
 * Fetches an update feed and decides whether it lists a higher version than the running one.
 * checkUpdateFeed has curl collect the body into a string, then hands it to answerFromFeed, where
 * expat's callbacks fill a FeedReader. The items are compared through compareVersions and the
 * highest one makes the answer. Problems on the way come back as an answer built by failed, with
 * its text.
 */
#include "platform/Updater/UpdateFeed.hpp"

#include <curl/curl.h>
#include <expat.h>

#include <memory>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// This cap also keeps a fetched body within the int length that XML_Parse takes.
constexpr size_t largestFeed = 1024 * 1024;

// The parser is created without namespace handling, so names arrive with their prefix: "a:version"
// becomes "version", whatever the prefix.
std::string_view localName(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    // For "  1.2\n" first is 2 and the last kept position is 4, so 3 characters are taken. The
    // search from the end can't fail once first was found.
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The match is case-sensitive; a link with another scheme is dropped by answerFromFeed, while its
// version still counts.
bool isWebAddress(std::string_view text) { return text.starts_with("https://") || text.starts_with("http://"); }

// What one pass over the feed collects: the items, each with its versions and link.
struct FeedReader {
    struct Item {
        std::string version, shortVersion, link;
    };
    std::vector<Item> items;
    // Set only between an item's start and end tags, so a link or version belonging to the channel
    // itself is ignored.
    std::optional<Item> current;
    std::string text;  // of the element being read

    static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& r = *static_cast<FeedReader*>(data);
        std::string_view local = localName(name);
        if (local == "item") {
            r.current = Item();
        } else if (r.current && local == "enclosure") {
            // expat passes names and values alternately, ended by a null. Attributes fill only
            // empty fields while end assigns outright, so an element with text wins over the
            // enclosure whichever comes first.
            for (size_t i = 0; attributes[i]; i += 2) {
                std::string_view attribute = localName(attributes[i]);
                if (attribute == "version" && r.current->version.empty()) r.current->version = attributes[i + 1];
                if (attribute == "shortVersionString" && r.current->shortVersion.empty())
                    r.current->shortVersion = attributes[i + 1];
            }
        }
        // Clearing at each tag keeps surrounding text out: "<version>1<b/>2</version>" gives "2".
        r.text.clear();
    }
    static void end(void* data, const XML_Char* name) {
        auto& r = *static_cast<FeedReader*>(data);
        std::string_view local = localName(name);
        if (local == "item" && r.current) {
            r.items.push_back(std::move(*r.current));
            r.current.reset();
        } else if (r.current) {
            if (local == "version") r.current->version = trimmed(r.text);
            if (local == "shortVersionString") r.current->shortVersion = trimmed(r.text);
            if (local == "link") r.current->link = trimmed(r.text);
        }
        r.text.clear();
    }
    static void characters(void* data, const XML_Char* s, int length) {
        auto& r = *static_cast<FeedReader*>(data);
        // expat may deliver one text in several pieces, hence the append. The size is tested
        // beforehand, so the last piece can take the text past 4096.
        if (r.text.size() < 4096) r.text.append(s, size_t(length));
    }
};

UpdateAnswer failed(std::string why) {
    UpdateAnswer answer;
    answer.failure = std::move(why);
    return answer;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    auto& body = *static_cast<std::string*>(out);
    // Returning fewer bytes than were offered makes curl abort the transfer, so an oversized feed
    // ends as a failure rather than a cut-off document.
    if (body.size() + size * count > largestFeed) return 0;
    body.append(data, size * count);
    return size * count;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    auto part = [](std::string_view& rest) {
        long long number = 0;
        size_t at = 0;
        // The bound stops a part after at most 9,999,999,999, far from overflowing; further digits
        // are ignored.
        for (; at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && number < 1'000'000'000; ++at)
            number = number * 10 + (rest[at] - '0');
        auto dot = rest.find('.');
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        return number;
    };
    while (!a.empty() || !b.empty()) {
        long long x = part(a), y = part(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

UpdateAnswer answerFromFeed(std::string_view feed, std::string_view currentVersion) {
    FeedReader reader;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) return failed("the update feed could not be read");
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), FeedReader::start, FeedReader::end);
    XML_SetCharacterDataHandler(parser.get(), FeedReader::characters);
    // XML_TRUE marks this as the final piece, so a truncated or empty document is an error too.
    if (XML_Parse(parser.get(), feed.data(), int(feed.size()), XML_TRUE) != XML_STATUS_OK) {
        return failed(std::string("the update feed is not XML (") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                      ")");
    }
    std::optional<UpdateRelease> newest;
    for (const auto& item : reader.items) {
        // An item with version 142 and short version 1.4.2 is compared as 1.4.2, so currentVersion
        // must be of that form.
        std::string version = item.shortVersion.empty() ? item.version : item.shortVersion;
        if (version.empty()) continue;
        // Strictly greater, so of equal versions the first listed stays, with its link.
        if (!newest || compareVersions(version, newest->version) > 0)
            newest = UpdateRelease{version, isWebAddress(item.link) ? item.link : ""};
    }
    if (!newest) return failed("the update feed lists no version");
    UpdateAnswer answer;
    answer.kind =
        compareVersions(newest->version, currentVersion) > 0 ? UpdateAnswer::Kind::newer : UpdateAnswer::Kind::upToDate;
    answer.newest = std::move(*newest);
    return answer;
}

UpdateAnswer checkUpdateFeed(const std::string& feedURL, std::string_view currentVersion,
                             const UpdateFeedOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return failed("no answer from the update server");
    curl_slist* connectTo = nullptr;
    for (const auto& entry : options.connectTo) connectTo = curl_slist_append(connectTo, entry.c_str());
    // curl doesn't copy this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connectList(connectTo, curl_slist_free_all);

    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    // 20 seconds become 20000; a timeout of 0 would switch curl's overall limit off.
    const long timeoutMs = long(options.timeoutSeconds * 1000);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, feedURL.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
    if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // The buffer starts zeroed, so an empty first character means curl left no detail and the
        // general text is used.
        return failed(std::string("no answer from the update server (") +
                      (error[0] ? error : curl_easy_strerror(code)) + ")");
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // curl reports success for any complete HTTP response, so a 404 or an unfollowed redirect is
    // caught here, before its body is parsed.
    if (status != 200) return failed("the update server answered " + std::to_string(status));
    return answerFromFeed(body, currentVersion);
}

}  // namespace platform
