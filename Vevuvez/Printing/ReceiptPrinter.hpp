#pragma once

// Pages that print themselves leave the desktop through the web browser: written to a private
// folder of this user's and opened with the desktop's default program, which prints them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "VevuvezKit/Core/Error.hpp"

namespace vevuvez::desktop::ReceiptPrinter {

class Failure : public vevuvez::Error {
public:
    enum class Case { cannotOpen };
    explicit Failure(Case c = Case::cannotOpen) : case_(c) {}
    Case kind() const { return case_; }
    std::string description() const override;
    std::string caseName() const override { return "cannotOpen"; }

private:
    Case case_;
};

// "VevuvezReceipts" in $XDG_RUNTIME_DIR, else "VevuvezReceipts-<uid>" in the system's temporary
// folder: a folder of this user's alone.
std::filesystem::path receiptsFolder();

// Clears out pages older than an hour, writes this one as "receipt-XXXXXXXX.html" (mode 0600) and
// opens it without waiting. Throws the file system's error when the page can't be written, and
// `Failure` when the folder isn't this user's own or the opener can't be started. Answers the
// file written.
std::filesystem::path open(const std::string& html,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Replaces the whole hand-over (none: the browser again). Tests of callers only.
void setOpener(std::function<void(const std::string& html)> opener);

}  // namespace vevuvez::desktop::ReceiptPrinter
