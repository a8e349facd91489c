#pragma once

// The small HTTP layer of the OneRoster and Clever clients: refuses every address the client
// wasn't set up with, sends JSON requests, maps statuses to SourceError, waits and retries while
// the service is busy. Beside it, the two readers their record parsers share.

#include <optional>
#include <set>
#include <string>
#include <variant>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"

namespace vevuvez {

class SourceError : public Error {
public:
    struct Server {
        long status;
    };
    struct Unreachable {
        std::string detail;
    };
    struct BadResponse {
        std::string detail;
    };
    enum class Plain { invalidCredentials, notAuthorised, notFound, rateLimited };
    using Kind = std::variant<Server, Unreachable, BadResponse, Plain>;

    SourceError(Kind kind, std::string service) : kind_(std::move(kind)), service_(std::move(service)) {}
    static SourceError server(long status, std::string service) { return {Server{status}, std::move(service)}; }
    static SourceError unreachable(std::string d, std::string service) {
        return {Unreachable{std::move(d)}, std::move(service)};
    }
    static SourceError badResponse(std::string d, std::string service) {
        return {BadResponse{std::move(d)}, std::move(service)};
    }
    static SourceError plain(Plain p, std::string service) { return {p, std::move(service)}; }

    const Kind& kind() const { return kind_; }
    const std::string& service() const { return service_; }
    std::string description() const override;
    std::string caseName() const override;
    friend bool operator==(const SourceError& a, const SourceError& b) {
        return a.caseName() == b.caseName() && a.payload() == b.payload() && a.service_ == b.service_;
    }

private:
    std::string payload() const;
    Kind kind_;
    std::string service_;
};

class SourceHTTP {
public:
    SourceHTTP(std::string service, std::set<std::string> allowedHosts, roster::Transport transport = {},
               roster::Sleep sleep = {});

    const std::string& service() const { return service_; }
    const std::set<std::string>& allowedHosts() const { return allowedHosts_; }

    // "https" and one of the allowed hosts, checked before anything is sent; then up to five
    // requests while the service answers 429 or 502–504. Throws SourceError.
    HTTPResponse send(const std::string& method, const std::string& url, const roster::QueryItems& headers,
                      const std::optional<std::string>& body) const;
    // A GET whose reply must be a JSON object; an empty body is an empty object.
    Json json(const std::string& url, const roster::QueryItems& headers) const;
    // The body as a JSON object, else badResponse "not JSON".
    Json objectOf(const std::string& body) const;

private:
    std::string service_;
    std::set<std::string> allowedHosts_;
    roster::Transport transport_;
    roster::Sleep sleep_;
};

// A JSON value as text: a string trimmed (none when blank), a number's decimal text; none for
// null, booleans, arrays and objects.
std::optional<std::string> jsonText(const Json* value);
inline std::optional<std::string> jsonText(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    return found == object.end() ? std::nullopt : jsonText(&*found);
}

namespace GradeLabel {
// A school system's grade code as the year-group label stored with a student ("" for none).
std::string label(const std::optional<std::string>& grade);
}  // namespace GradeLabel

}  // namespace vevuvez
