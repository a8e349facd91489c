#pragma once

// The configured roster source, built afresh for each use from the library settings and a
// credential (the one typed on a settings screen, or the stored one).

#include <memory>
#include <optional>
#include <string>

#include "VevuvezKit/Roster/RosterExchange.hpp"
#include "VevuvezKit/Roster/StudentSource.hpp"

namespace vevuvez {

struct LibrarySettings;

// None for no source, and for a set-up that is incomplete or not secure (an address that isn't
// https or has no host, an empty client id, credential or Wonde school ID). Never fails. An empty
// transport is the shipped one.
std::unique_ptr<StudentSource> makeStudentSource(const LibrarySettings& settings,
                                                 const std::optional<std::string>& secret,
                                                 const roster::Transport& transport = {});
// One small request with that source; does nothing when none can be built. Throws the client's
// error (SourceError or WondeError).
void testStudentSource(const LibrarySettings& settings, const std::optional<std::string>& secret,
                       const roster::Transport& transport = {});

}  // namespace vevuvez
