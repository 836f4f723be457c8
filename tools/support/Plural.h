// Plural: a count and its noun for messages, "1 recording" but "0 recordings", "2 recordings".
#ifndef EARSHOT_TOOLS_SUPPORT_PLURAL_H
#define EARSHOT_TOOLS_SUPPORT_PLURAL_H

#include <cstddef>
#include <string>

namespace earshot {
namespace tool {

// noun is the singular of a noun whose plural adds "s".
std::string counted(size_t count, const std::string& noun);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_PLURAL_H
