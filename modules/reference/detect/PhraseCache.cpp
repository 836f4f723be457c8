#include "modules/reference/detect/PhraseCache.h"

namespace earshot {
namespace reference {

namespace {

bool sameExamples(const std::vector<FeatureMatrix>& a, const std::vector<FeatureMatrix>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].dims != b[i].dims || a[i].values != b[i].values) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const PreparedPhrase> PhraseCache::prepare(const PhraseTemplate& phrase) {
    {
        android::Mutex::Autolock lock(mLock);
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
            if (it->kind != phrase.featureKind || !sameExamples(it->examples, phrase.examples)) {
                continue;
            }
            mEntries.splice(mEntries.begin(), mEntries, it);
            return mEntries.front().prepared;
        }
    }
    // Prepared without the lock, so that one slow preparation holds up no other load; two
    // loads of one new phrase at once may both prepare it.
    std::shared_ptr<const PreparedPhrase> prepared = preparePhrase(phrase);
    android::Mutex::Autolock lock(mLock);
    mEntries.push_front(Entry{phrase.featureKind, phrase.examples, prepared});
    if (mEntries.size() > kCachedPhrases) mEntries.pop_back();
    return prepared;
}

}  // namespace reference
}  // namespace earshot
