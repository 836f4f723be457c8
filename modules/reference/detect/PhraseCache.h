// PhraseCache: the prepared forms (Detector.h) of the phrases a device loaded last, so that
// loading the same model again does not prepare it again: preparing a phrase runs the phone
// classifier over its examples and matches them against the built-in background speech, some
// milliseconds a phrase, and a client may load and unload one model many times. Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_DETECT_PHRASE_CACHE_H
#define EARSHOT_MODULES_REFERENCE_DETECT_PHRASE_CACHE_H

#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

#include "modules/reference/detect/Detector.h"
#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {

constexpr size_t kCachedPhrases = 16;

class PhraseCache {
  public:
    // A cached prepared form of a phrase with the same kind and examples, or a new one.
    std::shared_ptr<const PreparedPhrase> prepare(const PhraseTemplate& phrase) EXCLUDES(mLock);

  private:
    struct Entry {
        FeatureKind kind;
        std::vector<FeatureMatrix> examples;
        std::shared_ptr<const PreparedPhrase> prepared;
    };

    android::Mutex mLock;
    std::list<Entry> mEntries GUARDED_BY(mLock);  // The most recently used first.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DETECT_PHRASE_CACHE_H
