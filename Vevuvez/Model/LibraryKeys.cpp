// Opening this computer's library with its typed recovery key, when the key isn't here.

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"

namespace vevuvez::desktop {

std::string AppModel::libraryFilePath() const {
    return environment_.libraryPath.empty() ? LibraryStore::defaultLibraryURL() : environment_.libraryPath;
}

std::shared_ptr<KeyVault> AppModel::keyVault() const {
    return environment_.vault ? environment_.vault : KeyVaults::shared();
}

void AppModel::openWithRecoveryKey() {
    const std::optional<LibraryKey> key = LibraryKey::fromText(recoveryKeyDraft.peek());
    if (!key) {
        libraryKeyProblem =
            tr("That doesn't look like a recovery key. It has 64 letters and numbers (0 to 9 and A to F), in groups "
               "of eight.");
        return;
    }
    std::shared_ptr<LibraryStore> opened;
    try {
        // A key that opens the file is kept in the vault, so the next start needs none.
        opened = LibraryStore::open(libraryFilePath(), key, *keyVault());
    } catch (const std::exception& error) {
        libraryKeyProblem = describe(error);
        return;
    }
    libraryKeyProblem = std::nullopt;
    recoveryKeyDraft = std::string();
    adopt(std::move(opened));
    startOnboardingIfNeeded();
}

}  // namespace vevuvez::desktop
