#!/bin/sh
# Regenerates the five alert sounds in public/assets: synthesised with sox, encoded with lame
# (mono, 44.1 kHz, 96 kbit/s). The committed mp3 files are what ships, in the interface's assets and,
# copied by the native build, in the detector's sounds folder; this script records how they were
# made. Needs the Debian packages sox and lame:
#   sh scripts/generate-sounds.sh
set -eu
cd "$(dirname "$0")/../public/assets"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# SoX with repeatable output, no dither noise, 44.1 kHz mono 16-bit.
tone() {
  out=$1
  shift
  sox -R -D -n -r 44100 -c 1 -b 16 "$work/$out" synth "$@"
}

# One partial of a struck bell or chime: a sine that starts at once and dies away roughly
# exponentially (three linear fades over the same span multiply into a cubic curve).
partial() {
  # Shell functions share their variables, hence the names of its own.
  p_out=$1 p_frequency=$2 p_decay=$3 p_level=$4
  sox -R -D -n -r 44100 -c 1 -b 16 "$work/$p_out" synth "$p_decay" sine "$p_frequency" \
    fade t 0.003 "$p_decay" "$p_decay" fade t 0 "$p_decay" "$p_decay" fade t 0 "$p_decay" "$p_decay" \
    gain "$p_level"
}

# A strike of several partials mixed into one file: strike <out> <frequency decay level>...
strike() {
  out=$1
  shift
  inputs=""
  n=0
  while [ $# -ge 3 ]; do
    n=$((n + 1))
    partial "$out.$n.wav" "$1" "$2" "$3"
    inputs="$inputs $out.$n.wav"
    shift 3
  done
  # shellcheck disable=SC2086 # the list of file names is meant to split
  (cd "$work" && sox -R -D -m $inputs "$out" norm -1)
}

silence() {
  sox -R -D -n -r 44100 -c 1 -b 16 "$work/$1" trim 0 "$2"
}

joined() {
  out=$1
  shift
  (cd "$work" && sox -R -D "$@" "$out")
}

encode() {
  lame --quiet --noreplaygain -m m -b 96 "$work/$1" "$2"
}

# Beep Warning: the classic alarm-clock beep, three short square beeps at 1 kHz.
tone beep.wav 0.14 square 1000 gain -14 fade t 0.005 0.14 0.01 sinc -8000
silence gap.wav 0.09
joined beep-warning.wav beep.wav gap.wav beep.wav gap.wav beep.wav gap.wav
encode beep-warning.wav beep-warning.mp3

# Gentle Chime: two soft chimes a major third apart (C6, then E6), each ringing out.
strike chime-c.wav 1046.5 1.1 0 2093 0.6 -12 3139.5 0.35 -20
strike chime-e.wav 1318.5 1.4 0 2637 0.7 -12 3955.5 0.4 -20
silence chime-pause.wav 0.16
joined chime-e-late.wav chime-pause.wav chime-e.wav
(cd "$work" && sox -R -D -m chime-c.wav chime-e-late.wav gentle-chime.wav norm -5)
encode gentle-chime.wav gentle-chime.mp3

# Urgent Alert: a two-tone siren, high and low alternating fast, loud and buzzy.
tone hi.wav 0.16 sawtooth 1400 fade t 0.004 0.16 0.01 overdrive 8 gain -12 sinc -9000
tone lo.wav 0.16 sawtooth 950 fade t 0.004 0.16 0.01 overdrive 8 gain -12 sinc -9000
joined urgent-alert.wav hi.wav lo.wav hi.wav lo.wav hi.wav lo.wav hi.wav lo.wav
encode urgent-alert.wav urgent-alert.mp3

# Digital Beep: two quick rising electronic blips, as a device acknowledging something.
tone blip-1.wav 0.07 square 1760 gain -16 fade t 0.003 0.07 0.015 sinc -6000
tone blip-2.wav 0.11 square 2637 gain -16 fade t 0.003 0.11 0.03 sinc -6000
silence blip-gap.wav 0.05
joined digital-beep.wav blip-1.wav blip-gap.wav blip-2.wav
encode digital-beep.wav digital-beep.mp3

# Soft Bell: one quiet, low bell strike: the hum, prime, tierce and nominal partials of a church
# bell, the higher ones dying away sooner.
strike bell.wav 261.6 2.2 -8 523.25 2.0 0 627.9 1.6 -6 1046.5 1.2 -9 1569.8 0.8 -16
(cd "$work" && sox -R -D bell.wav soft-bell.wav norm -8)
encode soft-bell.wav soft-bell.mp3
