#!/usr/bin/env bash
# Remakes the recordings the speech-model tests listen to, from flite's voices: the phrase
# "hello computer" after another sentence, and a sentence that holds only "computer". Needs flite
# and sox. Output: 16 kHz mono 16-bit WAV next to this script, in speech/.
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

say slt "the weather looks cloudy today. hello computer." "$here/speech/hello-computer.wav"
say rms "my computer is very slow today." "$here/speech/computer-alone.wav"
