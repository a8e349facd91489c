#pragma once

// The code another computer than the server's own types on the welcome page to set up a library
// that has no administrator yet: made when the server starts without one, printed, and kept in
// "setup-code.txt" of the data folder (mode 0600) until an administrator exists.

#include <filesystem>
#include <string>
#include <string_view>

namespace vevuvez::web {

class SetupCode {
public:
    static constexpr std::string_view fileName = "setup-code.txt";

    // A new code, written whole into the file in `folder` (replacing one of an earlier start).
    // Throws std::system_error when the file can't be written.
    static SetupCode make(const std::filesystem::path& folder);
    // Removes the file in `folder`; nothing when there is none.
    static void forget(const std::filesystem::path& folder);
    // Removes its own file, once an administrator exists.
    void forget() const { forget(file_.parent_path()); }

    // The code as typed, with any letter case, spaces and dashes; in time that does not depend on
    // where it differs.
    bool matches(std::string_view typed) const;
    // Four groups of four letters and digits, "-" between them.
    const std::string& text() const { return text_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::string text_;
    std::filesystem::path file_;
};

}  // namespace vevuvez::web
