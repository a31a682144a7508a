#!/usr/bin/env bash
# Makes resources/media/intro-vertical.mov, the silent portrait movie of the welcome screens, from
# the application's own screens. The device screens' screenshot test draws the scanner with its
# devices, a session with the GATT browser and activity log, and the advertising screen, each as
# a PNG (offscreen, no display needed); ffmpeg then slides a 3:4 window across each screen and
# joins the three with cross-fades into H.264 in a QuickTime file.
#
#   scripts/make-intro-video.sh [build-dir]      (default: build, configured as in the README)
#
# The movie is committed, so building and installing never need this script; run it again when
# the screens have changed, and commit the result if it still looks right.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/resources/media/intro-vertical.mov"

width=540          # 3:4 portrait
height=720
zoomed=860         # each screen is scaled to this height (the screenshots' own) before framing
clip=3.5           # seconds per screen
fade=0.6           # seconds of each cross-fade
screens=(scanner session advertising)

cmake --build "$build" --target ostrel_ui_main_tests
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
if ! QT_QPA_PLATFORM=offscreen OSTREL_SCREENSHOT_DIR="$shots" \
  "$build/bin/ostrel_ui_main_tests" --gtest_filter='UiMainScreenshots.*' >"$shots/test.log" 2>&1; then
  cat "$shots/test.log" >&2
  exit 1
fi
for s in "${screens[@]}"; do
  [ -f "$shots/$s.png" ] || { echo "make-intro-video: the screenshot test wrote no $s.png" >&2; exit 1; }
done

inputs=()
filters=""
for i in "${!screens[@]}"; do
  inputs+=(-loop 1 -framerate 24 -t "$clip" -i "$shots/${screens[$i]}.png")
  # A window of the movie's size eases across the screen from its top-left corner to the right
  # edge, halfway down.
  filters+="[$i:v]scale=-2:$zoomed:flags=lanczos,"
  filters+="crop=$width:$height:x='(iw-ow)*(0.5-0.5*cos(PI*t/$clip))':y='(ih-oh)*0.5*(0.5-0.5*cos(PI*t/$clip))',setsar=1,format=yuv420p[s$i];"
done
filters+="[s0][s1]xfade=transition=fade:duration=$fade:offset=$(awk "BEGIN { print $clip - $fade }")[j1];"
filters+="[j1][s2]xfade=transition=fade:duration=$fade:offset=$(awk "BEGIN { print 2 * ($clip - $fade) }"),format=yuv420p[v]"

mkdir -p "$(dirname "$out")"
ffmpeg -y -v error "${inputs[@]}" -filter_complex "$filters" -map '[v]' -an \
  -c:v libx264 -profile:v main -pix_fmt yuv420p -preset veryslow -crf 30 -movflags +faststart \
  -metadata title="Ostrel" "$out"
echo "make-intro-video: wrote $out ($(stat -c %s "$out") bytes)"
