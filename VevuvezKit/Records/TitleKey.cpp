/*
 * Turns a copy's details into a grouping key whose prefix keeps the ISBN kind and the title kind
 * from ever matching.
 */
#include "VevuvezKit/Records/TitleKey.hpp"

#include "VevuvezKit/Core/Text.hpp"

namespace vevuvez {

std::string titleKey(std::string_view isbn, std::string_view title, std::string_view authors) {
    std::string trimmedISBN = text::trimmedSpacesAndTabs(isbn);
    if (!trimmedISBN.empty()) return "isbn:" + trimmedISBN;
    return "title:" + text::lowercased(text::trimmed(title)) + "|" + text::lowercased(text::trimmed(authors));
}

}  // namespace vevuvez
