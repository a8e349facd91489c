// A test process ending while a worker still opens or writes a library tears the libraries down
// under it; wait for the workers as the program itself does on its way out.

#include <gtest/gtest.h>

#include "platform/ui/Application.hpp"

namespace {

class WorkerDrain : public ::testing::Environment {
public:
    void TearDown() override { ui::waitForBackgroundWork(20); }
};

[[maybe_unused]] ::testing::Environment* const drain = ::testing::AddGlobalTestEnvironment(new WorkerDrain);

}  // namespace
