#pragma once

#include <string>
#include <vector>

namespace vevuvez {

// In the order people expect: no case, runs of digits by their value (2 before 10); equal texts
// keep their order. The root order, whatever the process's locale: under POSIX every capital
// would otherwise come first.
void sortNaturally(std::vector<std::string>& texts);

}  // namespace vevuvez
