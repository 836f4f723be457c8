#!/usr/bin/env bash
# Remakes the bundled recordings from synthesised speech: enrollment samples of the phrase
# "hey earshot", a listening stream in which it is spoken twice among other speech and noise, a
# recording of the phrase by a voice the model was not enrolled on, and one without the phrase.
# Needs espeak-ng and sox. Output: 16 kHz mono 16-bit WAV, and stream.json with where the phrase
# lies in the stream. Run from anywhere; writes next to this script.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

phrase="hey earshot"

# say VOICE SPEED TEXT OUT: speech at 16 kHz mono with leading and trailing silence trimmed.
say() {
    espeak-ng -v "$1" -s "$2" -w "$work/raw.wav" "$3"
    sox -R "$work/raw.wav" -r 16000 -c 1 -b 16 "$4" \
        silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
}

# gap SECONDS OUT: silence.
gap() {
    sox -R -n -r 16000 -c 1 -b 16 "$2" trim 0 "$1"
}

# duration FILE: seconds, as sox measures them.
duration() {
    soxi -D "$1"
}

# mix IN NOISELEVEL OUT: the input with a steady pink-noise floor under it.
mix() {
    local len
    len="$(duration "$1")"
    sox -R -n -r 16000 -c 1 -b 16 "$work/noise.wav" synth "$len" pinknoise vol "$2"
    sox -R -m "$1" "$work/noise.wav" -b 16 "$3" norm -3
}

mkdir -p "$here/enroll"
say en-us 150 "$phrase" "$here/enroll/hey-earshot-1.wav"
say en-gb 170 "$phrase" "$here/enroll/hey-earshot-2.wav"
say en-gb-x-rp 140 "$phrase" "$here/enroll/hey-earshot-3.wav"

# The stream: filler speech, the phrase, filler, the phrase, filler; another voice and speed than
# any enrollment sample.
say en-us+m3 165 "the weather looks cloudy today" "$work/s1.wav"
say en-us+m3 160 "$phrase" "$work/p1.wav"
say en-gb-x-rp 165 "please call me back after lunch" "$work/s2.wav"
say en-us+m3 150 "$phrase" "$work/p2.wav"
say en-gb 165 "she heard a short story" "$work/s3.wav"
gap 0.4 "$work/g.wav"

parts=("$work/g.wav" "$work/s1.wav" "$work/g.wav" "$work/p1.wav" "$work/g.wav" "$work/s2.wav"
       "$work/g.wav" "$work/p2.wav" "$work/g.wav" "$work/s3.wav" "$work/g.wav")
sox "${parts[@]}" "$work/stream-clean.wav"
mix "$work/stream-clean.wav" 0.03 "$here/stream.wav"

# Where each phrase lies: the sum of the parts before it.
offset=0
occurrences=()
for part in "${parts[@]}"; do
    len="$(duration "$part")"
    if [[ "$part" == "$work/p1.wav" || "$part" == "$work/p2.wav" ]]; then
        start_ms="$(awk -v o="$offset" 'BEGIN { printf "%d", o * 1000 + 0.5 }')"
        end_ms="$(awk -v o="$offset" -v l="$len" 'BEGIN { printf "%d", (o + l) * 1000 + 0.5 }')"
        occurrences+=("{\"start_ms\": $start_ms, \"end_ms\": $end_ms}")
    fi
    offset="$(awk -v o="$offset" -v l="$len" 'BEGIN { print o + l }')"
done
{
    printf '{\n  "phrase": "%s",\n  "occurrences": [\n' "$phrase"
    printf '    %s,\n' "${occurrences[0]}"
    printf '    %s\n' "${occurrences[1]}"
    printf '  ]\n}\n'
} > "$here/stream.json"

# The phrase by a voice not enrolled on, within other speech.
say en-029 145 "okay then" "$work/o1.wav"
say en-029 145 "$phrase" "$work/o2.wav"
sox "$work/g.wav" "$work/o1.wav" "$work/g.wav" "$work/o2.wav" "$work/g.wav" "$work/other-clean.wav"
mix "$work/other-clean.wav" 0.03 "$here/other-voice.wav"

# Speech and noise without the phrase.
say en-gb-x-rp 160 "the train to the airport leaves at seven" "$work/n1.wav"
sox "$work/g.wav" "$work/n1.wav" "$work/g.wav" "$work/negative-clean.wav"
mix "$work/negative-clean.wav" 0.03 "$here/no-phrase.wav"
