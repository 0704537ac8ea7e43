#!/bin/sh
# ZOLTPACK against cjpeg on the same pictures: ImageMagick plasma pictures as 24-bit TGA files,
# top-down and bottom-up, at 4 and 16 megapixels (TGA files are taken up to 4000 x 4000), and a
# 24-megapixel 24-bit BMP. zoltpack writes JFIF (/JF /50), the own format without palette
# (/Z /44, quality factor 50) and JPEG-in-TIFF (/JT /50); cjpeg codes the same file with the
# same tables and sampling (-quality 50 -sample 2x1). A 16 x 8 picture shows the fixed cost of
# a run (the emulated machine's start and end). The programs run alternately, one round after
# another, so that a change in the machine's load falls on both. Prints the median processor
# time (user and system: the build machine is shared, and wall time there measures the
# neighbours) of the rounds, the ratio to cjpeg, the peak resident memory, the file sizes and
# the machine's load average before and after. Each round also times cjpeg, with the same
# options, on a PPM file of the same pixels (its plainest input, top row first: the coding
# alone), and prints that time and its ratio beside the first.
# Then the same comparison on equal terms: zoltpack /JF /50 reading a top-down TGA file against
# cjpeg (-sample 2x1) reading the same pixels as a PPM file, at the cjpeg quality whose file
# comes closest in size to zoltpack's (the two quality scales differ; the quality found is
# printed), at 4 and 16 megapixels, on the plasma picture and on a photograph made from a JPEG
# file that a Debian package ships (PHOTO, by default the bird of lomiri-wallpapers-20.04;
# without it those rows are left out).
# SIZES (the TGA pictures) and BMP_SIZE change the sizes, RUNS the number of rounds.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTPACK=$(cd "$BUILD" && pwd)/zoltpack
RUNS=${RUNS:-5}
SIZES=${SIZES:-"2448x1632 4000x4000"}  # the TGA pictures
BMP_SIZE=${BMP_SIZE:-6000x4000}
. "$(dirname "$0")/common.sh"
export ZOLT_EMU_KEYBOARD=none

# the median processor time and the largest peak memory of the runs in a log
summary() { echo "$(med "$1" '$1 + $2') $(peak "$1")"; }

size_of() { if [ -f "$1" ]; then wc -c < "$1" | tr -d ' '; else echo 0; fi; }

row() { # label time mem size ref-time ref-mem ref-size [ppm-time ppm-mem]
  if [ -n "$8" ]; then
    printf '%-34s %8s %8s %6s %9s %9s %11s %11s %8s %6s %9s\n' "$1" "$2" "$5" "$(ratio "$2" "$5")" "$(mb "$3")" \
      "$(mb "$6")" "$4" "$7" "$8" "$(ratio "$2" "$8")" "$(mb "$9")"
  else
    printf '%-34s %8s %8s %6s %9s %9s %11s %11s\n' "$1" "$2" "$5" "$(ratio "$2" "$5")" "$(mb "$3")" "$(mb "$6")" \
      "$4" "$7"
  fi
}

# One picture: RUNS rounds of cjpeg and each zoltpack job. Arguments: label, source file, the
# cjpeg options before the file, and the jobs as one word each ("ext:/WORD:/N").
# With PPM set to a PPM file of the same pixels, cjpeg also codes that file (with the options
# but -targa) in each round.
compare() {
  label=$1 src=$2 copts=$3
  shift 3
  jobs="$*"
  : > "$WORK/ref.txt"
  : > "$WORK/ppm.txt"
  for job in $jobs; do : > "$WORK/job-${job%%:*}.txt"; done
  i=0
  while [ $i -lt "$RUNS" ]; do
    # shellcheck disable=SC2086
    measure "$WORK/ref.txt" cjpeg $copts -outfile "$WORK/ref.jpg" "$src"
    # shellcheck disable=SC2086
    [ -n "$PPM" ] && measure "$WORK/ppm.txt" cjpeg $(echo "$copts" | sed 's/-targa //') -outfile "$WORK/ppm.jpg" "$PPM"
    for job in $jobs; do
      set -- $(echo "$job" | tr ':' ' ')
      rm -f "$WORK/out.$1"
      measure "$WORK/job-$1.txt" "$ZOLTPACK" "$src" "$WORK/out.$1" "$2" "$3"
    done
    i=$((i + 1))
  done
  set -- $(summary "$WORK/ref.txt"); ct=$1; cm=$2
  cs=$(size_of "$WORK/ref.jpg")
  pt=- pm=0
  [ -n "$PPM" ] && { set -- $(summary "$WORK/ppm.txt"); pt=$1; pm=$2; }
  for job in $jobs; do
    set -- $(echo "$job" | tr ':' ' ')
    ext=$1 words="$2 $3"
    set -- $(summary "$WORK/job-$ext.txt"); zt=$1; zm=$2
    row "$label -> $words" "$zt" "$zm" "$(size_of "$WORK/out.$ext")" "$ct" "$cm" "$cs" "$pt" "$pm"
  done
}

echo "load average before: $(load) ($(nproc 2>/dev/null || echo '?') processors)"
printf '%-34s %8s %8s %6s %9s %9s %11s %11s %8s %6s %9s\n' "job" "ours s" "cjpeg s" "ratio" "ours MB" "cjpeg MB" \
  "ours bytes" "cjpeg bytes" "PPM s" "ratio" "PPM MB"
tiny="$WORK/plasma-16x8-top-down.tga"
[ -f "$tiny" ] || $IM -size 16x8 -seed 42 plasma:fractal -depth 8 -type TrueColor -orient TopLeft "$tiny"
PPM="$WORK/plasma-16x8.ppm"
[ -f "$PPM" ] || $IM "$tiny" -depth 8 "ppm:$PPM"
compare "TGA top-down 16 x 8 (start-up)" "$tiny" "-targa -quality 50 -sample 2x1" jpg:/JF:/50
for size in $SIZES; do
  ppm="$WORK/plasma-$size.ppm"
  [ -f "$ppm" ] || $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
  w=${size%x*}; h=${size#*x}; mp=$(( (w * h + 500000) / 1000000 ))
  for order in top-down bottom-up; do
    tga="$WORK/plasma-$size-$order.tga"
    if [ ! -f "$tga" ]; then
      if [ $order = top-down ]; then
        $IM "$ppm" -type TrueColor -orient TopLeft "$tga"
      else
        pamtotga -norle "$ppm" > "$tga" 2>/dev/null
      fi
    fi
    PPM=$ppm; compare "TGA $order ${mp} MP" "$tga" "-targa -quality 50 -sample 2x1" jpg:/JF:/50 cmp:/Z:/44 tif:/JT:/50
  done
done
# a BMP holds its rows bottom-up: cjpeg keeps the whole picture to turn it
ppm="$WORK/plasma-$BMP_SIZE.ppm"
[ -f "$ppm" ] || $IM -size "$BMP_SIZE" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
bmp="$WORK/plasma-$BMP_SIZE.bmp"
[ -f "$bmp" ] || ppmtobmp -windows "$ppm" > "$bmp" 2>/dev/null
mp=$(( (${BMP_SIZE%x*} * ${BMP_SIZE#*x} + 500000) / 1000000 ))
PPM=$ppm; compare "BMP $mp MP" "$bmp" "-quality 50 -sample 2x1" jpg:/JF:/50
echo "(median processor time of $RUNS alternating rounds; memory is the peak resident set)"

# The cjpeg quality (1 to 100) whose file from the PPM comes closest in size to the given size.
matched_quality() { # ppm size
  lo=1 hi=100
  while [ $lo -lt $hi ]; do
    mid=$(( (lo + hi) / 2 ))
    cjpeg -quality $mid -sample 2x1 -outfile "$WORK/q.jpg" "$1"
    if [ "$(size_of "$WORK/q.jpg")" -lt "$2" ]; then lo=$((mid + 1)); else hi=$mid; fi
  done
  if [ $lo -gt 1 ]; then
    cjpeg -quality $lo -sample 2x1 -outfile "$WORK/q.jpg" "$1"; above=$(size_of "$WORK/q.jpg")
    cjpeg -quality $((lo - 1)) -sample 2x1 -outfile "$WORK/q.jpg" "$1"; below=$(size_of "$WORK/q.jpg")
    [ $(($2 - below)) -lt $((above - $2)) ] && lo=$((lo - 1))
  fi
  echo $lo
}

# One picture on equal terms: label, top-down TGA file, PPM file of the same pixels.
same_pixels() {
  label=$1 tga=$2 ppm=$3
  rm -f "$WORK/eq.jpg"
  "$ZOLTPACK" "$tga" "$WORK/eq.jpg" /JF /50 >/dev/null 2>&1
  q=$(matched_quality "$ppm" "$(size_of "$WORK/eq.jpg")")
  : > "$WORK/ref.txt"
  : > "$WORK/job-eq.txt"
  i=0
  while [ $i -lt "$RUNS" ]; do
    measure "$WORK/ref.txt" cjpeg -quality "$q" -sample 2x1 -outfile "$WORK/ref.jpg" "$ppm"
    rm -f "$WORK/eq.jpg"
    measure "$WORK/job-eq.txt" "$ZOLTPACK" "$tga" "$WORK/eq.jpg" /JF /50
    i=$((i + 1))
  done
  set -- $(summary "$WORK/ref.txt"); ct=$1; cm=$2
  set -- $(summary "$WORK/job-eq.txt"); zt=$1; zm=$2
  row "$label, cjpeg Q $q" "$zt" "$zm" "$(size_of "$WORK/eq.jpg")" "$ct" "$cm" "$(size_of "$WORK/ref.jpg")"
}

PHOTO=${PHOTO:-/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg}
echo
echo "zoltpack /JF /50 on a TGA file against cjpeg -sample 2x1 on a PPM file of the same pixels, at"
echo "the cjpeg quality (Q) that gives the closest file size:"
printf '%-34s %8s %8s %6s %9s %9s %11s %11s\n' "picture" "ours s" "cjpeg s" "ratio" "ours MB" "cjpeg MB" \
  "ours bytes" "cjpeg bytes"
for size in $SIZES; do
  w=${size%x*}; h=${size#*x}; mp=$(( (w * h + 500000) / 1000000 ))
  same_pixels "plasma ${mp} MP" "$WORK/plasma-$size-top-down.tga" "$WORK/plasma-$size.ppm"
  if [ -f "$PHOTO" ]; then
    # the photograph scaled to the picture's height and cut to its width from the left
    ppm="$WORK/photo-$size.ppm"
    [ -f "$ppm" ] || $IM "$PHOTO" -resize "x$h" -crop "${size}+0+0" +repage -depth 8 "ppm:$ppm"
    tga="$WORK/photo-$size.tga"
    [ -f "$tga" ] || $IM "$ppm" -type TrueColor -orient TopLeft "$tga"
    same_pixels "photograph ${mp} MP" "$tga" "$ppm"
  fi
done
[ -f "$PHOTO" ] || echo "(no photograph: $PHOTO is missing; apt-get install lomiri-wallpapers-20.04)"
echo "(median processor time of $RUNS alternating rounds; memory is the peak resident set)"
echo "load average after: $(load)"
