#!/bin/sh
# ZOLTUNPK's 256-colour roads against djpeg, at 6 and 24 megapixels, on a generated picture
# (ImageMagick plasma) and on a photograph made from a wallpaper the distribution ships:
#   a grey JFIF to /TGA8 against `djpeg -grayscale -targa` (the same 8-bit grey file), and
#   a colour JFIF (2x1 sampling) to /GIF against `djpeg -colors 256 -gif` (the two quantisers
#   differ: this compares time, not pictures).
# The programs run alternately, RUNS times each; printed are the medians of user + system CPU
# time, their ratio, and the largest peak resident memory of each, with the load average
# before the runs (CPU time is the figure to compare on a shared machine).
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTUNPK=$(cd "$BUILD" && pwd)/zoltunpk
RUNS=${RUNS:-5}
SIZES=${SIZES:-"3000x2000 6000x4000"}
# A photograph (a bird on a branch, 6028 x 3391) that the wallpaper package ships.
PHOTO_PKG=lomiri-wallpapers-20.04
PHOTO=${PHOTO:-/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg}
. "$(dirname "$0")/common.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

[ -f "$PHOTO" ] || "$HERE/../tools/install-deps.sh" "$PHOTO_PKG" >/dev/null 2>&1 || true

# The median user + system seconds of a log.
cpu() { med "$1" '$1 + $2'; }

row() { # label
  a=$(cpu "$WORK/a.log"); b=$(cpu "$WORK/b.log")
  printf '%-34s %7s %7s %6s  %7s %7s\n' "$1" "$a" "$b" "$(ratio "$a" "$b")" "$(mb "$(peak "$WORK/a.log")")" \
    "$(mb "$(peak "$WORK/b.log")")"
}

echo "zoltunpk's 256-colour roads against djpeg (median user+system CPU s of $RUNS alternating runs)"
echo "load average before the runs: $(load)"
printf '%-34s %7s %7s %6s  %7s %7s\n' "picture" "zolt" "djpeg" "ratio" "zolt MB" "djpeg MB"
for source in plasma photo; do
  if [ $source = photo ] && [ ! -f "$PHOTO" ]; then
    echo "(no photograph: $PHOTO from $PHOTO_PKG is not installed)"
    continue
  fi
  for size in $SIZES; do
    w=${size%x*}; h=${size#*x}; mp=$(( w * h / 1000000 ))
    ppm="$WORK/$source-$size.ppm"
    if [ ! -f "$ppm" ]; then
      if [ $source = plasma ]; then
        $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
      else
        $IM "$PHOTO" -resize "$size!" -depth 8 "ppm:$ppm"
      fi
    fi
    grey="$WORK/pal-grey-$source-$size.jpg"
    colour="$WORK/pal-colour-$source-$size.jpg"
    [ -f "$grey" ] || cjpeg -quality 75 -grayscale -outfile "$grey" "$ppm"
    [ -f "$colour" ] || cjpeg -quality 75 -sample 2x1 -outfile "$colour" "$ppm"
    alternate "\"$ZOLTUNPK\" \"$grey\" \"$WORK/pal-out.tga\" /TGA8" \
      "djpeg -grayscale -targa -outfile \"$WORK/pal-ref.tga\" \"$grey\""
    row "grey $source /TGA8, $mp MP"
    alternate "\"$ZOLTUNPK\" \"$colour\" \"$WORK/pal-out.gif\" /GIF" \
      "djpeg -colors 256 -gif -outfile \"$WORK/pal-ref.gif\" \"$colour\""
    row "colour $source /GIF, $mp MP"
  done
done
echo "load average after the runs: $(load)"
