// TraceWriter: writes the detection trace (format/TraceFormat.h) where EARSHOT_REFERENCE_TRACE
// says, so that a user can see why a phrase was missed: the input's level and each phrase's
// confidence, frame by frame.
//
// It traces one recognition: the model whose frame it is given first, on that input; frames of
// other models or inputs are ignored. The header is written with that first frame, for the
// model's phrases. Rows reach the file at each flush(), so a reader of a pipe sees them while
// the device listens. The writer is made when the device opens and closed when it closes; its
// methods may be called from any processing thread.
#ifndef EARSHOT_MODULES_REFERENCE_DEVICE_TRACE_WRITER_H
#define EARSHOT_MODULES_REFERENCE_DEVICE_TRACE_WRITER_H

#include <hardware/sound_trigger.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/device/Session.h"

namespace earshot {
namespace reference {

class TraceWriter {
  public:
    // The writer EARSHOT_REFERENCE_TRACE asks for; null when it is unset or names nothing that
    // can be written (the reason is logged).
    static std::unique_ptr<TraceWriter> fromEnvironment();
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // One frame of model's recognition on the input inputKey names: its index in the input, the
    // input's level there, its phrases' states and the phrases reported at it.
    void frame(const std::string& inputKey, sound_model_handle_t model, uint64_t frameIndex,
               float inputDbfs, const std::vector<PhraseState>& phrases,
               const std::vector<uint32_t>& detected) EXCLUDES(mLock);
    // Hands the rows written so far to the file.
    void flush() EXCLUDES(mLock);

  private:
    explicit TraceWriter(FILE* file);

    android::Mutex mLock;
    FILE* const mFile PT_GUARDED_BY(mLock);
    bool mTracing GUARDED_BY(mLock) = false;
    std::string mInputKey GUARDED_BY(mLock);
    sound_model_handle_t mModel GUARDED_BY(mLock) = 0;
    bool mFailed GUARDED_BY(mLock) = false;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DEVICE_TRACE_WRITER_H
