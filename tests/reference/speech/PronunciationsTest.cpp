/*
 * Follows a phrase from typed text to phones. splitWords cuts the text into lower-case words, the
 * lookups find the phones of such words in the pronouncing dictionary, and speechModelServes says
 * which locales the model is for. The lookups part ways over a word the dictionary lacks: one
 * fails and names it, one leaves its phones empty, and one leaves its list of pronunciations
 * empty. A dictionary that cannot be read fails all three. The expected phones are exact, so these
 * tests change with the dictionary's contents.
 */
#include "modules/reference/speech/Pronunciations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/reference/speech/SpeechModel.h"

namespace earshot {
namespace reference {
namespace {

// Runs of spaces and the punctuation around a word go and capitals are lowered, but an apostrophe
// inside a word stays: "don't" in quotes gives don't.
TEST(PronunciationsTest, SplitsTextIntoDictionaryWords) {
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"hello computer", {"hello", "computer"}},
        {"  Hello,   Computer! ", {"hello", "computer"}},
        {"\"don't\" stop.", {"don't", "stop"}},
        {"turn on the lights", {"turn", "on", "the", "lights"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        // A refused text leaves no words worth comparing, so the assertion ends the test here,
        // while a wrong split below lets the other cases run.
        ASSERT_TRUE(splitWords(c.text, &words, &error)) << c.text << ": " << error;
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(PronunciationsTest, RefusesTextThatIsNoWords) {
    // The text is a std::string because the case of 40 letters is built at run time, and a pointer
    // into that temporary would dangle. That case shows that length alone can refuse a word. The
    // last case holds the 17 letters a to q, one more than the limit of 16.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "holds no word"},
        {" ?! ", "holds no word"},
        {"hello c@mputer", "\"c@mputer\" is not a word"},
        {std::string(40, 'a'), "is not a word"},
        {"a b c d e f g h i j k l m n o p q", "more than 16 words"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(splitWords(c.text, &words, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The dictionary holds a second pronunciation of "hello", HH EH L OW, which
// FindsEveryPronunciationOfEachWord expects; this lookup must give the first.
TEST(PronunciationsTest, FindsEachWordsFirstPronunciation) {
    std::vector<WordPronunciation> found;
    std::string missing, error;
    ASSERT_TRUE(lookUpPronunciations(speechModelPaths().dictionary, {"hello", "computer"}, &found,
                                     &missing, &error))
        << error;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (WordPronunciation{"hello", "HH AH L OW"}));
    EXPECT_EQ(found[1], (WordPronunciation{"computer", "K AH M P Y UW T ER"}));
}

// "hey" is in the dictionary, so the failure comes from the second word alone. The bare word goes
// to missing and the whole sentence to error.
TEST(PronunciationsTest, NamesTheWordTheDictionaryLacks) {
    std::vector<WordPronunciation> found;
    std::string missing, error;
    EXPECT_FALSE(lookUpPronunciations(speechModelPaths().dictionary, {"hey", "zorbit"}, &found,
                                      &missing, &error));
    EXPECT_EQ(missing, "zorbit");
    EXPECT_NE(error.find("\"zorbit\" is not in the pronouncing dictionary"), std::string::npos)
        << error;
}

// The results run parallel to the words asked for, so a repeated word gets an entry each time and
// an unknown one keeps its place: three words in, three entries out, the middle one without
// phones.
TEST(PronunciationsTest, LeavesTheWordsTheDictionaryLacksWithoutPhones) {
    std::vector<WordPronunciation> found;
    std::string error;
    ASSERT_TRUE(lookUpKnownPronunciations(speechModelPaths().dictionary, {"hey", "zorbit", "hey"},
                                          &found, &error))
        << error;
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].phones, "HH EY");
    EXPECT_EQ(found[1].word, "zorbit");
    EXPECT_EQ(found[1].phones, "");
    EXPECT_EQ(found[2].phones, "HH EY");
    EXPECT_FALSE(lookUpKnownPronunciations("/nonexistent/dict", {"hey"}, &found, &error));
}

TEST(PronunciationsTest, SaysWhenTheDictionaryCannotBeRead) {
    std::vector<WordPronunciation> found;
    std::string missing, error;
    EXPECT_FALSE(lookUpPronunciations("/nonexistent/dict", {"hello"}, &found, &missing, &error));
    // An empty missing lets a caller tell an unreadable dictionary from an unknown word, since
    // both return false.
    EXPECT_TRUE(missing.empty());
    EXPECT_NE(error.find("cannot read the pronouncing dictionary /nonexistent/dict"),
              std::string::npos)
        << error;
}

// The lists stand by position, each in dictionary order: "hello", asked for first and last, gets
// its full list in both places, and "zorbit" gets an empty list without failing the call.
TEST(PronunciationsTest, FindsEveryPronunciationOfEachWord) {
    const std::vector<std::string> words = {"hello", "hey", "zorbit", "the", "hello"};
    const std::vector<std::vector<std::string>> expected = {{"HH AH L OW", "HH EH L OW"},
                                                            {"HH EY"},
                                                            {},
                                                            {"DH AH", "DH IY"},
                                                            {"HH AH L OW", "HH EH L OW"}};
    std::vector<std::vector<std::string>> found;
    std::string error;
    ASSERT_TRUE(lookUpEveryPronunciation(speechModelPaths().dictionary, words, &found, &error))
        << error;
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(lookUpEveryPronunciation("/nonexistent/dict", words, &found, &error));
    EXPECT_NE(error.find("cannot read the pronouncing dictionary /nonexistent/dict"),
              std::string::npos)
        << error;
}

// Case and the choice of hyphen or underscore do not matter, and a bare language is enough.
// Another region of English is refused, and "english" shows that beginning with "en" does not
// suffice.
TEST(SpeechModelTest, ServesUsEnglishOnly) {
    for (const char* locale : {"en-US", "en_us", "EN", "en-us"}) {
        EXPECT_TRUE(speechModelServes(locale)) << locale;
    }
    for (const char* locale : {"de-DE", "fr", "en-GB", "", "english"}) {
        EXPECT_FALSE(speechModelServes(locale)) << locale;
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
