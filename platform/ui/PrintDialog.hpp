#pragma once

// The platform's print dialog: it lists the system's printers and asks for the printer, the
// number of copies and the pages. What happens to the choice is the caller's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Application.hpp"

namespace ui {

struct PrintDialogOptions {
    std::string title;
    int pageCount = 1;  // pages the user may choose from, numbered from 1
};

struct PrintChoice {
    std::string printer;  // the system's queue name; empty when printing to a file
    int copies = 1;
    struct Pages {
        int first = 1, last = 1;
        bool operator==(const Pages&) const = default;
    };
    std::optional<Pages> pages;                   // none: every page
    std::optional<std::filesystem::path> toFile;  // the dialog's "print to file" choice
};

// Opens the dialog over `over` without blocking; `done` gets the choice, or nothing on Cancel.
void showPrintDialog(Window& over, PrintDialogOptions options, std::function<void(std::optional<PrintChoice>)> done);

// Answers print dialogs in place of the platform (tests); cleared with an empty function.
void setPrintDialogResponder(std::function<std::optional<PrintChoice>(const PrintDialogOptions&)> responder);

}  // namespace ui
