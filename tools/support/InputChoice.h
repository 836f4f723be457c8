// InputChoice: the input `listen` hands to the reference device, checked before anything runs.
// The device reads EARSHOT_REFERENCE_INPUT, EARSHOT_REFERENCE_FORMAT and EARSHOT_REFERENCE_PACE;
// the tool sets them from --input, --format and --pace (or takes what the caller set) after
// checking that the input can be opened and the format parses, so a bad input is reported as
// "cannot open input X: reason" before a model is loaded, not as a device status afterwards.
// Main thread only.
#ifndef EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H
#define EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H

#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>

#include <string>

namespace earshot {
namespace tool {

// As given on the command line; empty for what was not given.
struct InputOptions {
    std::string input;   // A recording, "-", "fd:N" or "alsa:NAME".
    std::string format;  // The raw PCM layout of "-" and "fd:N".
    std::string pace;    // How recordings are read: "realtime" or "fast".
};

// The usage error of a --format given where it has no effect (the input, given or from the
// environment, is a recording or an ALSA device, or there is none); empty when there is none.
std::string misplacedFormat(const InputOptions& options);

// True when the input (the environment's when none is given) is usable, or when none is named
// at all (a vendor's module has inputs of its own); false with *error otherwise. Call before
// the service object is created.
bool chooseInput(const InputOptions& options, std::string* error);

// Once the service is bound: when --input was given but the device bound is not the reference
// device, the notice that nobody reads it ("--input is the reference device's; MODULE listens to
// its own input"), MODULE the module file named by the --module-path given (moduleDir), else as
// the loader found it (moduleFile); empty otherwise.
std::string unreadInputNotice(::android::hardware::soundtrigger::V2_0::ISoundTriggerHw& service,
                              const InputOptions& options, const std::string& moduleDir,
                              const std::string& moduleFile);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_INPUT_CHOICE_H
