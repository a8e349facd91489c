#pragma once

// The background runs (mail, summaries, the school-system sync, challenges) never share the
// store the user-interface thread works with: each gets a store of its own on the same library.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VevuvezKit/API/HTTPRemoteBackend.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

// Made on the user-interface thread, called on the worker: a second connection to a library file
// here (opened at once, so the run keeps the library it started with whatever the model opens
// meanwhile), or a store over a backend of its own for a library on a server. Throws what opening
// throws; none when `current` can't have one (a library kept in memory, or a server store without
// an HTTP backend).
inline std::function<std::shared_ptr<LibraryStore>()> ownStoreOpener(const std::shared_ptr<LibraryStore>& current) {
    if (!current) return nullptr;
    if (!current->isRemote()) {
        std::shared_ptr<LibraryStore> writer = current->openWriter();
        if (!writer) return nullptr;
        return [writer] { return writer; };
    }
    auto backend = std::dynamic_pointer_cast<HTTPRemoteBackend>(current->remote());
    if (!backend) return nullptr;
    const std::string url = backend->baseURL();
    const std::optional<std::string> token = backend->token();
    return [url, token] { return std::make_shared<LibraryStore>(std::make_shared<HTTPRemoteBackend>(url, token)); };
}

}  // namespace vevuvez::desktop
