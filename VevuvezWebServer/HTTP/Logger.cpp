/*
 * Filters messages by level and hands the rest to a sink, by default one that writes UTC-stamped
 * lines to standard error.
 */
#include "VevuvezWebServer/HTTP/Logger.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vevuvez::web {

// Indexes by the enum's value, so logLevelNames must keep the order of LogLevel.
std::string_view name(LogLevel level) { return logLevelNames[size_t(level)]; }

std::optional<LogLevel> logLevelNamed(std::string_view n) {
    for (size_t i = 0; i < logLevelNames.size(); ++i) {
        if (logLevelNames[i] == n) return LogLevel(i);
    }
    return std::nullopt;
}

namespace {

void writeToStandardError(LogLevel level, std::string_view label, std::string_view message) {
    // One lock for all loggers in the process, held only around the write.
    static std::mutex lock;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s %.*s %.*s: %.*s\n", stamp, int(name(level).size()), name(level).data(), int(label.size()),
                 label.data(), int(message.size()), message.data());
}

}  // namespace

// An empty sink is replaced here, so log can call sink_ without checking it.
Logger::Logger(std::string label, LogLevel level, Sink sink)
    : label_(std::move(label)), level_(level), sink_(sink ? std::move(sink) : Sink(writeToStandardError)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    if (enabled(level)) sink_(level, label_, message);
}

}  // namespace vevuvez::web
