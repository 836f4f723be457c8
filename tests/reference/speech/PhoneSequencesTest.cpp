/*
 * Checks the steps on phone sequences behind learning a pronunciation, on phones written by hand,
 * without audio or models. Edit distance comes first, then the choice of the decoding nearest the
 * others, then the cutting of a decoding into phones for the words that have none.
 */
#include "modules/reference/speech/PhoneSequences.h"

#include <gtest/gtest.h>

namespace earshot {
namespace reference {
namespace {

TEST(PhoneSequencesTest, CountsEditsBetweenPhoneSequences) {
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    };
    // A swap has no price of its own, so "AO R" to "R AO" costs 2 edits. Against an empty sequence
    // the distance is the other's length.
    const Case cases[] = {
        {"Z AO R B IH T", "Z AO R B IH T", 0},
        {"Z AO R B IH T", "Z AO R B AH T", 1},
        {"Z AO R B IH T", "AO R B IH T", 1},
        {"Z AO R B IH T", "Z AO R B IH T S", 1},
        {"", "K AH M", 3},
        {"HH EY", "K AH M", 3},
        {"AO R", "R AO", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phoneDistance(splitPhones(c.a), splitPhones(c.b)), c.distance)
            << c.a << " / " << c.b;
        EXPECT_EQ(phoneDistance(splitPhones(c.b), splitPhones(c.a)), c.distance);
    }
    // The edits are divided by the longer length: 2 over 4 phones.
    EXPECT_DOUBLE_EQ(relativePhoneDistance(splitPhones("Z AO R B"), splitPhones("Z AO")), 0.5);
    EXPECT_DOUBLE_EQ(relativePhoneDistance({}, {}), 0.0);
}

TEST(PhoneSequencesTest, TakesTheDecodingNearestTheOthers) {
    const std::vector<Phones> decodings = {splitPhones("HH EY Z AO R B AH T"),
                                           splitPhones("HH EY Z AO R B IH T"),
                                           splitPhones("K AH M P Y UW T ER"),
                                           splitPhones("HH EY Z AO R B IH T S"),
                                           {},
                                           splitPhones("HH EH Z AO R B IH T")};
    PhoneConsensus consensus = phoneConsensus(decodings, 0.2);
    // Decoding 1 is one edit from 0, 3 and 5, which are two edits from one another.
    EXPECT_EQ(consensus.chosen, 1u);
    EXPECT_EQ(consensus.agreeing, (std::vector<size_t>{0, 1, 3, 5}));
    // The limit lies between 1/9 and 1/8: decoding 3, with 9 phones, is 0.111 away and stays,
    // while 0 and 5, with 8, are 0.125 away and drop out.
    EXPECT_EQ(phoneConsensus(decodings, 0.12).agreeing, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(phoneConsensus({splitPhones("K AH M")}, 0.0).chosen, 0u);
    // These two are equally near each other, and the tie goes to the first.
    EXPECT_EQ(phoneConsensus({splitPhones("K AH M"), splitPhones("S T")}, 0.5).agreeing,
              std::vector<size_t>{0});
    // Empty decodings do not count as agreeing, even with the widest limit.
    EXPECT_TRUE(phoneConsensus({{}, {}}, 1.0).agreeing.empty());
}

TEST(PhoneSequencesTest, LearnsOnlyTheWordsTheDictionaryLacks) {
    struct Case {
        const char* decoded;
        std::vector<WordPronunciation> words;  // Empty phones: to learn.
        std::vector<std::string> phones;       // Each word's phones after.
    };
    // In the case of two adjoining missing words, "zorbit" has 6 of the 10 letters; 6/10 of 9
    // phones is 5.4, so it gets 5 and "kwee" the other 4.
    const Case cases[] = {
        // The known word is cut off where it matches best, though decoded a little apart.
        {"HH EH Z AO R B IH T", {{"hey", "HH EY"}, {"zorbit", ""}}, {"HH EY", "Z AO R B IH T"}},
        {"Z AO R B IH T HH EY", {{"zorbit", ""}, {"hey", "HH EY"}}, {"Z AO R B IH T", "HH EY"}},
        {"HH EY Z AO R B IH T K AH M",
         {{"hey", "HH EY"}, {"zorbit", ""}, {"come", "K AH M"}},
         {"HH EY", "Z AO R B IH T", "K AH M"}},
        // Two missing words share the phones between by their letters.
        {"Z AO R B IH T K W IY", {{"zorbit", ""}, {"kwee", ""}}, {"Z AO R B IH", "T K W IY"}},
        // A known word between two missing ones keeps its phones.
        {"Z AO HH EH K W", {{"zo", ""}, {"hey", "HH EY"}, {"kw", ""}}, {"Z AO", "HH EY", "K W"}},
        {"HH EY", {{"hey", "HH EY"}}, {"HH EY"}},
    };
    for (const Case& c : cases) {
        std::vector<WordPronunciation> words = c.words;
        std::string error;
        ASSERT_TRUE(assignLearnedPhones(splitPhones(c.decoded), &words, &error))
            << c.decoded << ": " << error;
        ASSERT_EQ(words.size(), c.phones.size());
        for (size_t w = 0; w < words.size(); ++w) {
            EXPECT_EQ(words[w].phones, c.phones[w]) << c.decoded << ", word " << w;
        }
    }
}

TEST(PhoneSequencesTest, RefusesTooFewOrTooManyPhones) {
    std::vector<WordPronunciation> words = {{"hey", "HH EY"}, {"zorbit", ""}, {"kwee", ""}};
    std::string error;
    EXPECT_FALSE(assignLearnedPhones(splitPhones("Z"), &words, &error));
    EXPECT_EQ(error, "the recordings hold too few phones besides the words the dictionary has");
    EXPECT_EQ(words[1].phones, "");
    // Joined with spaces, these take 60 * 2 + 59 = 179 characters.
    Phones many(60, "AA");
    words = {{"zorbit", ""}};
    EXPECT_FALSE(assignLearnedPhones(many, &words, &error));
    EXPECT_EQ(error, "the phones learned for \"zorbit\" are more than 127 characters");
}

}  // namespace
}  // namespace reference
}  // namespace earshot
