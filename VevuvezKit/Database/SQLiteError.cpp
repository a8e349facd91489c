/*
 * Fills a translatable pattern with the decimal code first and the message second.
 */
#include "VevuvezKit/Database/SQLiteError.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string SQLiteError::description() const { return tr("SQLite error %@: %@", {std::to_string(code_), message_}); }

}  // namespace vevuvez
