/*
 * Keeps a process-wide atomic sum of the frame counts parsed from messages under the reference log
 * tag, so that several threads can add to it while another reads.
 */
#include "tools/support/DropCount.h"

#include "modules/reference/format/DropReport.h"

#include <atomic>
#include <cstring>

namespace earshot {
namespace tool {

namespace {

std::atomic<uint64_t> gDropped{0};

}  // namespace

void noteLogMessage(const struct __android_log_message* message) {
    if (message->tag == nullptr || message->message == nullptr ||
        std::strcmp(message->tag, reference::kReferenceLogTag) != 0) {
        return;
    }
    uint64_t frames = 0;
    if (reference::parseDropReport(message->message, &frames)) gDropped += frames;
}

uint64_t droppedFrames() { return gDropped; }

}  // namespace tool
}  // namespace earshot
