#pragma once

// A desktop model over the generated library (bench/LibraryGenerator) in a folder of its own under
// the temporary folder, removed with the object. VV_BENCH_LOANS sets the number of old loans.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "LibraryGenerator.hpp"
#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/Store/LibraryStore.hpp"
#include "platform/ui/Application.hpp"

namespace vevuvez::bench {

struct DesktopModelLibrary {
    std::filesystem::path folder;
    GeneratedLibrary library;
    std::unique_ptr<vevuvez::desktop::AppModel> model;

    explicit DesktopModelLibrary(const std::string& name) {
        folder = std::filesystem::temp_directory_path() / ("vv-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        LibraryShape shape;
        if (const char* loans = std::getenv("VV_BENCH_LOANS")) shape.historicalLoans = std::atoi(loans);
        library = generateLibrary(folder / "Library.sqlite", shape);
        const vevuvez::Date now = vevuvez::Date::fromDatabase(library.now);
        model = std::make_unique<vevuvez::desktop::AppModel>(vevuvez::desktop::AppModel::Environment{
            .preferences = std::make_shared<platform::Preferences>(folder / "Preferences.json"),
            .dataFolder = folder,
            .now = [now] { return now; },
        });
        model->store = std::make_shared<vevuvez::LibraryStore>(library.path.string(), library.key);
    }
    ~DesktopModelLibrary() {
        model.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The model connected to a server as the Connect form does it; the form's message when it did not.
inline std::optional<std::string> connectThroughForm(desktop::AppModel& m, const std::string& url,
                                                     const std::string& user, const std::string& password) {
    m.connectAddress = url;
    m.connectUser = user;
    m.connectPassword = password;
    m.connectToServer();
    // The sign-in goes off the window: its answer is posted back through the event loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m.isConnecting() && std::chrono::steady_clock::now() < until) {
        ui::Application::shared().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m.store && m.store->isRemote()) return std::nullopt;
    return "could not connect: " + m.connectMessage.peek();
}

}  // namespace vevuvez::bench
