#pragma once

#include <expat.h>

namespace readers::xml {

// Expat reads UTF-8, UTF-16, ISO 8859-1 and ASCII by itself; with this, documents declared in
// windows-1252 are read in it too.
void acceptWindows1252(XML_Parser parser);

}  // namespace readers::xml
