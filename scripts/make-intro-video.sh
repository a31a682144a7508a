#!/usr/bin/env bash
# Makes resources/media/intro-vertical.mov, the silent portrait movie beside the welcome screens,
# from the application's own screens. The application tests' tour of the main window (built from
# the composition root, with a scripted adapter and the simulator) takes three screens in a tall
# window: the scanner with its devices, the workflow editor over a template, and a session with
# its GATT browser and activity log; offscreen, so no display is needed. ffmpeg then shows each
# window whole, scaled to fit the 3:4 frame with a black margin all round (the black of the
# welcome screen's movie pane), and joins them with cross-fades into H.264 in a QuickTime file.
# The welcome screen keeps the movie's last frame beside its later pages, so the last screen is the
# fullest one, held to the end.
#
#   scripts/make-intro-video.sh [build-dir]      (default: build; configured if it is not yet)
#
# Needs only what scripts/install-deps.sh installs (the build's packages and ffmpeg). The movie is
# committed, so building and installing never need this script; run it again when the screens
# have changed, look at the result, and commit it if it still looks right.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out="$root/resources/media/intro-vertical.mov"

width=720          # 3:4 portrait
height=960
margin=24          # black on each side of the window
fade=0.6           # seconds of each cross-fade
# The screens in the movie's order, each with the seconds it is shown (cross-fades included).
screens=(scanner workflow session)
seconds=(3.4 3.6 4.4)

command -v ffmpeg >/dev/null || { echo "make-intro-video: ffmpeg is missing; run scripts/install-deps.sh" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target ostrel_app_tests

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
if ! QT_QPA_PLATFORM=offscreen OSTREL_SCREENSHOT_DIR="$shots" \
  "$build/bin/ostrel_app_tests" --gtest_filter='DeviceScreensTour.TheIntroMoviesScreensInItsPortraitWindow' \
  >"$shots/test.log" 2>&1; then
  cat "$shots/test.log" >&2
  exit 1
fi

inputs=()
filters=""
for i in "${!screens[@]}"; do
  shot="$shots/intro-${screens[$i]}.png"
  [ -f "$shot" ] || { echo "make-intro-video: the tour wrote no $(basename "$shot")" >&2; exit 1; }
  inputs+=(-loop 1 -framerate 24 -t "${seconds[$i]}" -i "$shot")
  # The whole window, nothing cut: scaled to fit inside the margin, centred on black.
  filters+="[$i:v]scale=$((width - 2 * margin)):$((height - 2 * margin)):force_original_aspect_ratio=decrease:flags=lanczos,"
  filters+="pad=$width:$height:(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p[s$i];"
done
# Each cross-fade starts where the movie so far ends, less the fade.
last="s0"
offset=0
for ((i = 1; i < ${#screens[@]}; i++)); do
  offset=$(awk "BEGIN { print $offset + ${seconds[$((i - 1))]} - $fade }")
  filters+="[$last][s$i]xfade=transition=fade:duration=$fade:offset=$offset[j$i];"
  last="j$i"
done
filters+="[$last]format=yuv420p[v]"

mkdir -p "$(dirname "$out")"
ffmpeg -y -v error "${inputs[@]}" -filter_complex "$filters" -map '[v]' -an \
  -c:v libx264 -profile:v main -pix_fmt yuv420p -preset veryslow -crf 28 -movflags +faststart \
  -metadata title="Ostrel" "$out"
echo "make-intro-video: wrote $out ($(stat -c %s "$out") bytes)"
