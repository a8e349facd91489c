/*
 * Sends one service's requests and turns the answers into JSON or a SourceError that names the
 * service. send checks the address against the allowed hosts, goes through the shared retry loop
 * and sorts the final status into an error kind; json passes the body on to objectOf. The error
 * holds its kind and the service's name, and description makes the wording from them. jsonText and
 * GradeLabel work on single values: JSON strings or numbers as text, and grade codes as labels.
 */
#include "VevuvezKit/Roster/SourceHTTP.hpp"

#include <cmath>
#include <cstdio>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

// std::visit picks the overload by the kind held, so a new kind needs an operator() here and in
// caseName, while payload's get_if chain would silently give empty text for it.
std::string SourceError::description() const {
    struct {
        const std::string& s;
        std::string operator()(const Server& k) const {
            return tr("%@ had a problem (error %@). Try again later.", {s, std::to_string(k.status)});
        }
        std::string operator()(const Unreachable& k) const { return tr("Couldn't reach %@: %@", {s, k.detail}); }
        std::string operator()(const BadResponse& k) const {
            return tr("%@ sent something unexpected: %@", {s, k.detail});
        }
        std::string operator()(Plain p) const {
            switch (p) {
                case Plain::invalidCredentials:
                    return tr("%@ didn't accept the credentials. Check them, then try again.", {s});
                case Plain::notAuthorised:
                    return tr(
                        "%@ says Vevuvez isn't allowed to read students. The school or district needs to "
                        "approve it.",
                        {s});
                case Plain::notFound:
                    return tr("%@ couldn't find that. Check the address and the IDs.", {s});
                case Plain::rateLimited:
                    return tr("%@ is limiting requests. Try again in a few minutes.", {s});
            }
            return {};
        }
    } text{service_};
    return std::visit(text, kind_);
}

std::string SourceError::caseName() const {
    struct {
        std::string operator()(const Server&) const { return "server"; }
        std::string operator()(const Unreachable&) const { return "unreachable"; }
        std::string operator()(const BadResponse&) const { return "badResponse"; }
        std::string operator()(Plain p) const {
            switch (p) {
                case Plain::invalidCredentials:
                    return "invalidCredentials";
                case Plain::notAuthorised:
                    return "notAuthorised";
                case Plain::notFound:
                    return "notFound";
                case Plain::rateLimited:
                    return "rateLimited";
            }
            return {};
        }
    } name;
    return std::visit(name, kind_);
}

std::string SourceError::payload() const {
    if (auto* k = std::get_if<Server>(&kind_)) return std::to_string(k->status);
    if (auto* k = std::get_if<Unreachable>(&kind_)) return k->detail;
    if (auto* k = std::get_if<BadResponse>(&kind_)) return k->detail;
    return {};
}

// An empty transport or sleep is replaced here, as calling an empty std::function would throw
// std::bad_function_call.
SourceHTTP::SourceHTTP(std::string service, std::set<std::string> allowedHosts, roster::Transport transport,
                       roster::Sleep sleep)
    : service_(std::move(service)),
      allowedHosts_(std::move(allowedHosts)),
      transport_(transport ? std::move(transport) : roster::defaultTransport()),
      sleep_(sleep ? std::move(sleep) : roster::Sleep(roster::defaultSleep)) {}

HTTPResponse SourceHTTP::send(const std::string& method, const std::string& url, const roster::QueryItems& headers,
                              const std::optional<std::string>& body) const {
    auto parts = roster::parseURL(url);
    // Checked first, so a request for a host not named at construction never reaches the
    // transport. parts->scheme is curl's lower-case form, while starts_with looks at the text as
    // given, so "HTTPS:" is refused.
    if (!parts || parts->scheme != "https" || !url.starts_with("https:") || !allowedHosts_.contains(parts->host))
        throw SourceError::badResponse("an address it wasn't set up with", service_);

    HTTPRequest request;
    request.method = method;
    request.url = parts->url;
    request.timeoutSeconds = roster::requestTimeoutSeconds;
    request.headers = {{"Accept", "application/json"}, {"Accept-Encoding", "gzip"}};
    // Names match whatever their case, so a caller's "accept" replaces the default instead of
    // adding a second header; a name given twice keeps its last value.
    for (const auto& [name, value] : headers) {
        bool replaced = false;
        for (auto& [had, old] : request.headers)
            if (text::equalsIgnoringCase(had, name)) old = value, replaced = true;
        if (!replaced) request.headers.emplace_back(name, value);
    }
    if (body) request.body = *body;

    HTTPResponse reply;
    try {
        reply = roster::sendRetrying(transport_, sleep_, request);
    } catch (const SourceError&) {
        // Keeps its own kind; the handlers below turn other errors into unreachable.
        throw;
    } catch (const Error& e) {
        throw SourceError::unreachable(e.description(), service_);
    } catch (const std::exception& e) {
        throw SourceError::unreachable(e.what(), service_);
    }
    long status = reply.status;
    if (status >= 200 && status <= 299) return reply;
    // 400 counts as bad credentials along with 401. A 429 gets here only when the last try was
    // refused too. A redirect such as 302 matches none of these and ends as a server error.
    if (status == 400 || status == 401) throw SourceError::plain(SourceError::Plain::invalidCredentials, service_);
    if (status == 403) throw SourceError::plain(SourceError::Plain::notAuthorised, service_);
    if (status == 404) throw SourceError::plain(SourceError::Plain::notFound, service_);
    if (status == 429) throw SourceError::plain(SourceError::Plain::rateLimited, service_);
    throw SourceError::server(status, service_);
}

Json SourceHTTP::objectOf(const std::string& body) const {
    // An empty body reads as an object with no keys. Parsing runs without exceptions and marks bad
    // text as discarded; an array such as "[]" is valid JSON but is refused too.
    if (body.empty()) return Json::object();
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw SourceError::badResponse("not JSON", service_);
    return parsed;
}

Json SourceHTTP::json(const std::string& url, const roster::QueryItems& headers) const {
    return objectOf(send("GET", url, headers, std::nullopt).body);
}

// Gives 1234 and " 1234 " the same text, "1234". Null, booleans, arrays and objects give none.
std::optional<std::string> jsonText(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) {
        std::string t = text::trimmed(value->get<std::string>());
        if (t.empty()) return std::nullopt;
        return t;
    }
    if (value->is_number_integer()) return value->dump();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // A whole float loses its fraction, so 1234.0 gives the same text as 1234. Below 1e15 a
        // double holds whole numbers exactly; larger values and fractions such as 12.5 keep their
        // JSON form.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.0f", d);
            return std::string(buffer);
        }
        return value->dump();
    }
    return std::nullopt;
}

namespace GradeLabel {

std::string label(const std::optional<std::string>& grade) {
    if (!grade) return "";
    std::string trimmed = text::trimmed(*grade);
    if (trimmed.empty()) return "";
    struct Named {
        std::initializer_list<std::string_view> codes;
        const char* label;
    };
    static const Named named[] = {
        {{"kg", "k", "kindergarten"}, "Kindergarten"},
        {{"pk", "prekindergarten", "pre-k", "prek"}, "Pre-K"},
        {{"tk", "transitionalkindergarten"}, "Transitional Kindergarten"},
        {{"pr", "preschool"}, "Preschool"},
        {{"it", "infanttoddler"}, "Infant/Toddler"},
        {{"ps", "postgraduate", "postsecondary"}, "Postsecondary"},
        {{"ug", "ungraded", "other"}, ""},
    };
    std::string lower = text::lowercased(trimmed);
    // An empty label marks a known code with nothing to show, so "UG" gives empty text rather than
    // falling through to be shown as it is.
    for (const auto& n : named)
        for (auto code : n.codes)
            if (lower == code) return *n.label ? tr(n.label) : "";
    while (trimmed.size() > 1 && trimmed.front() == '0') trimmed.erase(0, 1);
    // Leading zeros are gone, but a last digit stays: "07" gives "Grade 7" and "0" gives "Grade
    // 0". Other text, such as "Reception", comes back with its own capitals.
    if (text::wholeNumber(trimmed)) return tr("Grade %@", {trimmed});
    return trimmed;
}

}  // namespace GradeLabel

}  // namespace vevuvez
