#pragma once

// The backup calls: a desktop on a server lists the server's backups and asks it for a new one,
// which the server writes on its own disk; an administrator may go on with a damaged library.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto backups = describe<std::vector<BackupInfo>>("backups", readsLibrary).servedBy(&LibraryStore::backups);
inline const auto backUp = describe<BackupResult>("backUp", changesLibrary.needing(Permission::manageSettings));
inline const auto goOnWithoutRestoring =
    describe<EmptyResult>("goOnWithoutRestoring", changesLibrary.needing(Permission::manageSettings));

// Every call of this area, for the call table.
inline const auto backupCalls = std::tie(backups, backUp, goOnWithoutRestoring);

}  // namespace vevuvez::calls
