#pragma once

#include <array>
#include <string_view>

#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// A narrow slip for a receipt printer, or a full page.
enum class ReceiptSize { slip, page };

template <>
struct RawValues<ReceiptSize> {
    static constexpr std::array<std::string_view, 2> texts{"Receipt printer", "A4 / Letter"};
};

}  // namespace vevuvez
