/*
 * Opens a zip archive held in memory and unpacks its members on request. Construction finds the
 * end record and reads the central directory into a map from name to entry; the members themselves
 * are not looked at until they are asked for. data() returns a member whole and stream() hands it
 * out in pieces, both by way of locate(), which checks the entry and finds its bytes. Both also
 * draw on one counter of unpacked bytes, from which room() works out how much the next member may
 * hold.
 */
#include "shared-readers/ZipArchive.hpp"

#include "shared-readers/Sheet.hpp"
#include "shared-readers/WorkbookLimits.hpp"

#include <unicode/utf8.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace readers {

void unreadable(const std::string& reason) { throw DataSourceError::unreadable(reason); }

namespace {

// Signatures are compared as little-endian numbers, so 0x06054B50 is the bytes 50 4B 05 06 in the
// file.
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
// The end record and the longest comment it may carry.
constexpr std::size_t tailSize = endRecordSize + 65'535;

// Neither this nor u32() checks bounds: the caller must know that the bytes at `at` exist.
std::uint16_t u16(std::span<const std::uint8_t> d, std::uint64_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> d, std::uint64_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Ill-formed sequences become U+FFFD, one for each maximal ill-formed part.
std::string decodeName(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = bytes.data();
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves `i` past what it read and gives a negative code point for an ill-formed
        // part, so `start` to `i` is the sequence to copy.
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(reinterpret_cast<const char*>(s + start), static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

std::string overLimit(std::uint64_t limit) {
    // `limit` comes from room() or is memberBytes itself. Anything smaller means that the
    // archive's shared allowance was the tighter bound, so the message names that one.
    if (limit >= limits::memberBytes) {
        return "a member holds more than " + std::to_string(limits::memberBytes) + " bytes";
    }
    return "the archive's members hold more than " + std::to_string(limits::archiveBytes) + " bytes together";
}

Bytes inflateBounded(std::span<const std::uint8_t> deflated, std::uint64_t size, std::uint64_t limit) {
    z_stream stream{};
    // Negative window bits select raw deflate data, since zip members carry no zlib header or
    // checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        unreadable("the inflater could not be started");
    }
    // The declared size is only a hint from the file: it may be anything. Deflate never
    // expands more than 1,032 times, so a true size is never above that bound either.
    const std::uint64_t most = static_cast<std::uint64_t>(deflated.size()) * 1032 + 64;
    // 100 compressed bytes that claim to hold 4 GB start with a buffer of 100 * 1032 + 64 =
    // 103,264 bytes.
    const std::uint64_t first = std::min<std::uint64_t>({size, most, limits::firstMemberAllocation, limit});
    // At least one byte, because doubling an empty buffer would never make it grow.
    Bytes out(std::max<std::uint64_t>(first, 1));
    std::size_t written = 0;
    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    int result = Z_OK;
    bool full = false;
    for (;;) {
        if (written == out.size()) {
            if (out.size() >= limit) {
                full = true;
                break;
            }
            out.resize(std::min<std::uint64_t>(out.size() * 2, limit));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - written, UINT_MAX);
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(room);
        result = ::inflate(&stream, Z_NO_FLUSH);
        written += room - stream.avail_out;
        // Z_BUF_ERROR with input left means more room is needed, which the top of the loop
        // provides. With no input left the data was cut short, so the loop ends without
        // Z_STREAM_END and the member is refused below.
        if (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_in > 0)) {
            continue;
        }
        break;
    }
    // The inflater is closed before either refusal is raised, since the exception would otherwise
    // skip this call.
    inflateEnd(&stream);
    if (full) {
        unreadable(overLimit(limit));
    }
    if (result != Z_STREAM_END) {
        unreadable("a member's compressed data is damaged (zlib result " + std::to_string(result) + ")");
    }
    // The buffer usually ends larger than the member, so it is cut to what was written.
    out.resize(written);
    return out;
}

}  // namespace

ZipArchive::ZipArchive(Bytes data) : inflated_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    const auto held = std::make_shared<const Bytes>(std::move(data));
    owner_ = held;
    // `bytes_` is only a view into the held buffer, and `owner_` keeps that buffer alive.
    bytes_ = *held;
    index();
}

ZipArchive::ZipArchive(std::string data) : inflated_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    const auto held = std::make_shared<const std::string>(std::move(data));
    owner_ = held;
    bytes_ = {reinterpret_cast<const std::uint8_t*>(held->data()), held->size()};
    index();
}

void ZipArchive::index() {
    const std::span<const std::uint8_t> d = bytes_;
    const std::size_t tail = std::min(d.size(), tailSize);
    if (tail < endRecordSize) {
        unreadable("the file is too short to be a zip archive");
    }
    const std::size_t tailStart = d.size() - tail;
    // A comment may hold the signature's bytes, so the record nearest the end need not be the
    // real one. The real one's comment runs exactly to the end of the archive and covers any
    // such lookalike, so of the records that end there and whose directory is where they say,
    // the earliest wins. Without any, the one nearest the end is taken, trailing bytes and all.
    std::optional<std::size_t> end;
    std::optional<std::size_t> nearest;
    // Counts down from the last place where a whole record fits to the start of the tail. `p` is
    // tested before it is decremented, so 0 is visited and the unsigned value does not wrap inside
    // the loop.
    for (std::size_t p = tail - endRecordSize + 1; p-- > 0;) {
        const std::size_t at = tailStart + p;
        if (u32(d, at) != endSignature) {
            continue;
        }
        if (!nearest) {
            nearest = at;
        }
        if (at + endRecordSize + u16(d, at + 20) != d.size()) {
            continue;
        }
        const std::uint64_t directory = u32(d, at + 16);
        // An empty archive has no directory entry whose signature could be checked, so a count of
        // 0 is enough. Otherwise the directory must lie before the record, which also keeps the
        // read in bounds.
        if (u16(d, at + 10) == 0 || (directory + 4 <= at && u32(d, directory) == centralSignature)) {
            // There is no break: the scan runs backwards, so each earlier match replaces the later
            // one.
            end = at;
        }
    }
    if (!end) {
        end = nearest;
    }
    if (!end) {
        unreadable("no end of central directory record");
    }
    const std::uint16_t count = u16(d, *end + 10);
    // Held in 64 bits, so adding header sizes to a 32-bit offset from the file cannot wrap past
    // the bounds checks.
    std::uint64_t at = u32(d, *end + 16);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + centralHeaderSize > d.size()) {
            unreadable("a central directory record runs past the end of the archive");
        }
        if (u32(d, at) != centralSignature) {
            unreadable("a central directory record lacks its signature");
        }
        const std::uint16_t n = u16(d, at + 28);
        const std::uint16_t e = u16(d, at + 30);
        const std::uint16_t c = u16(d, at + 32);
        if (at + centralHeaderSize + n > d.size()) {
            unreadable("a member name runs past the end of the archive");
        }
        // Sizes are taken from the central directory because a local header may leave them at zero
        // when they follow the data. Bit 0 of the flags marks encryption.
        Entry entry{u16(d, at + 10), u32(d, at + 20), u32(d, at + 24), u32(d, at + 42), (u16(d, at + 8) & 1) != 0};
        // When a name occurs twice, the later record wins.
        entries_.insert_or_assign(decodeName(d.subspan(at + centralHeaderSize, n)), entry);
        // The name, extra field and comment vary in length, and the next record starts right after
        // them.
        at += centralHeaderSize + n + e + c;
    }
}

// A name that is not in the archive gives nullopt, while a member that is there but cannot be used
// raises an error. These checks wait until a member is asked for, so an encrypted one does not
// stop the others from being read.
std::optional<std::pair<ZipArchive::Entry, std::span<const std::uint8_t>>> ZipArchive::locate(
    const std::string& named) const {
    const auto found = entries_.find(named);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    const Entry& entry = found->second;
    if (entry.encrypted) {
        unreadable("\"" + named + "\" is encrypted");
    }
    const std::span<const std::uint8_t> d = bytes_;
    const std::uint64_t h = entry.localHeader;
    if (h + localHeaderSize > d.size()) {
        unreadable("the local header of \"" + named + "\" runs past the end of the archive");
    }
    if (u32(d, h) != localSignature) {
        unreadable("the local header of \"" + named + "\" lacks its signature");
    }
    // The name and extra lengths are read again from the local header, because its extra field may
    // differ from the directory's. With the header at 100, an 8-byte name and no extra field, the
    // data starts at 100 + 30 + 8 = 138.
    const std::uint64_t start = h + localHeaderSize + u16(d, h + 26) + u16(d, h + 28);
    const std::uint64_t end = start + entry.compressedSize;
    if (end > d.size()) {
        unreadable("the data of \"" + named + "\" runs past the end of the archive");
    }
    // Method 0 is stored as is and 8 is deflate; callers rely on getting no other.
    if (entry.method != 0 && entry.method != 8) {
        unreadable("\"" + named + "\" uses compression method " + std::to_string(entry.method));
    }
    return std::pair{entry, d.subspan(start, end - start)};
}

std::uint64_t ZipArchive::room() const {
    const std::uint64_t used = inflated_->load();
    // With 900 MiB used, 124 MiB of the 1 GiB are left and that is the limit; with 100 MiB used,
    // the 512 MiB bound of one member applies. `used` can end above the total, as stream() counts
    // a piece before it checks it, so the subtraction is guarded.
    const std::uint64_t left = used < limits::archiveBytes ? limits::archiveBytes - used : 0;
    return std::min<std::uint64_t>(limits::memberBytes, left);
}

std::optional<Bytes> ZipArchive::data(const std::string& named) const {
    const auto member = locate(named);
    if (!member) {
        return std::nullopt;
    }
    const auto& [entry, bytes] = *member;
    const std::uint64_t limit = room();
    Bytes out;
    if (entry.method == 8) {
        out = inflateBounded(bytes, entry.size, limit);
    } else {
        if (bytes.size() > limit) {
            unreadable(overLimit(limit));
        }
        out.assign(bytes.begin(), bytes.end());
    }
    // Counted once the member is complete, so one that fails to unpack here costs nothing. Reading
    // the same member again counts again.
    inflated_->fetch_add(out.size());
    return out;
}

// A piece is valid only during its call to `sink`, as the buffer is reused for the next. An error
// can come after pieces were handed over, so they make up the whole member only once this returns
// true.
bool ZipArchive::stream(const std::string& named, const Sink& sink) const {
    const auto member = locate(named);
    if (!member) {
        return false;
    }
    const auto& [entry, bytes] = *member;
    const std::uint64_t limit = room();
    constexpr std::size_t piece = std::size_t{1} << 18;
    if (entry.method == 0) {
        if (bytes.size() > limit) {
            unreadable(overLimit(limit));
        }
        inflated_->fetch_add(bytes.size());
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            sink(bytes.subspan(at, std::min(piece, bytes.size() - at)));
        }
        return true;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        unreadable("the inflater could not be started");
    }
    // Closes the inflater on every way out, including an exception thrown by `sink`. It is set up
    // only after inflateInit2 has succeeded.
    struct Ender {
        z_stream* s;
        ~Ender() { inflateEnd(s); }
    } ender{&stream};
    Bytes out(piece);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    // An entry's compressed size is a 32-bit field, so it fits zlib's counter.
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::uint64_t total = 0;
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = out.size() - stream.avail_out;
        total += produced;
        inflated_->fetch_add(produced);
        // Checked before the piece is handed over, so `sink` never receives bytes beyond the
        // limit. They stay counted in `inflated_` even when the member is refused.
        if (total > limit) {
            unreadable(overLimit(limit));
        }
        // Comes before the result is looked at, because the last bytes can arrive together with
        // Z_STREAM_END.
        if (produced > 0) {
            sink(std::span<const std::uint8_t>(out.data(), produced));
        }
        if (result == Z_STREAM_END) {
            return true;
        }
        // No progress with fresh room means the stream was cut short.
        if (result != Z_OK) {
            unreadable("a member's compressed data is damaged (zlib result " + std::to_string(result) + ")");
        }
    }
}

// Works without an archive's counter, so only the bound for one member applies. `size` merely
// guides the first buffer, and a wrong value changes no output.
Bytes ZipArchive::inflate(std::span<const std::uint8_t> deflated, std::uint64_t size) {
    return inflateBounded(deflated, size, limits::memberBytes);
}

}  // namespace readers
