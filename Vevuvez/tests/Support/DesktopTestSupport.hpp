#pragma once

// What the desktop tests share: a model over a temporary data folder with its own preferences and
// a fixed clock, and a backend that fails on a chosen call to show how the model takes failures.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Vevuvez/Model/AppModel.hpp"
#include "VevuvezKit/API/InProcessBackend.hpp"
#include "VevuvezKit/Security/KeyVault.hpp"
#include "VevuvezWebServer/tests/Support/TempFolder.hpp"
#include "platform/DataProtection/DataProtection.hpp"
#include "platform/ui/Application.hpp"

namespace vvdesktop {

// The application's clock replaced for a scope; the system's is put back however the scope ends,
// so a failed assertion never leaves later tests on a clock nobody moves.
struct ClockInUse {
    explicit ClockInUse(std::shared_ptr<ui::Clock> clock) { ui::Application::shared().setClock(std::move(clock)); }
    ~ClockInUse() { ui::Application::shared().setClock(std::make_shared<ui::SystemClock>()); }
    ClockInUse(const ClockInUse&) = delete;
    ClockInUse& operator=(const ClockInUse&) = delete;
};

// 2026-03-02 10:00 UTC, a Monday in term.
inline constexpr vevuvez::Date fixedNow{1772445600.0};

struct ModelFixture;
// The clock of the fixture living now, which a library served in this process keeps too, so the
// times the model sends are the server's own; none gives the computer's clock.
inline const vevuvez::Date* fixtureClock = nullptr;
inline vevuvez::Date servedNow() { return fixtureClock ? *fixtureClock : vevuvez::Date::now(); }

struct ModelFixture {
    vvtest::TempFolder folder;
    vevuvez::Date clock = fixedNow;  // what the model's "now" answers; tests may move it
    const vevuvez::Date* clockBefore = fixtureClock;
    ModelFixture() { fixtureClock = &clock; }
    ~ModelFixture() {
        if (fixtureClock == &clock) fixtureClock = clockBefore;
    }
    ModelFixture(const ModelFixture&) = delete;
    ModelFixture& operator=(const ModelFixture&) = delete;
    vevuvez::desktop::AppModel::Environment environment() {
        return {
            .preferences = std::make_shared<platform::Preferences>(folder.path / "Preferences.json"),
            .dataFolder = folder.path,
            .now = [this] { return clock; },
            .libraryPath = (folder.path / "Library.sqlite").string(),
            .vault = nullptr,
            .protection = std::make_shared<platform::DataProtection>(folder.path / "Protection"),
            // Tests that want the model to reach its library turn this on.
            .startsUp = false,
        };
    }
};

// Keeps keys for this process only, so a test decides what this computer knows.
class MemoryVault final : public vevuvez::KeyVault {
public:
    std::map<std::string, vevuvez::LibraryKey> keys;
    std::optional<vevuvez::LibraryKey> loadKey(const std::string& path) const override {
        auto found = keys.find(path);
        if (found == keys.end()) return std::nullopt;
        return found->second;
    }
    void saveKey(const vevuvez::LibraryKey& key, const std::string& path) override { keys.insert_or_assign(path, key); }
    void deleteKey(const std::string& path) noexcept override { keys.erase(path); }
};

// Hands calls to the library in this process; the call numbered `failAt` (from 1, counted from
// when the counting starts) and every later one fail as a server's refusal does.
class FailingBackend : public vevuvez::InProcessBackend {
public:
    explicit FailingBackend(std::shared_ptr<vevuvez::LibraryStore> store)
        : InProcessBackend(std::move(store), &servedNow) {}
    int failAt = 0;  // 0: never
    int counted = 0;
    bool counting = false;

    std::string call(std::string_view name, const std::string& body) override {
        if (counting && failAt > 0 && ++counted >= failAt)
            throw vevuvez::RemoteFailure(vevuvez::RemoteFailure::Kind::server, "The library couldn't be read.");
        return InProcessBackend::call(name, body);
    }
};

// Everything asked of `worker` so far has come back to this thread (at once without a worker):
// a last job is queued behind the others and the loop runs until its answer arrives.
inline bool settleWorker(vevuvez::desktop::LabelWorker* worker) {
    bool done = false;
    if (worker)
        worker->run<int>([](vevuvez::LibraryStore&) { return 0; }, [&done](std::optional<int>) { done = true; });
    else
        done = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end) {
        ui::Application::shared().processEvents();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ui::Application::shared().processEvents();
    return done;
}

// The reports asked for so far are shown (or dropped as overtaken).
inline bool settleReports(vevuvez::desktop::AppModel& model) { return settleWorker(model.reportWorker.get()); }

// What was asked of the reports' worker, or of a worker over a server, has come back and is shown:
// settled once the answers shown start no worker of their own, within 20 s.
inline bool settleSummaries(vevuvez::desktop::AppModel& model) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        const bool idle = settleReports(model) && ui::waitForBackgroundWork(left);
        ui::Application::shared().processEvents();
        if (idle && ui::waitForBackgroundWork(0)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}
inline void loadSummaries(vevuvez::desktop::AppModel& model) {
    model.loadReadingSummaries();
    settleSummaries(model);
}

// The desk's scans over a server, and a connect or sign-in sent to it, have all come back and been
// applied, within 20 s: settled once a whole pass of the loop leaves nothing working (an answer
// the pass applies may send the next call).
inline bool settleDesk(vevuvez::desktop::AppModel& model) {
    auto working = [&] {
        return model.deskIsWorking() || model.listsAreReading() || model.isSigningIn() || model.isConnecting();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        ui::Application::shared().processEvents();
        if (!working()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What the desk's two fields do with a typed or scanned code, once its answer is in.
inline void scanStudent(vevuvez::desktop::AppModel& model, const std::string& code) {
    model.deskStudentCode = code;
    model.deskFindStudent();
    settleDesk(model);
}
inline void scanBook(vevuvez::desktop::AppModel& model, const std::string& code) {
    model.deskBookCode = code;
    model.deskEnterBook();
    settleDesk(model);
}

// Remembers the name and arguments of every call it passes on.
class RecordingBackend : public FailingBackend {
public:
    using FailingBackend::FailingBackend;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string call(std::string_view name, const std::string& body) override {
        calls.emplace_back(std::string(name), body);
        return FailingBackend::call(name, body);
    }
};

}  // namespace vvdesktop
