#pragma once

// Builds small zip archives and workbooks in memory for the workbook reader tests.

#include "shared-readers/Sheet.hpp"
#include "shared-readers/ZipArchive.hpp"
#include "shared-readers/tests/TestFiles.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace readers::testing {

inline std::string deflated(const std::string& text) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, text.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

struct Member {
    std::string name{};
    std::string text{};                   // the member's content
    std::uint16_t method = 8;             // 8 deflates `text`; any other stores it as given
    std::optional<std::string> raw{};     // stored after the local header in place of `text`
    std::optional<std::uint32_t> size{};  // declared uncompressed size, else text's
    std::string localExtra{};             // the local header's extra field
};

inline void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string zipText(const std::vector<Member>& members, const std::string& comment = {}) {
    std::string out;
    std::string central;
    for (const auto& m : members) {
        const std::string body = m.raw ? *m.raw : m.method == 8 ? deflated(m.text) : m.text;
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = m.size.value_or(static_cast<std::uint32_t>(m.text.size()));
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.text.data()), static_cast<uInt>(m.text.size())));
        put32(out, 0x04034B50);
        put16(out, 20), put16(out, 0), put16(out, m.method), put32(out, 0), put32(out, crc);
        put32(out, static_cast<std::uint32_t>(body.size())), put32(out, size);
        put16(out, static_cast<std::uint32_t>(m.name.size())),
            put16(out, static_cast<std::uint32_t>(m.localExtra.size()));
        out += m.name + m.localExtra + body;
        put32(central, 0x02014B50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, m.method), put32(central, 0);
        put32(central, crc), put32(central, static_cast<std::uint32_t>(body.size())), put32(central, size);
        put16(central, static_cast<std::uint32_t>(m.name.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += m.name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054B50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size())), put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size())), put32(out, centralOffset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline ZipArchive zipOf(const std::vector<Member>& members, const std::string& comment = {}) {
    return ZipArchive(bytesOf(zipText(members, comment)));
}

inline Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reason carried by the DataSourceError.unreadable that `body` raises.
inline std::string unreadableReason(const std::function<void()>& body) {
    try {
        body();
    } catch (const DataSourceError& error) {
        EXPECT_EQ(error.kind(), DataSourceError::Case::unreadable);
        return error.reason().empty() ? "(no reason)" : error.reason();
    }
    ADD_FAILURE() << "no DataSourceError was raised";
    return {};
}

// Peak resident memory since the last reset, in bytes; nothing where the kernel can't tell,
// or under the sanitizers, whose quarantine and shadow memory keep far more resident.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline std::optional<std::size_t> peakMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return std::nullopt;
#endif
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return std::nullopt;
}

// How far the peak rose above `before`; the kernel's counters lag a little, so a peak read
// just after the reset may even seem lower.
inline std::size_t peakAbove(std::size_t before) {
    const auto now = peakMemory().value_or(before);
    return now > before ? now - before : 0;
}

}  // namespace readers::testing
