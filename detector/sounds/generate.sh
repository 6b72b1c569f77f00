#!/bin/sh
# Regenerates the five alert sounds: short synthetic tones, mono, 64 kbit/s MP3.
# Needs gst-launch-1.0 (gstreamer1.0-tools) and the LAME encoder (gstreamer1.0-plugins-good).
set -eu
cd "$(dirname "$0")"

# tone <file> <wave> <frequency Hz> <tenths of a second> <volume 0-1>
tone() {
  gst-launch-1.0 -q audiotestsrc wave="$2" freq="$3" volume="$5" samplesperbuffer=4410 num-buffers="$4" \
    ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! lamemp3enc target=bitrate bitrate=64 cbr=true \
    ! filesink location="$1"
}

tone beep-warning.mp3 square 880 4 0.4
tone gentle-chime.mp3 sine 660 8 0.5
tone urgent-alert.mp3 saw 1200 5 0.5
tone digital-beep.mp3 square 1500 2 0.4
tone soft-bell.mp3 sine 523 10 0.35
