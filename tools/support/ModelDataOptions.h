// ModelDataOptions: the command-line options that give a device's own model data with its kind
// and phrases (--model-data FILE --kind generic|keyphrase [--phrase ID:TEXT:LOCALE[:USERS]]...),
// declared the same way for every command that takes them (`listen`, `check-module`).
#ifndef EARSHOT_TOOLS_SUPPORT_MODEL_DATA_OPTIONS_H
#define EARSHOT_TOOLS_SUPPORT_MODEL_DATA_OPTIONS_H

#include <CLI/CLI.hpp>

#include "tools/support/ModelSource.h"

namespace earshot {
namespace tool {

// Declares --model-data, --kind and --phrase on command, filling source's modelData, kind and
// phrases; --model-data and --kind need each other, --phrase needs --model-data. Returns the
// --model-data option, for the caller to set what it excludes. source must outlive the parse.
CLI::Option* declareModelData(CLI::App* command, ModelSourceOptions* source);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_MODEL_DATA_OPTIONS_H
