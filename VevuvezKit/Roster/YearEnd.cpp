/*
 * Turns the year-end records into JSON and back, totals a rollover preview, and works out next
 * year's names for year groups and forms. Plans and previews hold lists of the smaller records, so
 * their conversions call those records' own. The naming functions rest on number(), which gives a
 * value together with its byte range; callers can then replace just those bytes and keep the rest
 * of a school's wording. Nothing here keeps state between calls.
 */
#include "VevuvezKit/Roster/YearEnd.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VevuvezKit/Core/Json.hpp"
#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

using namespace json;

Json ReturnAllResult::toJson() const {
    return {{"returned", returned}, {"finesCharged", finesCharged}, {"reservationsCancelled", reservationsCancelled}};
}
ReturnAllResult ReturnAllResult::fromJson(const Json& j) {
    // The fields are filled by position, so the reads must stay in the order the struct declares
    // them. All three are int64_t, so a swap would still compile.
    return {read<int64_t>(j, "returned"), read<int64_t>(j, "finesCharged"), read<int64_t>(j, "reservationsCancelled")};
}

Json RolloverRule::toJson() const {
    return {{"from", from}, {"to", to}, {"leaves", leaves}, {"count", count}, {"year", year}};
}
RolloverRule RolloverRule::fromJson(const Json& j) {
    return {read<std::string>(j, "from"), read<std::string>(j, "to"), read<bool>(j, "leaves"),
            read<int64_t>(j, "count"), read<std::string>(j, "year")};
}

Json RolloverPlan::toJson() const {
    // Started as arrays so that an empty list is written as [] and not as a missing value.
    Json y = Json::array(), f = Json::array();
    for (const auto& r : years) y.push_back(r.toJson());
    for (const auto& r : forms) f.push_back(r.toJson());
    return {{"years", y}, {"forms", f}, {"returnLeaversBooks", returnLeaversBooks}};
}
RolloverPlan RolloverPlan::fromJson(const Json& j) {
    requireObject(j);
    return {readRecords<RolloverRule>(j, "years"), readRecords<RolloverRule>(j, "forms"),
            read<bool>(j, "returnLeaversBooks")};
}

Json RolloverChange::toJson() const {
    return {{"studentID", studentID}, {"name", name},         {"oldYear", oldYear},
            {"newYear", newYear},     {"oldForm", oldForm},   {"newForm", newForm},
            {"leaves", leaves},       {"booksOut", booksOut}, {"owed", owed}};
}
RolloverChange RolloverChange::fromJson(const Json& j) {
    // Filled by position too: five neighbouring strings would accept a wrong order without
    // complaint.
    return {read<int64_t>(j, "studentID"),   read<std::string>(j, "name"),    read<std::string>(j, "oldYear"),
            read<std::string>(j, "newYear"), read<std::string>(j, "oldForm"), read<std::string>(j, "newForm"),
            read<bool>(j, "leaves"),         read<int64_t>(j, "booksOut"),    read<int64_t>(j, "owed")};
}

// Whoever doesn't leave counts as moving up, even if no name changes: 30 changes with 4 leavers
// give 26.
int64_t RolloverPreview::movingUpCount() const { return int64_t(changes.size()) - leavingCount(); }
int64_t RolloverPreview::leavingCount() const {
    int64_t n = 0;
    for (const auto& c : changes) n += c.leaves;
    return n;
}
int64_t RolloverPreview::leaversBooksOut() const {
    int64_t n = 0;
    for (const auto& c : changes)
        if (c.leaves) n += c.booksOut;
    return n;
}
int64_t RolloverPreview::leaversOwingCount() const {
    int64_t n = 0;
    // Counts people, not money: a leaver adds one however much is owed, and nothing when owed is
    // 0.
    for (const auto& c : changes) n += c.leaves && c.owed > 0;
    return n;
}
Json RolloverPreview::toJson() const {
    Json list = Json::array();
    for (const auto& c : changes) list.push_back(c.toJson());
    return {{"changes", list}};
}
RolloverPreview RolloverPreview::fromJson(const Json& j) {
    requireObject(j);
    return {readRecords<RolloverChange>(j, "changes")};
}

namespace {
// file:///path with the path's bytes percent-encoded where a URL needs it.
std::string fileURL(const std::filesystem::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The bytes are taken as unsigned because a negative char would index outside hex below.
    for (unsigned char c : path.string()) {
        // The slash is left alone to keep the path's parts. The percent sign must be encoded, or a
        // folder named "%41" would read back as "A". A space becomes %20.
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '?' || c == '#') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// The reverse of fileURL; none when the text isn't a file URL with an absolute path or holds a bad
// escape.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url) {
    if (!url.starts_with("file://")) return std::nullopt;
    url.remove_prefix(7);
    // Removes nine of the ten characters matched, so the slash stays as the start of the path.
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    // Any other host name ends here, since the rest then starts with that name instead of a slash.
    if (!url.starts_with("/")) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        // A percent sign with fewer than two characters after it is kept as it stands; two
        // characters that aren't both hexadecimal refuse the whole URL.
        if (url[i] == '%' && i + 2 < url.size()) {
            int v = 0;
            for (size_t k = 1; k <= 2; ++k) {
                char h = url[i + k];
                int d = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                               : -1;
                if (d < 0) return std::nullopt;
                // For %2F this gives 2, then 2 * 16 + 15 = 47, the slash.
                v = v * 16 + d;
            }
            out += char(v);
            i += 2;
        } else {
            out += url[i];
        }
    }
    return std::filesystem::path(out);
}
}  // namespace

Json RolloverResult::toJson() const {
    Json j = {{"moved", moved}, {"left", left}, {"booksReturned", booksReturned}, {"heldBack", heldBack}};
    if (backup) j["backup"] = fileURL(*backup);
    return j;
}
RolloverResult RolloverResult::fromJson(const Json& j) {
    RolloverResult r{read<int64_t>(j, "moved"), read<int64_t>(j, "left"), read<int64_t>(j, "booksReturned"),
                     readStrings(j, "heldBack"), std::nullopt};
    if (auto text = readOptional<std::string>(j, "backup")) {
        r.backup = pathOfFileURL(*text);
        // A backup that is present but unreadable fails the whole read, so it can't pass for a
        // result without one.
        if (!r.backup) throw DecodingError("backup", "not a file URL");
    }
    return r;
}

namespace Rollover {

namespace {
// Wider than 0 to 9: by Unicode's numeric type, superscripts, fractions and the digits of other
// scripts count too.
bool isNumberCharacter(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
}  // namespace

std::optional<Number> number(std::string_view name) {
    int32_t end = int32_t(name.size()), i = end;
    int32_t runEnd = -1, runStart = -1;
    while (i > 0) {
        // U8_PREV moves i back to the first byte of the character, so the old offset is the end of
        // that character. That makes runEnd exclusive and runStart inclusive.
        int32_t before = i;
        UChar32 c;
        U8_PREV(name.data(), 0, i, c);
        if (isNumberCharacter(c)) {
            if (runEnd < 0) runEnd = before;
            runStart = i;
        } else if (runEnd >= 0) {
            // The run is complete, so numbers further left are never looked at.
            break;
        }
    }
    if (runEnd < 0) return std::nullopt;
    // A run with any other number character is refused whole: "Year 7²" gives none, not 7.
    std::string_view run = name.substr(size_t(runStart), size_t(runEnd - runStart));
    for (char c : run)
        if (c < '0' || c > '9') return std::nullopt;
    auto value = text::wholeNumber(run);
    if (!value) return std::nullopt;
    // "Year 10" gives value 10, start 5, length 2. The length is that of the text, so leading
    // zeros are covered when a caller replaces the run.
    return Number{*value, size_t(runStart), run.size()};
}

bool sortsBefore(std::string_view a, std::string_view b) {
    auto na = number(a), nb = number(b);
    // Comparing values puts "Year 9" before "Year 10", which plain text order would not. Equal
    // numbers, or a name without one, fall through to the text comparison.
    if (na && nb && na->value != nb->value) return na->value < nb->value;
    return text::standardCompare(a, b) < 0;
}

std::optional<std::string> nextName(std::string_view after) {
    auto n = number(after);
    // Adding one to the largest value would overflow.
    if (!n || n->value == INT64_MAX) return std::nullopt;
    std::string out(after);
    // "Year 9 Blue" becomes "Year 10 Blue". Leading zeros are lost: "Year 07" becomes "Year 8".
    out.replace(n->start, n->length, std::to_string(n->value + 1));
    return out;
}

// Handles the early year groups that have no number to count up; for any other name the answer is
// none. Case and outer spaces or tabs don't matter.
std::optional<std::string> nextTextName(std::string_view after, const std::optional<std::string>& firstNumbered) {
    std::string name(after);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    name = text::lowercased(name);
    if (name == "nursery" || name == "nur" || name == "pre-school" || name == "preschool") return "Reception";
    if (name == "reception" || name == "rec" || name == "r") {
        if (firstNumbered)
            if (auto n = number(*firstNumbered)) {
                // Borrows the wording of the given numbered name, so "Y3" leads to "Y1"; without a
                // usable number the answer is "Year 1".
                std::string out = *firstNumbered;
                out.replace(n->start, n->length, "1");
                return out;
            }
        return "Year 1";
    }
    return std::nullopt;
}

// Swaps the year number at the start of a form name: going from "Year 7" to "Year 8", "7B" becomes
// "8B". A form that doesn't start with the old number, such as "B7", comes back unchanged.
std::string nextForm(const std::string& form, std::string_view from, std::string_view to) {
    auto a = number(from), b = number(to);
    if (!a || !b || a->value == b->value) return form;
    std::string prefix = std::to_string(a->value);
    if (!form.starts_with(prefix)) return form;
    std::string rest = form.substr(prefix.size());
    // The prefix must be the whole number: going from "Year 1" to "Year 2", form "11A" must not
    // turn into "21A".
    if (!rest.empty()) {
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(rest.data(), i, int32_t(rest.size()), c);
        if (isNumberCharacter(c)) return form;
    }
    return std::to_string(b->value) + rest;
}

}  // namespace Rollover

}  // namespace vevuvez
