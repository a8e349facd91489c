/*
 * Tests the shape of a typed address and refuses a student whose changed email boxes fail it. The
 * check throws at the first bad box, email before parent's email, so one call reports one box.
 */
#include "VevuvezKit/Records/StudentAddresses.hpp"

#include <string>

#include "VevuvezKit/Core/Localisation.hpp"
#include "VevuvezKit/Core/Text.hpp"
#include "VevuvezKit/Records/LibraryError.hpp"

namespace vevuvez {

bool looksLikeEmailAddress(std::string_view address) {
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and count as control
    // characters.
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F) return false;
    // A no-break space is the white space a pasted address most often hides.
    if (address.find("\xC2\xA0") != std::string_view::npos) return false;
    const std::string_view domain = address.substr(at + 1);
    // "a@school" passes without a full stop; "a@.org" and "a@x..org" don't.
    return !domain.empty() && domain.front() != '.' && domain.back() != '.' &&
           domain.find("..") == std::string_view::npos;
}

void checkTypedAddresses(const Student& student, const std::optional<Student>& stored) {
    const auto check = [](const std::string& box, const std::string* held, const auto& label) {
        const std::string typed = text::trimmed(box);
        if (typed.empty() || looksLikeEmailAddress(typed)) return;
        // Both sides are trimmed, so a stored bad address still passes when only the spaces around
        // it differ.
        if (held && text::trimmed(*held) == typed) return;
        throw LibraryError::invalidCustomValue(label(), typed);
    };
    check(student.email, stored ? &stored->email : nullptr, [] { return tr("Email"); });
    check(student.parentEmail, stored ? &stored->parentEmail : nullptr, [] { return tr("Parent or carer's email"); });
}

}  // namespace vevuvez
