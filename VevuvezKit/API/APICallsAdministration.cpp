#include "VevuvezKit/API/APICalls.hpp"

namespace vevuvez::api {

namespace {

// The family links' signing key and the challenge service's account: with either, anyone could
// forge family links or act for the school. They stay on the serving library.
void refuseSecret(const std::string& key) {
    if (key == "familySecret" || key == "challengeAccount")
        throw APIForbidden("That is kept on the server and can't be read or changed through the API.");
}

void settingsRows(LibraryAPI::Table& t) {
    reads(t, "settings", [](const Call& c) { return c.store.settings(); });
    changes(t, "setSettings", Permission::manageSettings,
            [](const Call& c) { c.store.saveSettings(c.args.required<LibrarySettings>("settings")); });
}

void assetRows(LibraryAPI::Table& t) {
    reads(t, "asset", [](const Call& c) {
        auto key = c.args.required<std::string>("key");
        refuseSecret(key);
        return c.store.asset(key);
    });
    changes(t, "setAsset", Permission::manageSettings, [](const Call& c) {
        auto key = c.args.required<std::string>("key");
        refuseSecret(key);
        auto data = c.args.optional<Bytes>("data");
        c.store.setAsset(key, data);
    });
}

}  // namespace

void registerAdministrationCalls(LibraryAPI::Table& t) {
    settingsRows(t);
    assetRows(t);
}

}  // namespace vevuvez::api
