/*
 * Writes a receipt's HTML to a randomly named file in the temporary folder and hands it to
 * xdg-open, unless an opener has been installed, which then gets the HTML itself and no file is
 * written. Failures to write or open the file are thrown with a translated message.
 */
#include "Vevuvez/Model/DeskReceiptPrinter.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "VevuvezKit/Core/Localisation.hpp"
#include "platform/Process/Process.hpp"
#include "platform/Random/SecureRandom.hpp"

namespace vevuvez::desktop::ReceiptPrinter {

namespace {

std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> installed;
    return installed;
}

// Eight random bytes become sixteen hex digits, high half first: 0x3f gives "3f".
std::string hexName() {
    static constexpr char digits[] = "0123456789abcdef";
    uint8_t bytes[8];
    platform::fillSecureRandom(bytes);
    std::string name;
    for (uint8_t byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

}  // namespace

void open(const std::string& html) {
    if (opener()) {
        opener()(html);
        return;
    }
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) throw std::runtime_error(tr("The receipt couldn't be written."));
    std::filesystem::path file = folder / ("Receipt-" + hexName() + ".html");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << html;
        // Flushing here brings out write errors the stream's buffer would hide; the block then
        // closes the file before the other program reads it.
        if (!out.flush()) throw std::runtime_error(tr("The receipt couldn't be written."));
    }
    platform::ProcessResult result = platform::runProcess({
        .program = "/usr/bin/xdg-open",
        .arguments = {file.string()},
        .timeLimit = std::chrono::seconds(20),
    });
    if (!result.started || result.exitStatus != 0) throw std::runtime_error(tr("The receipt couldn't be opened."));
}

void setOpener(std::function<void(const std::string& html)> installed) { opener() = std::move(installed); }

}  // namespace vevuvez::desktop::ReceiptPrinter
