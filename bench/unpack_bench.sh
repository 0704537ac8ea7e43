#!/bin/sh
# ZOLTUNPK against djpeg on the same photograph-like pictures (ImageMagick plasma): JFIF files
# with 2x1 sampling, 4:2:0 sampling and grey (quality 75), and an own-format file of the 2x1
# picture, at 6 and 24 megapixels, written as 24-bit TGA (the grey picture against djpeg -rgb,
# which writes the same 24-bit file, and also as an 8-bit TGA against djpeg's grey TGA); then the colour reduction (/GIF)
# against `djpeg -colors 256 -gif` and ImageMagick's `convert x.jpg -colors 256 x.gif`. Between
# the two, the 2x1 and 4:2:0 decodes again on a photograph (PHOTO, by default the bird of
# lomiri-wallpapers-20.04; without it those rows are left out).
# The programs run alternately, RUNS times each; printed are the medians of user CPU time,
# user + system CPU time and wall time, the ratios to the peer, and the largest peak resident
# memory. CPU time is the figure to compare on a shared machine: wall time also counts waiting.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTUNPK=$(cd "$BUILD" && pwd)/zoltunpk
ZOLTPACK=$(cd "$BUILD" && pwd)/zoltpack
RUNS=${RUNS:-5}
SIZES=${SIZES:-"3000x2000 6000x4000"}
# A photograph (a bird on a branch, 6028 x 3391) that the wallpaper package ships.
PHOTO_PKG=lomiri-wallpapers-20.04
PHOTO=${PHOTO:-/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg}
. "$(dirname "$0")/common.sh"
[ -f "$PHOTO" ] || "$(dirname "$0")/../tools/install-deps.sh" "$PHOTO_PKG" >/dev/null 2>&1 || true

# The medians of a log: user, user + system, wall; the largest peak memory.
summary() { # log
  echo "$(med "$1" '$1') $(med "$1" '$1 + $2') $(med "$1" '$3') $(peak "$1")"
}

row() { # label log-ours log-peer
  set -- "$1" $(summary "$2") $(summary "$3")
  printf '%-22s %6s %6s %5s  %6s %6s %5s  %6s %6s %5s  %7s %7s\n' "$1" "$2" "$6" "$(ratio "$2" "$6")" \
    "$3" "$7" "$(ratio "$3" "$7")" "$4" "$8" "$(ratio "$4" "$8")" "$(mb "$5")" "$(mb "$9")"
}

header() { # peer name
  printf '%-22s %20s  %20s  %20s  %15s\n' "" "user CPU s" "user+system CPU s" "wall s" "peak MB"
  printf '%-22s %6s %6s %5s  %6s %6s %5s  %6s %6s %5s  %7s %7s\n' "picture" "zolt" "$1" "ratio" "zolt" "$1" \
    "ratio" "zolt" "$1" "ratio" "zolt" "$1"
}

echo "zoltunpk x out.tga /TGA24 against djpeg -targa (median of $RUNS alternating runs)"
header djpeg
for size in $SIZES; do
  w=${size%x*}; h=${size#*x}
  ppm="$WORK/plasma-$size.ppm"
  [ -f "$ppm" ] || $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
  mp=$(( w * h / 1000000 ))
  cjpeg -quality 75 -sample 2x1 -outfile "$WORK/h2-$size.jpg" "$ppm"
  cjpeg -quality 75 -sample 2x2 -outfile "$WORK/h2v2-$size.jpg" "$ppm"
  cjpeg -quality 75 -grayscale -outfile "$WORK/grey-$size.jpg" "$ppm"
  # The own-format file is made by zoltpack itself (/Z /25: 2x1 sampling, from an
  # uncompressed TIFF of the picture), so the benchmark's file cannot drift from the format.
  [ -f "$WORK/plasma-$size.tif" ] || $IM "$ppm" -compress none "tiff:$WORK/plasma-$size.tif"
  rm -f "$WORK/own-$size.cmp"
  "$ZOLTPACK" "$WORK/plasma-$size.tif" "$WORK/own-$size.cmp" /Z /25 > /dev/null
  for kind in h2 own h2v2 grey grey8; do
    out=/TGA24; peer="-targa"
    case $kind in
      h2) in="$WORK/h2-$size.jpg"; ref="$WORK/h2-$size.jpg"; label="JFIF 2x1" ;;
      own) in="$WORK/own-$size.cmp"; ref="$WORK/h2-$size.jpg"; label="own format" ;;
      h2v2) in="$WORK/h2v2-$size.jpg"; ref=$in; label="JFIF 4:2:0" ;;
      # a grey picture as 24-bit pixels against djpeg writing the same 24-bit file (-rgb)
      grey) in="$WORK/grey-$size.jpg"; ref=$in; label="JFIF grey"; peer="-rgb -targa" ;;
      # and as 8-bit pixels (a grey palette) against djpeg's 8-bit grey file
      grey8) in="$WORK/grey-$size.jpg"; ref=$in; label="JFIF grey /TGA8"; out=/TGA8 ;;
    esac
    alternate "\"$ZOLTUNPK\" \"$in\" \"$WORK/out.tga\" $out" "djpeg $peer -outfile \"$WORK/ref.tga\" \"$ref\""
    row "$label, $mp MP" "$WORK/a.log" "$WORK/b.log"
  done
done
echo "(the own-format row compares with djpeg decoding the 2x1 JFIF of the same picture; the grey row"
echo " with djpeg -rgb -targa, which writes the same 24-bit file, the /TGA8 row with djpeg -targa)"

# The same decodes on a photograph: the bird that the wallpaper package ships (6028 x 3391),
# scaled to each picture's height and cut to its width, coded as the plasma pictures are.
if [ -f "$PHOTO" ]; then
  echo
  echo "the same on a photograph ($(basename "$PHOTO"), scaled and cut to each size)"
  header djpeg
  for size in $SIZES; do
    w=${size%x*}; h=${size#*x}; mp=$(( w * h / 1000000 ))
    ppm="$WORK/photo-$size.ppm"
    [ -f "$ppm" ] || $IM "$PHOTO" -resize "x$h" -crop "${size}+0+0" +repage -depth 8 "ppm:$ppm"
    cjpeg -quality 75 -sample 2x1 -outfile "$WORK/photo-h2-$size.jpg" "$ppm"
    cjpeg -quality 75 -sample 2x2 -outfile "$WORK/photo-h2v2-$size.jpg" "$ppm"
    for kind in h2 h2v2; do
      in="$WORK/photo-$kind-$size.jpg"
      case $kind in h2) label="photo JFIF 2x1" ;; h2v2) label="photo JFIF 4:2:0" ;; esac
      alternate "\"$ZOLTUNPK\" \"$in\" \"$WORK/out.tga\" /TGA24" "djpeg -targa -outfile \"$WORK/ref.tga\" \"$in\""
      row "$label, $mp MP" "$WORK/a.log" "$WORK/b.log"
    done
  done
else
  echo "(no photograph: $PHOTO is missing; apt-get install $PHOTO_PKG)"
fi

# The colour reduction to 256 colours, on the smaller picture.
size=${SIZES%% *}
in="$WORK/h2-$size.jpg"
w=${size%x*}; h=${size#*x}; mp=$(( w * h / 1000000 ))
echo
echo "zoltunpk x out.gif /GIF against djpeg -colors 256 -gif and $IM x.jpg -colors 256 x.gif"
alternate "\"$ZOLTUNPK\" \"$in\" \"$WORK/out.gif\" /GIF" "djpeg -colors 256 -gif -outfile \"$WORK/ref.gif\" \"$in\"" \
  "$IM \"$in\" -colors 256 \"$WORK/im.gif\""
header djpeg
row "GIF, $mp MP" "$WORK/a.log" "$WORK/b.log"
header IM
row "GIF, $mp MP" "$WORK/a.log" "$WORK/c.log"
