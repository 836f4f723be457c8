// InputChoice: the input `listen` hands to the reference device, checked before
// anything runs. The device reads EARSHOT_REFERENCE_INPUT and EARSHOT_REFERENCE_FORMAT; the
// tool sets them from --input and --format (or takes what the caller set) after checking that
// the input can be opened and the format parses, so a bad input is reported as "cannot open
// input X: reason" before a model is loaded, not as a device status afterwards.
#ifndef EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H
#define EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H

#include <string>

namespace earshot {
namespace tool {

// input and format as given on the command line (empty: the environment's, if any). True when
// they are usable, or when no input is named at all (a vendor's module has inputs of its own);
// false with *error otherwise. Call before the service object is created.
bool chooseInput(const std::string& input, const std::string& format, std::string* error);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H
