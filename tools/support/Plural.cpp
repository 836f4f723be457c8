/*
 * Joins a count and a noun, adding "s" unless the count is 1.
 */
#include "tools/support/Plural.h"

namespace earshot {
namespace tool {

std::string counted(size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace tool
}  // namespace earshot
