#pragma once

// The About window's content: the program's name, version and icon, the maker's marks and
// website, and the open-source licences of the libraries the program links.

#include <filesystem>
#include <string>

#include "platform/ui/View.hpp"

namespace vevuvez::desktop {

// The pictures and the licence text, "Resources/About" in the resource folder.
std::filesystem::path aboutResources();

struct AboutWindow : ui::View<AboutWindow> {
    static constexpr const char* website = "https://www.ostrin.example/";

    std::filesystem::path folder = aboutResources();
    std::string address = website;  // what the website button opens
    AboutWindow() = default;
    AboutWindow(std::filesystem::path folder, std::string address)
        : folder(std::move(folder)), address(std::move(address)) {}
    ui::AnyView body() const;
};

}  // namespace vevuvez::desktop
