// Recogniser: what every user of the speech recogniser shares: its log kept off stderr (the
// device has its own), and samples in the form it reads. Any thread.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/reference/audio/SampleRate.h"
#include "modules/reference/speech/SpeechModel.h"

struct ps_decoder_s;
struct fsg_model_s;
struct cmd_ln_s;

namespace earshot {
namespace reference {

// Silence put before a recording heard whole: the recogniser's searches begin in silence, and
// one cut close to its first word loses the word without it.
constexpr size_t kLeadingSilence = static_cast<size_t>(kSampleRate) / 5;

// Once a process, before the first recogniser is made.
void silenceRecogniserLog();

// The value of "-allphone_ci" for a phone search: phones heard without their neighbours'
// context, 40 times faster than with it (a 1.3 s recording in 0.08 s rather than 3 s), and the
// phones learned from recordings came out as near the word.
constexpr char kContextFreePhones[] = "yes";

// Options of the recogniser's, by name ("-beam", "1e-60").
using RecogniserOptions = std::vector<std::pair<std::string, std::string>>;

// A recogniser of the acoustic model at paths, with fixed options (the caller's own) and then
// options (the user's, over fixed ones of the same name). Options may name the acoustic model's
// feature settings: the recogniser reads those from the model over any given to it, so they
// reach it as a settings file of their own. Null with *error when an option is not taken or the
// model cannot be loaded; else *config holds the settings, freed with the recogniser by
// freeRecogniser.
struct ps_decoder_s* makeRecogniser(const SpeechModelPaths& paths, const RecogniserOptions& fixed,
                                    const RecogniserOptions& options, struct cmd_ln_s** config,
                                    std::string* error);

// A word as the recogniser is told it, under a name of its own.
struct RecogniserWord {
    std::string name;
    std::string word;
    std::string phones;
};

// The phones of a pronunciation, its phone names space-separated.
size_t countPhones(const std::string& phones);

// Adds words to decoder's dictionary; false with *error naming the first whose phones the
// acoustic model lacks.
bool addRecogniserWords(struct ps_decoder_s* decoder, const std::vector<RecogniserWord>& words,
                        std::string* error);

// A grammar named name of the one sequence of words (names from decoder's dictionary), a state
// between each two; the caller frees it with fsg_model_free. (Made directly rather than parsed
// from a grammar's text: the recogniser's parser keeps some of what it allocates.) Null when it
// cannot be made.
struct fsg_model_s* wordSequenceGrammar(struct ps_decoder_s* decoder, const char* name,
                                        const std::vector<std::string>& words);

// Lets go the phones decoder's phone search (named search) holds of its last utterance: the
// search keeps them until the next utterance starts and does not free them with itself. For a
// decoder about to be freed.
void releasePhoneSearch(struct ps_decoder_s* decoder, const char* search);

// Frees what makeRecogniser made (either may be null) and sets both to null.
void freeRecogniser(struct ps_decoder_s** decoder, struct cmd_ln_s** config);

// Writes contents to a new temporary file for the recogniser to read (a keyword list, settings),
// its path in *path; the caller unlinks it. False with *error naming what went wrong.
bool writeRecogniserFile(const char* what, const std::string& contents, std::string* path,
                         std::string* error);

// count samples in [-1, 1] (clamped beyond) as 16-bit PCM, in *pcm.
void toRecogniserPcm(const float* samples, size_t count, std::vector<int16_t>* pcm);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_RECOGNISER_H
