/*
 * Keeps the import wizard's jobs in memory between requests, and runs the preview of their rows
 * against the library. A job is added under a random key, then read as a copy or changed in place
 * under the lock. Adding and changing both give it a fresh lifetime, and adding also clears out
 * expired jobs.
 */
#include "VevuvezWebServer/Core/ImportJob.hpp"

#include <algorithm>

#include "VevuvezKit/Catalogue/BookLookup.hpp"
#include "VevuvezWebServer/Core/AppState.hpp"
#include "VevuvezWebServer/Core/WebConfig.hpp"

namespace vevuvez::web {

// The shared empty list lets a reference be returned for a bad index. Otherwise the reference
// points into sheets and lasts only as long as they stay unchanged.
const Importer::Rows& ImportJob::rows() const {
    static const Importer::Rows none;
    return sheetIndex < sheets.size() ? sheets[sheetIndex].rows : none;
}

// Zero for a sheet without rows. A wider row after the first rowsMeasured doesn't count.
size_t ImportJob::columnCount() const {
    const auto& all = rows();
    size_t widest = 0;
    for (size_t i = 0; i < std::min(all.size(), rowsMeasured); ++i) widest = std::max(widest, all[i].size());
    return widest;
}

std::string AppState::addImportJob(ImportJob job) {
    Date now = jobClock();
    job.expires = now.adding(ImportJob::lifetimeSeconds);
    std::lock_guard guard(lock);
    // A job whose end is exactly now goes too.
    std::erase_if(imports, [&](const auto& entry) { return !(entry.second.expires > now); });
    std::string key = randomHex(12);
    while (imports.contains(key)) key = randomHex(12);
    imports.emplace(key, std::move(job));
    return key;
}

// Returns a copy, usable without the lock; changes to it don't reach the kept job, which takes
// updateImportJob.
std::optional<ImportJob> AppState::importJob(const std::string& key) {
    std::lock_guard guard(lock);
    auto found = imports.find(key);
    if (found == imports.end()) return std::nullopt;
    return found->second;
}

// False when the key is unknown. The change runs with the lock held, so other calls on the jobs
// wait for it.
bool AppState::updateImportJob(const std::string& key, const std::function<void(ImportJob&)>& change) {
    Date expires = jobClock().adding(ImportJob::lifetimeSeconds);
    std::lock_guard guard(lock);
    auto found = imports.find(key);
    if (found == imports.end()) return false;
    change(found->second);
    // Set after the change, so an end written by the change itself doesn't last.
    found->second.expires = expires;
    return true;
}

BookLookup AppState::bookLookup() {
    return BookLookup(BookLookup::Configuration::onThisComputer(WebConfig::current().bookLookup));
}

ImportPreview AppState::previewImport(const Importer::Rows& rows, const ImportOptions& options, bool lookup) {
    // Made before the lock: reading the environment needs no store.
    std::optional<BookLookup> online;
    // Lives in this function because the preview receives a pointer to it; null means no lookup.
    if (lookup) online = bookLookup();
    return withStore(
        [&](LibraryStore& store) { return Importer::preview(rows, options, store, online ? &*online : nullptr); });
}

}  // namespace vevuvez::web
