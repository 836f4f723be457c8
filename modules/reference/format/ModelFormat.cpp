/*
 * Turns a ReferenceModel into bytes and back, with little-endian fields that do not depend on the
 * host's byte order. Encoding appends to one vector: a header, then for each template its fixed
 * fields, its examples and, in version kModelVersion, its words. Decoding walks the same order
 * with one Reader whose offset the helpers share, so each must take exactly the bytes its
 * counterpart writes. Counts are checked before anything is sized by them, and the first failure
 * sets the error text and ends decoding.
 */
#include "modules/reference/format/ModelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace earshot {
namespace reference {

namespace {

void putU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out->push_back(static_cast<uint8_t>(value >> shift));
    }
}

void putFloat(std::vector<uint8_t>* out, float value) {
    uint32_t bits;
    // Copies the bit pattern, not the numeric value, so a float comes back from
    // Reader::floatValue() exactly as it was.
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

// Writes text NUL-padded into a field of width bytes, keeping at least one NUL.
void putString(std::vector<uint8_t>* out, const std::string& text, size_t width) {
    // Longer text is cut to width - 1 bytes: "abcd" in a field of 4 becomes "abc" and a NUL.
    // Reader::string() refuses a field without one.
    size_t n = std::min(text.size(), width - 1);
    out->insert(out->end(), text.begin(), text.begin() + static_cast<long>(n));
    out->insert(out->end(), width - n, 0);
}

// Bounds-checked reading of the model bytes; every read first checks what is left.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    // The subtraction cannot wrap, because mOffset moves only after a read has checked that enough
    // is left.
    size_t left() const { return mSize - mOffset; }

    bool u32(uint32_t* value) {
        if (left() < 4) return false;
        const uint8_t* p = mData + mOffset;
        *value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        mOffset += 4;
        return true;
    }

    bool floatValue(float* value) {
        uint32_t bits;
        if (!u32(&bits)) return false;
        std::memcpy(value, &bits, sizeof bits);
        return true;
    }

    // A NUL-terminated string in a field of width bytes.
    bool string(size_t width, std::string* value) {
        if (left() < width) return false;
        const char* p = reinterpret_cast<const char*>(mData + mOffset);
        // The search stops at the field's end, so an unterminated field is refused instead of
        // being read into the next one. Whatever follows the first NUL is ignored, but the offset
        // still moves by the full width.
        const void* nul = std::memchr(p, 0, width);
        if (nul == nullptr) return false;
        value->assign(p, static_cast<const char*>(nul));
        mOffset += width;
        return true;
    }

    bool bytes(const uint8_t* expected, size_t n) {
        if (left() < n || std::memcmp(mData + mOffset, expected, n) != 0) return false;
        mOffset += n;
        return true;
    }

  private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
};

// Returns false so that a caller can set the error and leave in one statement.
bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool decodeExample(Reader* in, size_t dims, const std::string& where, FeatureMatrix* example,
                   std::string* error) {
    uint32_t frames = 0;
    if (!in->u32(&frames)) return fail(error, where + "truncated frame count");
    if (frames == 0 || frames > kMaxTemplateFrames) {
        return fail(error, where + "frame count out of range");
    }
    // frames <= kMaxTemplateFrames, so this product cannot overflow.
    size_t count = static_cast<size_t>(frames) * dims;
    // Checked before the resize, so a false frame count cannot cause a large allocation. With 10
    // frames of 12 values, count is 120 and 480 bytes must be left. It also means the reads in the
    // loop below cannot run out.
    if (in->left() / 4 < count) return fail(error, where + "truncated features");
    example->dims = dims;
    example->values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        float v = 0.0f;
        in->floatValue(&v);
        // NaN and infinity are refused here, since one such value would spread through any
        // arithmetic done with it.
        if (!std::isfinite(v)) return fail(error, where + "feature not finite");
        example->values[i] = v;
    }
    // Energies are not stored in the format, but frames() takes its count from this vector, so it
    // must have one entry per frame.
    example->logEnergy.assign(frames, 0.0f);
    return true;
}

bool decodeWords(Reader* in, const std::string& where, PhraseTemplate* t, std::string* error) {
    uint32_t count = 0;
    if (!in->u32(&count)) return fail(error, where + "truncated word count");
    if (count > kMaxWords) return fail(error, where + "word count out of range");
    // Version kModelVersion allows a template without examples, and one without words; with
    // neither it would have nothing to match by.
    if (count == 0 && t->examples.empty()) return fail(error, where + "neither examples nor words");
    t->words.resize(count);
    for (uint32_t w = 0; w < count; ++w) {
        WordPronunciation& word = t->words[w];
        const std::string at = where + "word " + std::to_string(w) + ": ";
        // Checks both fields at once, so a failure of either string read below can only mean a
        // missing NUL.
        if (in->left() < kWordBytes + kPhonesBytes) return fail(error, at + "truncated");
        if (!in->string(kWordBytes, &word.word)) return fail(error, at + "word not terminated");
        if (!in->string(kPhonesBytes, &word.phones)) {
            return fail(error, at + "pronunciation not terminated");
        }
        // The same rules are open to callers as validWord() and validPhones(), so text can be
        // tested before it is encoded.
        if (!validWord(word.word)) return fail(error, at + "not a word");
        if (!validPhones(word.phones)) return fail(error, at + "not a pronunciation");
    }
    return true;
}

// Expects a fresh PhraseTemplate, as users are appended to it. kTemplateHeaderBytes must cover the
// fixed fields, because the integer reads after the check ignore their results.
bool decodeTemplate(Reader* in, uint32_t version, uint32_t index, PhraseTemplate* t,
                    std::string* error) {
    std::string where = "template " + std::to_string(index) + ": ";
    if (in->left() < kTemplateHeaderBytes) return fail(error, where + "truncated header");
    uint32_t userCount = 0;
    in->u32(&t->phraseId);
    in->u32(&t->recognitionModes);
    in->u32(&t->defaultConfidence);
    in->u32(&userCount);
    if (t->defaultConfidence > kMaxConfidence) {
        return fail(error, where + "default confidence above 100");
    }
    if (userCount > kMaxUsers) return fail(error, where + "too many users");
    // All kMaxUsers slots are in the bytes whatever the count, so the unused ones are read too and
    // dropped; stopping at userCount would leave the offset short of the locale.
    for (uint32_t i = 0; i < kMaxUsers; ++i) {
        uint32_t user = 0;
        in->u32(&user);
        if (i < userCount) t->users.push_back(user);
    }
    if (!in->string(kLocaleBytes, &t->locale)) return fail(error, where + "locale not terminated");
    if (!in->string(kTextBytes, &t->text)) return fail(error, where + "text not terminated");
    t->featureKind =
        version == kLegacyModelVersion ? FeatureKind::kLegacy : FeatureKind::kNormalised;
    const size_t dims = featureDims(t->featureKind);
    // The legacy version stores no example count: one example follows the template's fixed fields
    // directly.
    uint32_t examples = 1;
    if (version != kLegacyModelVersion) {
        in->u32(&examples);
        const uint32_t fewest = version == kModelVersion ? 0 : 1;
        if (examples < fewest || examples > kMaxExamples) {
            return fail(error, where + "example count out of range");
        }
    }
    t->examples.resize(examples);
    for (uint32_t e = 0; e < examples; ++e) {
        if (!decodeExample(in, dims, where, &t->examples[e], error)) return false;
    }
    if (version != kModelVersion) return true;
    return decodeWords(in, where, t, error);
}

void putHeader(std::vector<uint8_t>* out, const ReferenceModel& model, uint32_t version,
               size_t dims) {
    // Replaces whatever out held, so the header has to be written first.
    out->assign(std::begin(kModelMagic), std::end(kModelMagic));
    putU32(out, version);
    putU32(out, static_cast<uint32_t>(dims));
    putU32(out, static_cast<uint32_t>(model.kind));
    putU32(out, static_cast<uint32_t>(model.templates.size()));
}

void putTemplateHeader(std::vector<uint8_t>* out, const PhraseTemplate& t) {
    putU32(out, t.phraseId);
    putU32(out, t.recognitionModes);
    putU32(out, t.defaultConfidence);
    size_t users = std::min<size_t>(t.users.size(), kMaxUsers);
    putU32(out, static_cast<uint32_t>(users));
    // Unused slots are filled with zeros to keep the fields after them at fixed offsets.
    for (size_t i = 0; i < kMaxUsers; ++i) putU32(out, i < users ? t.users[i] : 0);
    putString(out, t.locale, kLocaleBytes);
    putString(out, t.text, kTextBytes);
}

// The values must number frames() times the dimensions given in the header, since the reader works
// out their length from the frame count alone.
void putExample(std::vector<uint8_t>* out, const FeatureMatrix& example) {
    putU32(out, static_cast<uint32_t>(example.frames()));
    for (float v : example.values) putFloat(out, v);
}

void putExamples(std::vector<uint8_t>* out, const PhraseTemplate& t) {
    putU32(out, static_cast<uint32_t>(t.examples.size()));
    for (const FeatureMatrix& example : t.examples) putExample(out, example);
}

void putWords(std::vector<uint8_t>* out, const PhraseTemplate& t) {
    size_t words = std::min<size_t>(t.words.size(), kMaxWords);
    putU32(out, static_cast<uint32_t>(words));
    for (size_t w = 0; w < words; ++w) {
        putString(out, t.words[w].word, kWordBytes);
        putString(out, t.words[w].phones, kPhonesBytes);
    }
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c == '-';
}

}  // namespace

bool validWord(const std::string& text) {
    // The length must stay below the field's width so that putString() has room for the NUL and
    // cuts nothing.
    return !text.empty() && text.size() < kWordBytes &&
           std::all_of(text.begin(), text.end(), isWordCharacter);
}

// Accepts runs of capital letters with exactly one space between them. In "AH B" the space clears
// phoneStarted and B sets it again, so the result is true. A leading or doubled space meets a
// cleared flag and is refused, and a trailing one leaves the flag cleared at the end.
bool validPhones(const std::string& text) {
    if (text.empty() || text.size() >= kPhonesBytes) return false;
    bool phoneStarted = false;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            phoneStarted = true;
        } else if (c != ' ' || !phoneStarted) {
            return false;  // Not a phone letter, or a space not after a phone.
        } else {
            phoneStarted = false;
        }
    }
    return phoneStarted;
}

namespace {

// A model of normalised features, of version 3 (with words) or 2.
std::vector<uint8_t> encodeNormalised(const ReferenceModel& model, uint32_t version) {
    std::vector<uint8_t> out;
    putHeader(&out, model, version, kFeatureDims);
    for (const PhraseTemplate& t : model.templates) {
        putTemplateHeader(&out, t);
        putExamples(&out, t);
        if (version == kModelVersion) putWords(&out, t);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> encodeModel(const ReferenceModel& model) {
    return encodeNormalised(model, kModelVersion);
}

// Words are left out of this version. decodeModel() takes the result only if every template has an
// example.
std::vector<uint8_t> encodeExamplesModel(const ReferenceModel& model) {
    return encodeNormalised(model, kExamplesModelVersion);
}

// Keeps the first example of each template, without a count before it; each template must
// therefore have at least one, made of legacy features.
std::vector<uint8_t> encodeLegacyModel(const ReferenceModel& model) {
    std::vector<uint8_t> out;
    putHeader(&out, model, kLegacyModelVersion, kLegacyFeatureDims);
    for (const PhraseTemplate& t : model.templates) {
        putTemplateHeader(&out, t);
        putExample(&out, t.examples.front());
    }
    return out;
}

// On failure the model may be left partly filled, so its contents count only when the result is
// true.
bool decodeModel(const uint8_t* data, size_t size, ReferenceModel* model, std::string* error) {
    model->templates.clear();
    Reader in(data, size);
    if (size < kModelHeaderBytes) return fail(error, "truncated header");
    if (!in.bytes(kModelMagic, sizeof kModelMagic)) return fail(error, "not a reference model");
    uint32_t version = 0, dims = 0, kind = 0, count = 0;
    in.u32(&version);
    in.u32(&dims);
    in.u32(&kind);
    in.u32(&count);
    // The version is settled first because the expected dimensions and the layout of each template
    // depend on it.
    if (version != kModelVersion && version != kExamplesModelVersion &&
        version != kLegacyModelVersion) {
        return fail(error, "unsupported model version " + std::to_string(version));
    }
    const size_t expectedDims = version == kLegacyModelVersion ? kLegacyFeatureDims : kFeatureDims;
    if (dims != expectedDims) return fail(error, "feature dimensions do not match");
    // Only known values may reach the cast to ModelKind below.
    if (kind != static_cast<uint32_t>(ModelKind::kKeyPhrase) &&
        kind != static_cast<uint32_t>(ModelKind::kGeneric)) {
        return fail(error, "unknown model kind " + std::to_string(kind));
    }
    model->kind = static_cast<ModelKind>(kind);
    model->version = version;
    if (count == 0 || count > kMaxTemplates) return fail(error, "template count out of range");
    if (model->kind == ModelKind::kGeneric && count != 1) {
        return fail(error, "a generic model holds exactly one template");
    }
    model->templates.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!decodeTemplate(&in, version, i, &model->templates[i], error)) return false;
    }
    // The templates must end exactly where the data does; bytes left over mean that the counts and
    // the contents disagree.
    if (in.left() != 0) return fail(error, "trailing bytes after the last template");
    return true;
}

}  // namespace reference
}  // namespace earshot
