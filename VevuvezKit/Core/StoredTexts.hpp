#pragma once

// Texts the library keeps when something happens (the undo list's titles, the change history's
// lines and field labels) are stored in English and told in the interface language when shown:
// a list never mixes the languages of the moments its entries were made, and an older version
// reading the same file shows the English as it stands.

#include <string>
#include <string_view>

#include "OstrinLocalisation/Format.hpp"

namespace vevuvez::storedTexts {

// The English `text` filled with `args`, as it is stored. Its texts are translated when shown.
std::string english(std::string_view text, const ostrin::FormatArgs& args = {});

// A stored undo title in the interface language: read back against the titles the store writes,
// the values it was filled with kept as they were; one that matches none (written in another
// language by an earlier version) as it stands.
std::string shownUndoTitle(std::string_view stored);

// The stored undo title as it stands inside the translated `wrapper` ("Undo %@"): after a colon
// ("Annuler : %@") it goes on the sentence in lower case ("Annuler : rendre « Holes »").
std::string undoneInWrapper(std::string_view wrapper, std::string_view stored);
// The translated `wrapper` around the stored undo title: "Undo Return “Holes”", "「Holes」を返却の取り消し".
std::string undoAction(std::string_view wrapper, std::string_view stored);

// A stored history line or field label in the interface language when it is one the store
// writes; anything else (a school's own field name, a line of another language) as it stands.
std::string shownHistoryText(std::string_view stored);

}  // namespace vevuvez::storedTexts
