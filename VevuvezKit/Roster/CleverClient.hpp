#pragma once

// A district's students from the Clever API (v3.0) with the district token. Clever offers no
// change feed here: both reads fetch the whole list.

#include <optional>
#include <string>
#include <vector>

#include "VevuvezKit/Roster/SourceHTTP.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {

class CleverClient : public StudentSource {
public:
    using IDField = CleverIDField;
    struct Options {
        IDField idField = IDField::studentNumber;
        bool includeEmails = false;
    };

    static constexpr std::string_view apiHost = "api.clever.com";
    static constexpr int pageSize = 1000;
    static constexpr int mostPages = 2000;

    CleverClient(std::string token, Options options, roster::Transport transport = {}, roster::Sleep sleep = {});
    static std::string title(IDField field);

    std::string sourceID() const override { return "clever"; }
    std::vector<SyncedStudent> students() const override;
    StudentChanges changes(Date) const override { return {students(), {}}; }
    void testConnection() const override;

    std::string apiURL(const std::string& path, const roster::QueryItems& query) const;
    std::optional<SyncedStudent> student(const Json& record) const;

    const SourceHTTP& http() const { return http_; }
    const Options& options() const { return options_; }

private:
    Options options_;
    std::string token_;
    SourceHTTP http_;
};

}  // namespace vevuvez
