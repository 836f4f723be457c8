/*
 * Translates between PcmFormat and its two outside descriptions, the colon-separated text and a
 * sample width in bytes. The kEncodings table links each encoding to its name and size, and
 * parsing, naming and the size lookup all search it. Both ways of making a format share
 * checkRateAndChannels, so they accept the same ranges, and both write to *format only after every
 * check has passed, leaving it untouched on failure.
 */
#include "modules/reference/audio/PcmFormat.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace earshot {
namespace reference {

namespace {

struct EncodingName {
    SampleEncoding encoding;
    const char* name;
    size_t bytes;
};

// An encoding without a row here has size 0, which PcmConverter::open refuses. kEncodingList below
// spells out the same names for error messages and has to be kept in step by hand.
constexpr EncodingName kEncodings[] = {
    {SampleEncoding::kU8, "u8", 1},       {SampleEncoding::kS16le, "s16le", 2},
    {SampleEncoding::kS24le, "s24le", 3}, {SampleEncoding::kS32le, "s32le", 4},
    {SampleEncoding::kF32le, "f32le", 4},
};

constexpr char kEncodingList[] = "u8, s16le, s24le, s32le or f32le";
constexpr char kFormatShape[] = "ENCODING:RATE:CHANNELS, e.g. s16le:16000:1";

// Empty fields are kept, so the result has one more field than the text has colons: "s16le::1"
// gives "s16le", "" and "1", and an empty text gives one empty field.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t from = 0;
    while (true) {
        size_t colon = text.find(':', from);
        // For the last field colon is npos, and substr cuts the huge count down to the rest of the
        // text.
        fields.push_back(text.substr(from, colon - from));
        if (colon == std::string::npos) return fields;
        from = colon + 1;
    }
}

// A whole decimal number in [low, high]; false for anything else.
bool parseCount(const std::string& text, long low, long high, int* value) {
    // Nine digits at most, so the value fits both long and int and strtol cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        // Checked before strtol, which would itself accept leading spaces, a sign or trailing
        // text.
        if (c < '0' || c > '9') return false;
    }
    long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed < low || parsed > high) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool checkRateAndChannels(int rate, int channels, std::string* error) {
    if (rate < kMinPcmRate || rate > kMaxPcmRate) {
        *error = "rate " + std::to_string(rate) + " Hz is not supported (" +
                 std::to_string(kMinPcmRate) + " to " + std::to_string(kMaxPcmRate) + " Hz)";
        return false;
    }
    if (channels < 1 || channels > kMaxPcmChannels) {
        *error = "channel count " + std::to_string(channels) + " is not supported (1 to " +
                 std::to_string(kMaxPcmChannels) + ")";
        return false;
    }
    return true;
}

}  // namespace

const PcmFormat kNativePcmFormat{};

size_t PcmFormat::bytesPerSample() const {
    for (const EncodingName& e : kEncodings) {
        if (e.encoding == encoding) return e.bytes;
    }
    return 0;
}

bool PcmFormat::operator==(const PcmFormat& other) const {
    return encoding == other.encoding && rate == other.rate && channels == other.channels;
}

bool parsePcmFormat(const std::string& text, PcmFormat* format, std::string* error) {
    const std::string quoted = "format \"" + text + "\" ";
    std::vector<std::string> fields = splitFields(text);
    if (fields.size() == 1) {
        *error = quoted + "is missing its rate and channel count (" + kFormatShape + ")";
        return false;
    }
    if (fields.size() == 2) {
        *error = quoted + "is missing its channel count (" + kFormatShape + ")";
        return false;
    }
    if (fields.size() > 3) {
        *error = quoted + "has more than three parts (" + kFormatShape + ")";
        return false;
    }
    PcmFormat parsed;
    bool known = false;
    for (const EncodingName& e : kEncodings) {
        if (fields[0] == e.name) {
            parsed.encoding = e.encoding;
            known = true;
        }
    }
    if (!known) {
        *error =
            quoted + "has an unknown sample encoding \"" + fields[0] + "\" (" + kEncodingList + ")";
        return false;
    }
    // The limits here are wide on purpose: "s16le:500:1" parses as a number and is then refused by
    // checkRateAndChannels, whose message names the supported range.
    if (!parseCount(fields[1], 0, 999999999, &parsed.rate)) {
        *error = quoted + "has a rate \"" + fields[1] + "\" that is not a whole number of Hz";
        return false;
    }
    if (!parseCount(fields[2], 0, 999999999, &parsed.channels)) {
        *error = quoted + "has a channel count \"" + fields[2] + "\" that is not a whole number";
        return false;
    }
    // Kept apart from *error so that the whole format text can be put in front of the reason.
    std::string range;
    if (!checkRateAndChannels(parsed.rate, parsed.channels, &range)) {
        *error = "format \"" + text + "\": " + range;
        return false;
    }
    *format = parsed;
    return true;
}

bool pcmFormatFromWidth(int rate, int width, int channels, PcmFormat* format, std::string* error) {
    // Indexed by width - 1, so width 3 picks kS24le. Four bytes mean kS32le; kF32le cannot be
    // reached by width.
    static constexpr SampleEncoding kByWidth[] = {SampleEncoding::kU8, SampleEncoding::kS16le,
                                                  SampleEncoding::kS24le, SampleEncoding::kS32le};
    if (width < 1 || width > 4) {
        *error = "sample width " + std::to_string(width) + " is not supported (1 to 4 bytes)";
        return false;
    }
    if (!checkRateAndChannels(rate, channels, error)) return false;
    format->encoding = kByWidth[width - 1];
    format->rate = rate;
    format->channels = channels;
    return true;
}

std::string pcmFormatName(const PcmFormat& format) {
    // Stays "?" for an encoding missing from the table, so that an error message can still name
    // the format.
    std::string name = "?";
    for (const EncodingName& e : kEncodings) {
        if (e.encoding == format.encoding) name = e.name;
    }
    return name + ":" + std::to_string(format.rate) + ":" + std::to_string(format.channels);
}

}  // namespace reference
}  // namespace earshot
