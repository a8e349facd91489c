#pragma once

// The toolkit's hooks are process-wide; every test starts and ends without any installed.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/TestKit.hpp"

#include <ostream>

namespace ui {
inline void PrintTo(const RGBA& c, std::ostream* os) {
    *os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
inline void PrintTo(const Size& s, std::ostream* os) { *os << "size(" << s.width << ", " << s.height << ")"; }
}  // namespace ui

namespace toolkit::testing {

using ui::testing::ViewNode;

void resetHooks();

// Stand-ins for the desktop's accessibility hooks: a label element that lets clicks through,
// and a button element that takes them.
void installLabelHook();
void installButtonHook();

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override { resetHooks(); }
    void TearDown() override { resetHooks(); }
};

// Component trees found by type name ("toolkit::SidebarRow") inside a view.
std::optional<ui::testing::ViewNode> componentOf(const ui::testing::ViewNode& root, const std::string& type);

inline ui::RGBA rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
inline ui::RGBA grey(double level, double a = 1) { return {level, level, level, a}; }

}  // namespace toolkit::testing
