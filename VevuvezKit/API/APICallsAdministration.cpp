#include "VevuvezKit/API/APICalls.hpp"
#include "VevuvezKit/Store/Calls/Administration.hpp"
#include "VevuvezKit/Store/Calls/Backups.hpp"

namespace vevuvez::api {

namespace {

// The family links' signing key and the challenge service's account: with either, anyone could
// forge family links or act for the school. They stay on the serving library.
void refuseSecret(const std::string& key) {
    if (key == "familySecret" || key == "challengeAccount")
        throw APIForbidden("That is kept on the server and can't be read or changed through the API.");
}

}  // namespace

void serveAdministrationCalls(LibraryAPI::Table& t) {
    serve(t, calls::asset, [](const Call& c, const std::string& key) {
        refuseSecret(key);
        return c.store.asset(key);
    });
    serve(t, calls::setAsset, [](const Call& c, const std::string& key, const std::optional<Bytes>& data) {
        refuseSecret(key);
        // The logo is checked as a picture wherever it comes from.
        if (key == "schoolLogo") return c.store.setSchoolLogo(data);
        c.store.setAsset(key, data);
    });

    serve(t, calls::backUp, [](const Call& c) { return BackupResult{c.store.backUp(now())}; });
    serve(t, calls::goOnWithoutRestoring, [](const Call& c) { c.store.goOnDespiteDamage(c.staff, now()); });
}

}  // namespace vevuvez::api
