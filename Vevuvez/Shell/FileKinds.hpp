#pragma once

// The kinds of file each chooser offers first; every chooser offers all files beside them.

#include <string>
#include <vector>

namespace vevuvez::desktop {

// What covers, photos and the school logo are read from.
inline const std::vector<std::string>& pictureExtensions() {
    static const std::vector<std::string> kinds{"png", "jpg", "jpeg", "webp"};
    return kinds;
}

// A school's own guide files.
inline const std::vector<std::string>& guideExtensions() {
    static const std::vector<std::string> kinds{"json"};
    return kinds;
}

}  // namespace vevuvez::desktop
