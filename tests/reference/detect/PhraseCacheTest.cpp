#include "modules/reference/detect/PhraseCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace earshot {
namespace reference {
namespace {

// A phrase of one short example whose values start at first.
PhraseTemplate phrase(float first) {
    PhraseTemplate t;
    FeatureMatrix example;
    example.dims = kFeatureDims;
    for (size_t i = 0; i < 5 * kFeatureDims; ++i) example.values.push_back(first + 0.1f * i);
    example.logEnergy.assign(5, 0.0f);
    t.examples.push_back(example);
    return t;
}

TEST(PhraseCacheTest, AFormerPhraseIsPreparedOnceAndTheLeastRecentlyUsedMakesWay) {
    PhraseCache cache;
    auto a = cache.prepare(phrase(1.0f));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->examples.size(), 1u);
    EXPECT_EQ(a->examples[0].dims, kPhoneClasses);
    EXPECT_EQ(cache.prepare(phrase(1.0f)), a);
    // Another id or level is the same phrase to match; other values or kind are not.
    PhraseTemplate renamed = phrase(1.0f);
    renamed.phraseId = 7;
    renamed.defaultConfidence = 90;
    EXPECT_EQ(cache.prepare(renamed), a);
    EXPECT_NE(cache.prepare(phrase(1.5f)), a);
    PhraseTemplate legacy = phrase(1.0f);
    legacy.featureKind = FeatureKind::kLegacy;
    EXPECT_NE(cache.prepare(legacy), a);

    // a is used again, then kCachedPhrases - 1 more: a stays, phrase(1.5) goes.
    auto b = cache.prepare(phrase(1.5f));
    EXPECT_EQ(cache.prepare(phrase(1.0f)), a);
    for (size_t i = 0; i < kCachedPhrases - 1; ++i) cache.prepare(phrase(10.0f + i));
    EXPECT_EQ(cache.prepare(phrase(1.0f)), a);
    EXPECT_NE(cache.prepare(phrase(1.5f)), b);
}

TEST(PhraseCacheTest, LoadsFromManyThreadsAtOnceEachGetAPreparedPhrase) {
    PhraseCache cache;
    std::vector<std::shared_ptr<const PreparedPhrase>> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] { got[t] = cache.prepare(phrase(static_cast<float>(t % 3))); });
    }
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < got.size(); ++t) {
        ASSERT_NE(got[t], nullptr);
        EXPECT_EQ(got[t]->examples.size(), 1u);
        EXPECT_EQ(cache.prepare(phrase(static_cast<float>(t % 3)))->examples.size(), 1u);
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
