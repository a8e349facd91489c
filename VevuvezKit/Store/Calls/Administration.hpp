#pragma once

// The administration calls: the library's settings and its stored assets.

#include "VevuvezKit/Remote/CallDescriptor.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::calls {

inline const auto settings = describe<LibrarySettings>("settings", readsLibrary).servedBy(&LibraryStore::settings);
inline const auto setSettings = describe<EmptyResult>("setSettings", changesLibrary.needing(Permission::manageSettings),
                                                      arg<LibrarySettings>("settings"))
                                    .servedBy(&LibraryStore::saveSettings);
// The library's secrets never travel: their own routines refuse them.
inline const auto asset = describe<std::optional<Bytes>>("asset", readsLibrary, arg<std::string>("key"));
inline const auto setAsset = describe<EmptyResult>("setAsset", changesLibrary.needing(Permission::manageSettings),
                                                   arg<std::string>("key"), optionalArg<Bytes>("data"));

// Every call of this area, for the call table.
inline const auto administration = std::tie(settings, setSettings, asset, setAsset);

}  // namespace vevuvez::calls
