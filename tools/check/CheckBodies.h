// CheckBodies: the body of each check in the table. Each runs in a child of its own, opens its
// own device, and returns its verdict; a crash or a hang is the child runner's to report.
#ifndef EARSHOT_TOOLS_CHECK_CHECK_BODIES_H
#define EARSHOT_TOOLS_CHECK_CHECK_BODIES_H

#include <optional>
#include <string>

#include "tools/check/CheckTable.h"
#include "tools/check/DeviceSession.h"
#include "tools/support/Status.h"

namespace earshot {
namespace check {

Verdict checkModuleRecord(const CheckContext& context);
Verdict checkDeviceOpen(const CheckContext& context);
Verdict checkProperties(const CheckContext& context);
Verdict checkLoadGeneric(const CheckContext& context);
Verdict checkLoadKeyphrase(const CheckContext& context);
Verdict checkBlocksLent(const CheckContext& context);
Verdict checkCallbacksWindow(const CheckContext& context);
Verdict checkRecognitionControl(const CheckContext& context);
Verdict checkRecognitionPhrases(const CheckContext& context);
Verdict checkConcurrency(const CheckContext& context);
Verdict checkClose(const CheckContext& context);
Verdict checkLeaks(const CheckContext& context);
Verdict checkModelState(const CheckContext& context);
Verdict checkParameters(const CheckContext& context);
Verdict checkExtendedProperties(const CheckContext& context);
Verdict checkExtendedStart(const CheckContext& context);

// Shared by the bodies.

// Opens the session's device; the SKIP to return when it does not open.
std::optional<Verdict> openOrSkip(const CheckContext& context, DeviceSession* session);
// The SKIP of a check whose module did not load, for the loader's reason why.
Verdict notLoaded(const CheckContext& context, const std::string& why);
// "MODEL (load_sound_model returned STATUS)", for a refused load.
std::string refusal(const ModelBlock& model, int status);
// The SKIP of a check whose module refused every model; refused lists them (refusal()s).
Verdict refusedEvery(const std::string& refused);
// Loads model into a new watch; on failure *verdict is the SKIP naming the model and the result.
ModelWatch* loadOrSkip(DeviceSession* session, const ModelBlock& model,
                       std::optional<Verdict>* verdict, bool stopFromCallback = false);
// Loads the first of the check's models the module takes (the key-phrase one first) into a new
// watch. Null when it takes none, with *refused naming each model refused and why ("" when
// there is no model at all).
ModelWatch* loadAny(DeviceSession* session, const CheckModels& models, std::string* refused,
                    bool stopFromCallback = false);
// Opens a heap-mode session and loads into a new watch the first model the module takes (see
// loadAny); the watch's session is the one opened. Null, with *verdict the SKIP, when there is
// no model, the device does not open, or the module refuses every model.
ModelWatch* openAndLoad(const CheckContext& context, std::optional<Verdict>* verdict,
                        bool stopFromCallback = false);
// The SKIP to return when the open device's version is below version (the device API version
// that brought operation) or, present false, the device leaves operation null.
std::optional<Verdict> skipUnlessOffered(const DeviceSession& session, uint32_t version,
                                         const char* operation, bool present);
// As openAndLoad (the key-phrase model when there is one, else the generic one), for a check of
// an operation a later device version brought: SKIP as skipUnlessOffered says when the device
// lacks it; present tells whether the open device has it.
ModelWatch* openOfferedAndLoad(const CheckContext& context, uint32_t version, const char* operation,
                               bool (*present)(const struct sound_trigger_hw_device& device),
                               std::optional<Verdict>* verdict);
// "0x0103".
std::string versionText(uint32_t version);
// Sleeps for ms milliseconds: the grace time a late callback or touch is given to show.
void settle(int ms);
constexpr int kSettleMs = 200;
// How often a check that waits for the device to reach a state looks again.
constexpr int kPollMs = 5;
// "2.5 s".
std::string secondsText(double seconds);

}  // namespace check
}  // namespace earshot

#endif  // EARSHOT_TOOLS_CHECK_CHECK_BODIES_H
