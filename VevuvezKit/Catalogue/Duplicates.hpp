#pragma once

// Records that look entered twice: groups of them across the library, and the look-alikes of one
// record about to be saved.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "VevuvezKit/Core/JsonFwd.hpp"
#include "VevuvezKit/Core/RawValue.hpp"

namespace vevuvez {

// Which kind of record a catalogue tool works on.
enum class BulkTarget { books, students };

template <>
struct RawValues<BulkTarget> {
    static constexpr std::array<std::string_view, 2> texts{"books", "students"};
};

struct DuplicateMember {
    int64_t id = 0;
    std::string title;   // the book's title or the student's full name
    std::string detail;  // books: authors · barcode; students: admission number · year group · form
    std::string isbn;    // books only
    int64_t loansOut = 0;
    int64_t loanCount = 0;
    bool hasLeft = false;

    Json toJson() const;
    static DuplicateMember fromJson(const Json& json);
    friend bool operator==(const DuplicateMember&, const DuplicateMember&) = default;
};

struct DuplicateGroup {
    std::string id;  // "books:…" or "students:…", from what the members share
    BulkTarget target = BulkTarget::students;
    std::string reason;                    // translated heading
    std::vector<DuplicateMember> members;  // two or more

    Json toJson() const;
    static DuplicateGroup fromJson(const Json& json);
    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

// The Unicode scalars of general categories L, M and N, in their order; no case change.
std::string keepingAlphanumerics(std::string_view text);
// The form titles, names and authors are matched in: letters and digits only, without case or
// accents ("Zoë O'Brien" and "ZOE OBRIEN" give the same key).
std::string duplicateKey(std::string_view text);
// The words of a text (runs of letters and digits) as duplicateKey gives them.
std::vector<std::string> duplicateWords(std::string_view text);
// Authors that may be the same: equal or sharing a word once folded, or empty on either side.
bool authorsMayMatch(std::string_view a, std::string_view b);
// The non-empty parts joined with " · ".
std::string joinedDetail(std::initializer_list<std::string_view> parts);

}  // namespace vevuvez
