// Environment: the names of the environment variables the reference device reads when it opens,
// and the values its pace takes. Clients that start the device (the tool, benchmarks) set them
// by these names.
#ifndef EARSHOT_MODULES_REFERENCE_FORMAT_ENVIRONMENT_H
#define EARSHOT_MODULES_REFERENCE_FORMAT_ENVIRONMENT_H

namespace earshot {
namespace reference {

// The default input: a recording, "-", "fd:N" or "alsa:NAME".
constexpr char kInputVariable[] = "EARSHOT_REFERENCE_INPUT";
// The raw PCM layout of a stream input, e.g. "s16le:48000:2".
constexpr char kFormatVariable[] = "EARSHOT_REFERENCE_FORMAT";
// Where to write the detection trace (TraceFormat.h): a file, created or truncated, or "fd:N",
// a descriptor of this process open for writing (the device writes to its own duplicate). Unset:
// no trace. It traces the first recognition started after the device opened, on its input.
constexpr char kTraceVariable[] = "EARSHOT_REFERENCE_TRACE";
// How recordings and ALSA captures are read: kPaceRealtime (the default) or kPaceFast. A stream
// is read at detection's pace either way, losing nothing.
constexpr char kPaceVariable[] = "EARSHOT_REFERENCE_PACE";
// The folder of the US English speech model: the acoustic model in its "en-us" folder and the
// pronouncing dictionary "cmudict-en-us.dict", and the phone language model "en-us-phone.lm.bin"
// enrolment learns pronunciations with; kDefaultSpeechModel when unset.
constexpr char kSpeechModelVariable[] = "EARSHOT_REFERENCE_SPEECH_MODEL";
constexpr char kDefaultSpeechModel[] = "/usr/share/pocketsphinx/model/en-us";

// Recordings at the pace they were spoken; an ALSA capture taken as live, its frames lost (and
// counted) when detection falls behind it.
constexpr char kPaceRealtime[] = "realtime";
// Recordings and ALSA captures read only as fast as detection goes.
constexpr char kPaceFast[] = "fast";

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FORMAT_ENVIRONMENT_H
