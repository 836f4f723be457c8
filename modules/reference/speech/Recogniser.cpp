/*
 * Wraps the C interface of PocketSphinx for the code that decodes with it: building a decoder from
 * options, adding words, making word grammars, converting samples and freeing it all.
 * makeRecogniser merges the caller's and the user's options into one argument list, sending
 * changed feature settings through a temporary file. Words go into the dictionary before a grammar
 * that names them is set as a search. The decoder and its settings are handed out as a pair and go
 * back together to freeRecogniser.
 */
#include "modules/reference/speech/Recogniser.h"

#include <err.h>
#include <fsg_model.h>
#include <pocketsphinx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace earshot {
namespace reference {

namespace {

// The acoustic model's feature settings with those of options that name one replaced; empty
// when no option names one. The recogniser reads these settings from the model over any given
// to it, so a changed one reaches it only as a settings file of its own.
std::string featureSettings(const std::string& acousticModel, RecogniserOptions* options) {
    // When the file cannot be opened the loop reads no line, so the result is empty and options
    // stay as they were.
    std::ifstream in(std::filesystem::path(acousticModel) / "feat.params");
    std::string line, out;
    bool changed = false;
    while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.find(' '));
        auto option = std::find_if(options->begin(), options->end(),
                                   [&](const auto& o) { return o.first == name; });
        if (option != options->end()) {
            line = name + " " + option->second;
            // An option moved into the settings is taken out of the list, so it is not given again
            // as an argument. With "-lowerf 130" in the file and "200" in options, the line
            // becomes "-lowerf 200".
            options->erase(option);
            changed = true;
        }
        out += line + "\n";
    }
    return changed ? out : std::string();
}

}  // namespace

bool writeRecogniserFile(const char* what, const std::string& contents, std::string* path,
                         std::string* error) {
    std::error_code ec;
    const std::string file = std::string("earshot-") + what + "-XXXXXX";
    std::string pattern = (std::filesystem::temp_directory_path(ec) / file).string();
    if (ec) pattern = "/tmp/" + file;
    // mkstemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = std::string("cannot make a ") + what + " file in " + pattern;
        return false;
    }
    // A short write counts as a failure too, since the recogniser would read cut-off contents.
    bool written =
        write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    close(fd);
    *path = name.data();
    if (!written) {
        unlink(path->c_str());
        *error = std::string("cannot write the ") + what + " file " + *path;
        return false;
    }
    return true;
}

struct ps_decoder_s* makeRecogniser(const SpeechModelPaths& paths, const RecogniserOptions& fixed,
                                    const RecogniserOptions& options, struct cmd_ln_s** config,
                                    std::string* error) {
    *config = nullptr;
    // argv holds pointers into paths, fixed, rest and settingsPath, not copies, so none of those
    // strings may change or go away before the options are parsed.
    std::vector<const char*> argv = {"-hmm", paths.acousticModel.c_str()};
    for (const auto& option : fixed) {
        // The user's options are the last word: the recogniser refuses one given twice.
        auto named = [&](const auto& o) { return o.first == option.first; };
        if (std::any_of(options.begin(), options.end(), named)) continue;
        argv.push_back(option.first.c_str());
        argv.push_back(option.second.c_str());
    }
    // featureSettings erases from this copy; options stays whole for the error message below.
    RecogniserOptions rest = options;
    const std::string settings = featureSettings(paths.acousticModel, &rest);
    std::string settingsPath;
    if (!settings.empty()) {
        if (!writeRecogniserFile("features", settings, &settingsPath, error)) return nullptr;
        argv.push_back("-featparams");
        argv.push_back(settingsPath.c_str());
    }
    for (const auto& [name, value] : rest) {
        argv.push_back(name.c_str());
        argv.push_back(value.c_str());
    }
    *config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()),
                             const_cast<char**>(argv.data()), TRUE);
    ps_decoder_t* decoder = *config != nullptr ? ps_init(*config) : nullptr;
    // The settings file must last until ps_init has read it. Unlinking here, ahead of the checks,
    // removes it on success and failure alike.
    if (!settingsPath.empty()) unlink(settingsPath.c_str());
    if (*config == nullptr) {
        *error = "the recogniser does not take the options";
        for (const auto& [name, value] : options) *error += " " + name + " " + value;
        return nullptr;
    }
    if (decoder == nullptr) {
        *error = "cannot load the acoustic model " + paths.acousticModel;
        // A caller given a null decoder has no settings left to free.
        cmd_ln_free_r(*config);
        *config = nullptr;
    }
    return decoder;
}

size_t countPhones(const std::string& phones) {
    // Counts the spaces between names: "HH AH L OW" has 3, so 4 phones. Names must be parted by
    // single spaces, with none at the ends; an empty string counts as 1.
    return static_cast<size_t>(std::count(phones.begin(), phones.end(), ' ')) + 1;
}

bool addRecogniserWords(struct ps_decoder_s* decoder, const std::vector<RecogniserWord>& words,
                        std::string* error) {
    for (const RecogniserWord& word : words) {
        // FALSE leaves the active search without the new word, so words should be added before the
        // searches that use them are set, as PhraseVerifier::create does. Words added before a
        // failure stay in the decoder.
        if (ps_add_word(decoder, word.name.c_str(), word.phones.c_str(), FALSE) < 0) {
            *error = "the acoustic model has no phones \"" + word.phones + "\" for \"" + word.word +
                     "\"";
            return false;
        }
    }
    return true;
}

void releasePhoneSearch(struct ps_decoder_s* decoder, const char* search) {
    // An empty utterance lets them go.
    if (ps_set_search(decoder, search) != 0) return;
    // Starting an utterance acts on the current search, which is why the phone search is selected
    // first.
    ps_start_utt(decoder);
    ps_end_utt(decoder);
}

void freeRecogniser(struct ps_decoder_s** decoder, struct cmd_ln_s** config) {
    if (*decoder != nullptr) ps_free(*decoder);
    if (*config != nullptr) cmd_ln_free_r(*config);
    *decoder = nullptr;
    *config = nullptr;
}

void silenceRecogniserLog() {
    static std::once_flag once;
    // The setting is for the whole process; call_once makes threads arriving together wait until
    // it is done.
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

void toRecogniserPcm(const float* samples, size_t count, std::vector<int16_t>* pcm) {
    pcm->resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Clamping keeps the product within int16_t: 1.2 would otherwise give about 39320. 1.0
        // maps to 32767, -1.0 to -32767 and 0.5 to 16384, as lround rounds halves away from zero.
        float s = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
        (*pcm)[i] = static_cast<int16_t>(std::lround(s));
    }
}

fsg_model_t* wordSequenceGrammar(ps_decoder_t* decoder, const char* name,
                                 const std::vector<std::string>& words) {
    // Three words need four states, 0 to 3, with word w leading from state w to w + 1. The last
    // state is the final one, so a complete path takes in every word in order.
    const int32 states = static_cast<int32>(words.size()) + 1;
    fsg_model_t* fsg = fsg_model_init(name, ps_get_logmath(decoder), 1.0f, states);
    if (fsg == nullptr) return nullptr;
    fsg->start_state = 0;
    fsg->final_state = states - 1;
    for (size_t w = 0; w < words.size(); ++w) {
        const int32 word = fsg_model_word_add(fsg, words[w].c_str());
        const int32 from = static_cast<int32>(w);
        // A log probability of 0 is a probability of 1, so the grammar itself puts no cost on a
        // step.
        fsg_model_trans_add(fsg, from, from + 1, 0, word);
    }
    return fsg;
}

}  // namespace reference
}  // namespace earshot
