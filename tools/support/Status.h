// Status: the meaning of a status number the service object or the device returned, for people.
#ifndef EARSHOT_TOOLS_SUPPORT_STATUS_H
#define EARSHOT_TOOLS_SUPPORT_STATUS_H

#include <cstdint>
#include <string>

namespace earshot {
namespace tool {

// "-22 (invalid request)": the number and what it means. 0, -19, -22 and -38 have the
// service's own meanings; another negated error number is named by strerror. Any other value
// (INT32_MIN, which has no negation, a positive value, a negative one that names no error) is
// the device's own and reads "unknown error <status>".
std::string describeStatus(int32_t status);

// "-22 (Invalid argument)": a device's (or the module loader's) own result, as the checker
// reports it. Those are negated error numbers, named by strerror alone: the service's meanings
// do not apply to them. 0 and positive values read as the number alone; INT32_MIN and a negative
// value that names no error read "unknown error <status>".
std::string describeDeviceStatus(int32_t status);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_STATUS_H
