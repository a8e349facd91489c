#pragma once

// The update checker of the Linux program: it reads the update feed (and nothing else) when asked
// and, while automatic checks are on, once per interval on the layer's clock. Its schedule and
// last check are kept in the per-computer preferences.

#include <filesystem>
#include <memory>
#include <string>

#include "Vevuvez/Shell/Updater.hpp"
#include "platform/Preferences/Preferences.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::desktop {

struct UpdateConfig {
    std::string feedURL;
    std::string publicKey;
    platform::UpdateFeedOptions feedOptions;
};

// The feed address and public key the program was built with (both empty unless set).
UpdateConfig builtUpdateConfig();

class FeedUpdateBridge : public UpdateBridge {
public:
    FeedUpdateBridge(UpdateConfig config, std::filesystem::path preferencesFile);
    ~FeedUpdateBridge() override;

    // Every answer of a check asked for is reported; an automatic check reports only a newer version.
    void checkNow() override;
    void setAutomatic(bool on) override;
    bool automatic() const override;
    void setInterval(int32_t seconds) override;
    int32_t interval() const override;
    int64_t lastCheck() const override;

private:
    void check(bool asked);
    void scheduleAutomatic();

    UpdateConfig config_;
    platform::Preferences preferences_;
    ui::TaskHandle next_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// None, the program's no-updater mode, unless both the feed address and the public key are set.
std::unique_ptr<UpdateBridge> makeUpdateBridge(
    UpdateConfig config, std::filesystem::path preferencesFile = platform::Preferences::defaultFile());

}  // namespace vevuvez::desktop
