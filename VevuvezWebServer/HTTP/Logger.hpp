#pragma once

// The web server's leveled log. A message below the logger's level is dropped before it is
// formatted by the sink.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vevuvez::web {

enum class LogLevel { trace, debug, info, notice, warning, error, critical };

// In level order: "trace" … "critical".
inline constexpr std::array<std::string_view, 7> logLevelNames = {"trace",   "debug", "info",    "notice",
                                                                  "warning", "error", "critical"};

std::string_view name(LogLevel level);
// Exact lower-case name; none for any other text.
std::optional<LogLevel> logLevelNamed(std::string_view name);

class Logger {
public:
    using Sink = std::function<void(LogLevel, std::string_view label, std::string_view message)>;

    // Without a sink, lines go to standard error as "<UTC time> <level> <label>: <message>".
    explicit Logger(std::string label, LogLevel level = LogLevel::info, Sink sink = {});

    const std::string& label() const { return label_; }
    LogLevel level() const { return level_; }
    bool enabled(LogLevel level) const { return level >= level_; }

    void log(LogLevel level, std::string_view message) const;
    void trace(std::string_view m) const { log(LogLevel::trace, m); }
    void debug(std::string_view m) const { log(LogLevel::debug, m); }
    void info(std::string_view m) const { log(LogLevel::info, m); }
    void notice(std::string_view m) const { log(LogLevel::notice, m); }
    void warning(std::string_view m) const { log(LogLevel::warning, m); }
    void error(std::string_view m) const { log(LogLevel::error, m); }
    void critical(std::string_view m) const { log(LogLevel::critical, m); }

private:
    std::string label_;
    LogLevel level_;
    Sink sink_;
};

}  // namespace vevuvez::web
