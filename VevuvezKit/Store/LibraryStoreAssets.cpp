/*
 * Stores binary data by key in the assets table, one row to a key, the school logo being one such
 * key with a size limit of its own. On a remote store the work goes over calls, but schoolLogo
 * answers from remoteCache_, which setAsset updates. setSchoolLogo vets the picture and lets
 * errors out, while assignSchoolLogo goes straight to setAsset and drops them.
 */
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/TextBounds.hpp"
#include "VevuvezKit/Printing/ImageType.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Internal/StoreInternals.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez {

namespace {
constexpr const char* logoKey = "schoolLogo";
}

std::optional<Bytes> LibraryStore::asset(const std::string& key) noexcept {
    if (remote_) return remoteCallOptional<Bytes>(calls::asset, key);
    try {
        // A failed read and a missing key look alike to the caller: both give nullopt.
        auto rows = db_.query("SELECT data FROM assets WHERE key = ?", {SQLiteValue(key)});
        if (rows.empty()) return std::nullopt;
        return rows.front().data("data");
    } catch (...) {
        return std::nullopt;
    }
}

void LibraryStore::setAsset(const std::string& key, const std::optional<Bytes>& data) {
    if (remote_) {
        remoteCall(calls::setAsset, key, data);
        // Reached only when the call didn't throw, so a refused logo leaves the cached one in
        // place.
        if (key == logoKey) remoteCache_.logo = data;
        return;
    }
    textBounds::check(key, textBounds::code, "Key", "key");
    const size_t most = key == logoKey ? largestSchoolLogo : largestAsset;
    if (data && data->size() > most)
        throw InvalidArgument("data", tr("This can be at most %@ MB.", {std::to_string(most / 1'000'000)}));
    if (data) {
        db_.query("INSERT INTO assets(key, data) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET data = excluded.data",
                  {SQLiteValue(key), SQLiteValue(*data)});
    } else {
        // No data means the key is removed; deleting a key that isn't there does nothing.
        db_.query("DELETE FROM assets WHERE key = ?", {SQLiteValue(key)});
    }
}

std::optional<Bytes> LibraryStore::schoolLogo() noexcept {
    if (remote_) return remoteCache_.logo;
    return asset(logoKey);
}

void LibraryStore::assignSchoolLogo(const std::optional<Bytes>& data) noexcept {
    try {
        setAsset(logoKey, data);
    } catch (...) {
        // The plain assignment is best effort.
    }
}

void LibraryStore::setSchoolLogo(const std::optional<Bytes>& data) {
    if (data) {
        // The type is checked before the size, so a huge file that isn't an image is told about
        // its type.
        if (!imageMIMEType(*data)) throw LibraryError::invalidPhoto(tr("Choose a PNG, JPEG or WebP image."));
        if (data->size() > largestSchoolLogo)
            throw LibraryError::invalidPhoto(tr("That image is too big. Choose one under 8 MB."));
        requirePictureWithinPixelLimits(*data);
    }
    setAsset(logoKey, data);
}

}  // namespace vevuvez
