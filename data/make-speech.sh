#!/usr/bin/env bash
# Remakes the recordings the speech-model tests listen to, from flite's voices: the phrase
# "hello computer" after another sentence, the same in noise, a sentence that holds only
# "computer", one that ends in a near miss of the phrase ("hello competitor"), and "hey earshot"
# after another voice's sentence. Needs flite and sox. Output: 16 kHz mono 16-bit WAV next to this script, in speech/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/speech"

# say VOICE TEXT OUT: speech at 16 kHz mono, with half a second of silence after it.
say() {
    flite -voice "$1" -t "$2" -o "$work/raw.wav"
    sox -R "$work/raw.wav" -r 16000 -c 1 -b 16 "$3" pad 0 0.5
}

# trimmed VOICE STRETCH CENTS TEXT OUT: speech at 16 kHz mono, spoken slower by STRETCH and
# higher by CENTS, its silence at either end cut off.
trimmed() {
    flite -voice "$1" --setf duration_stretch="$2" -t "$4" -o "$work/raw.wav"
    local pitch=()
    if [ "$3" != 0 ]; then pitch=(pitch "$3"); fi
    sox -R "$work/raw.wav" -r 16000 -c 1 -b 16 "$5" "${pitch[@]}" silence 1 0.02 0.5% reverse \
        silence 1 0.02 0.5% reverse rate 16000
}

rms() { sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'; }

# noisy IN KIND SNR OUT: IN after a second of sox's KIND noise ("white", "pink"), the noise
# throughout SNR dB below the level of IN's speech (its pauses left out). The same on every run.
noisy() {
    sox "$1" "$work/speech.wav" silence -l 1 0.02 1% -1 0.02 1%
    sox "$1" "$work/padded.wav" pad 1 0
    sox -R -n -r 16000 -c 1 -b 16 "$work/noise.wav" synth "$(soxi -D "$work/padded.wav")" \
        "${2}noise"
    local gain
    gain=$(awk -v s="$(rms "$work/speech.wav")" -v n="$(rms "$work/noise.wav")" -v snr="$3" \
        'BEGIN { print s / n / 10 ^ (snr / 20) }')
    sox -R -m -v 1 "$work/padded.wav" -v "$gain" "$work/noise.wav" "$4"
}

say slt "the weather looks cloudy today. hello computer." "$here/speech/hello-computer.wav"
say rms "the weather looks cloudy today. hello computer." "$work/rms.wav"
noisy "$work/rms.wav" pink 10 "$here/speech/hello-computer-pink-10db.wav"
say rms "my computer is very slow today." "$here/speech/computer-alone.wav"
say rms "the weather looks cloudy today. hello competitor." "$here/speech/hello-competitor.wav"
trimmed awb 1.0 0 "a young boy noticed some fresh bread in the evening" "$work/sentence.wav"
trimmed rms 1.1 100 "hey earshot" "$work/phrase.wav"
sox -n -r 16000 -c 1 -b 16 "$work/gap.wav" trim 0 0.5
sox "$work/gap.wav" "$work/sentence.wav" "$work/gap.wav" "$work/phrase.wav" "$work/gap.wav" \
    "$here/speech/hey-earshot-extended.wav"
