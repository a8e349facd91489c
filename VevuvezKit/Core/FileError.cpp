/*
 * Words a file system failure as its path and system message.
 */
#include "VevuvezKit/Core/FileError.hpp"

#include "VevuvezKit/Core/Localisation.hpp"

namespace vevuvez {

std::string FileError::description() const { return tr("“%@”: %@", {path_.string(), code_.message()}); }

}  // namespace vevuvez
