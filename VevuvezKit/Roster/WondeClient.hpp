#pragma once

// The students of one school from Wonde, over the school's per-region API host with its access
// token: the whole list, or the changes and deletions since a moment; and the access request a
// school approves. Its own exchange and error type.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VevuvezKit/Core/Error.hpp"
#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {

struct LibrarySettings;

class WondeError : public Error {
public:
    enum class Case {
        server,
        unreachable,
        badResponse,
        invalidToken,
        notApproved,
        schoolInactive,
        notFound,
        rateLimited
    };
    static WondeError server(long status) { return WondeError(Case::server, std::to_string(status), status); }
    static WondeError unreachable(std::string detail) { return WondeError(Case::unreachable, std::move(detail)); }
    static WondeError badResponse(std::string detail) { return WondeError(Case::badResponse, std::move(detail)); }
    static WondeError plain(Case c) { return WondeError(c); }

    Case errorCase() const { return case_; }
    long status() const { return status_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;
    std::string caseName() const override;
    friend bool operator==(const WondeError& a, const WondeError& b) {
        return a.case_ == b.case_ && a.detail_ == b.detail_;
    }

private:
    explicit WondeError(Case c, std::string detail = {}, long status = 0)
        : case_(c), detail_(std::move(detail)), status_(status) {}
    Case case_;
    std::string detail_;
    long status_;
};

std::string displayName(WondeRegion region);
std::string apiHost(WondeRegion region);

class WondeClient : public StudentSource {
public:
    using IDField = WondeIDField;
    struct Options {
        IDField idField = IDField::admissionNumber;
        bool useLegalNames = false;
        bool includeEmails = true;
    };

    static constexpr int pageSize = 200;
    static constexpr int mostPages = 2000;

    WondeClient(std::string schoolID, WondeRegion region, Options options, std::string token,
                roster::Transport transport = {}, roster::Sleep sleep = {}, roster::Clock now = {});
    // None when the trimmed school ID or the token is empty.
    static std::optional<WondeClient> fromSettings(const LibrarySettings& settings, const std::string& token,
                                                   roster::Transport transport = {});
    static std::string title(IDField field);

    std::string sourceID() const override { return "wonde"; }
    std::vector<SyncedStudent> students() const override;
    StudentChanges changes(Date since) const override;
    void testConnection() const override { checkConnection(); }
    void requestAccess(const std::string& firstName, const std::string& lastName, const std::string& email) const;
    void checkConnection() const;

    // One exchange: the address checked, then up to five tries while Wonde is busy.
    Json request(const std::string& url, const std::string& method = "GET",
                 const std::optional<std::string>& body = std::nullopt) const;
    std::vector<Json> fetchAll(const std::string& path, roster::QueryItems query) const;
    std::optional<SyncedStudent> syncedStudent(const Json& object) const;
    static std::optional<std::string> removedStudentID(const Json& entry);

    std::string baseURL() const;
    const std::string& schoolID() const { return schoolID_; }
    WondeRegion region() const { return region_; }
    const Options& options() const { return options_; }

private:
    std::string includeList() const;

    std::string schoolID_;
    WondeRegion region_;
    Options options_;
    std::string token_;
    roster::Transport transport_;
    roster::Sleep sleep_;
    roster::Clock now_;
};

// The Wonde token file: the one SyncSecrets keeps for the Wonde kind.
namespace WondeCredentials {
std::filesystem::path fileURL();
std::string load() noexcept;
void save(const std::string& token) noexcept;
}  // namespace WondeCredentials

}  // namespace vevuvez
