#!/usr/bin/env bash
# Remakes the recordings the pronunciation-learning tests listen to: "hey zorbit", whose second
# word the pronouncing dictionary lacks, said alone by flite's awb voice at three speeds (to
# learn it from, as one speaker enrols), and after another sentence by its slt voice. Needs
# flite and sox. Output: 16 kHz mono 16-bit WAV in learning/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -rf "$here/learning"
mkdir -p "$here/learning"

# convert RAW OUT PAD: 16 kHz mono, with PAD seconds of silence after it.
convert() {
    sox -R "$1" -r 16000 -c 1 -b 16 "$2" pad 0 "$3"
}

for stretch in 0.85 1.0 1.2; do
    flite -voice awb --setf duration_stretch="$stretch" -t "hey zorbit." -o "$work/raw.wav"
    convert "$work/raw.wav" "$here/learning/hey-zorbit-awb-$stretch.wav" 0.2
done

sentence="the weather looks cloudy today. hey zorbit."
flite -voice slt -t "$sentence" -o "$work/raw.wav"
convert "$work/raw.wav" "$here/learning/weather-hey-zorbit-slt.wav" 0.5
