#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace readers {

using Bytes = std::vector<std::uint8_t>;

// A read-only zip archive over bytes held in memory: members stored or deflated, found
// by their exact names. Failures raise DataSourceError.unreadable; an unknown name
// is not a failure.
class ZipArchive {
public:
    struct Entry {
        std::uint16_t method = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
        // Bit 0 of the general purpose flags: the member's bytes are encrypted.
        bool encrypted = false;
        bool operator==(const Entry&) const = default;
    };

    // The archive keeps the bytes it is given; they are not copied.
    explicit ZipArchive(Bytes data);
    explicit ZipArchive(std::string data);

    std::span<const std::uint8_t> data() const { return bytes_; }
    const std::map<std::string, Entry>& entries() const { return entries_; }

    // The member's bytes, or nothing when the archive holds no member of that name.
    std::optional<Bytes> data(const std::string& named) const;

    // The member's bytes handed to `sink` piece by piece as they are inflated, so that only a
    // piece is held at a time; false when the archive holds no member of that name. The same
    // bounds and failures as data(); a failure of the sink reaches the caller unchanged.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    bool stream(const std::string& named, const Sink& sink) const;

    // Raw deflate bytes inflated, the output starting at `size` bytes (bounded).
    static Bytes inflate(std::span<const std::uint8_t> deflated, std::uint64_t size);

private:
    void index();
    // The entry and its stored bytes; nothing when there is no such member.
    std::optional<std::pair<Entry, std::span<const std::uint8_t>>> locate(const std::string& named) const;
    std::uint64_t room() const;

    std::shared_ptr<const void> owner_;
    std::span<const std::uint8_t> bytes_;
    std::map<std::string, Entry> entries_;
    // Inflated bytes handed out so far, shared by copies of the archive.
    std::shared_ptr<std::atomic<std::uint64_t>> inflated_;
};

}  // namespace readers
