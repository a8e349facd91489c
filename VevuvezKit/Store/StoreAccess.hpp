#pragma once

// How a long run reaches its program's store: each piece of store work is handed to the program,
// which runs it where its store may be used (under the web server's lock, or on the thread that
// owns a desktop worker's store). Between pieces the run holds nothing, so a slow mail or school
// server never keeps the store from others.

#include <functional>

namespace vevuvez {

class LibraryStore;

using StoreAccess = std::function<void(const std::function<void(LibraryStore&)>&)>;

// Runs every piece on `store` at once, on the calling thread.
inline StoreAccess directAccess(LibraryStore& store) {
    return [&store](const std::function<void(LibraryStore&)>& work) { work(store); };
}

}  // namespace vevuvez
