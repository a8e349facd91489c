#pragma once

// A school's students from a OneRoster 1.1 service: OAuth 2 client credentials, the users with the
// role student page by page, optionally the homeroom classes as forms.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Roster/SourceHTTP.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {

class OneRosterClient : public StudentSource {
public:
    using IDField = OneRosterIDField;
    struct Options {
        IDField idField = IDField::identifier;
        bool includeEmails = false;
        bool homerooms = false;
    };
    // The access token store, shared by every copy of one client.
    struct TokenCache {
        struct Token {
            std::string value;
            Date expires;
        };
        std::mutex lock;
        std::optional<Token> token;
    };

    static constexpr std::string_view scope = "https://purl.imsglobal.org/spec/or/v1p1/scope/roster-core.readonly";
    static constexpr int pageSize = 1000;
    static constexpr int mostPages = 2000;

    // None when an address isn't a secure URL or the client id or secret is empty. The base
    // address gets a final "/" when it lacks one.
    static std::optional<OneRosterClient> make(const std::string& baseURL, const std::string& tokenURL,
                                               const std::string& clientID, const std::string& clientSecret,
                                               Options options, roster::Transport transport = {},
                                               roster::Sleep sleep = {}, roster::Clock now = {});
    // Trimmed; none unless the scheme is exactly "https" and there is a host.
    static std::optional<std::string> secureURL(const std::string& text);
    static std::string title(IDField field);

    std::string sourceID() const override { return "oneroster"; }
    std::vector<SyncedStudent> students() const override;
    StudentChanges changes(Date since) const override;
    void testConnection() const override;

    std::string accessToken() const;
    std::vector<Json> fetchAll(const std::string& path, const std::string& key, const roster::QueryItems& query) const;
    std::map<std::string, std::string> homeroomForms() const;
    std::vector<SyncedStudent> students(const std::string& filter) const;
    std::optional<SyncedStudent> student(const Json& user, const std::map<std::string, std::string>& homerooms) const;
    std::string apiURL(const std::string& path, const roster::QueryItems& query) const;
    static std::optional<std::string> nextLink(const std::optional<std::string>& header);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& tokenURL() const { return tokenURL_; }
    const SourceHTTP& http() const { return http_; }
    const Options& options() const { return options_; }

private:
    OneRosterClient(std::string baseURL, std::string tokenURL, std::string clientID, std::string clientSecret,
                    Options options, SourceHTTP http, roster::Clock now);

    Options options_;
    std::string baseURL_, tokenURL_, clientID_, clientSecret_;
    SourceHTTP http_;
    std::shared_ptr<TokenCache> cache_;
    roster::Clock now_;
};

}  // namespace vevuvez
