/*
 * Installs one of two process-wide log functions.
 */
#include "Logging.h"

#include <log/log.h>

#include "DropCount.h"

namespace earshot {
namespace tool {

namespace {

void quietLogger(const struct __android_log_message* message) {
    // Comes before the priority test, so that messages the quiet logger does not print still reach
    // noteLogMessage.
    noteLogMessage(message);
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

void verboseLogger(const struct __android_log_message* message) {
    noteLogMessage(message);
    __android_log_stderr_logger(message);
}

}  // namespace

void configureLogging(bool verbose) {
    __android_log_set_logger(verbose ? verboseLogger : quietLogger);
}

}  // namespace tool
}  // namespace earshot
