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
# the machine's load average before and after.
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

row() { # label time mem size ref-time ref-mem ref-size
  printf '%-34s %8s %8s %6s %9s %9s %11s %11s\n' "$1" "$2" "$5" "$(ratio "$2" "$5")" "$(mb "$3")" "$(mb "$6")" \
    "$4" "$7"
}

# One picture: RUNS rounds of cjpeg and each zoltpack job. Arguments: label, source file, the
# cjpeg options before the file, and the jobs as one word each ("ext:/WORD:/N").
compare() {
  label=$1 src=$2 copts=$3
  shift 3
  jobs="$*"
  : > "$WORK/ref.txt"
  for job in $jobs; do : > "$WORK/job-${job%%:*}.txt"; done
  i=0
  while [ $i -lt "$RUNS" ]; do
    # shellcheck disable=SC2086
    measure "$WORK/ref.txt" cjpeg $copts -outfile "$WORK/ref.jpg" "$src"
    for job in $jobs; do
      set -- $(echo "$job" | tr ':' ' ')
      rm -f "$WORK/out.$1"
      measure "$WORK/job-$1.txt" "$ZOLTPACK" "$src" "$WORK/out.$1" "$2" "$3"
    done
    i=$((i + 1))
  done
  set -- $(summary "$WORK/ref.txt"); ct=$1; cm=$2
  cs=$(size_of "$WORK/ref.jpg")
  for job in $jobs; do
    set -- $(echo "$job" | tr ':' ' ')
    ext=$1 words="$2 $3"
    set -- $(summary "$WORK/job-$ext.txt"); zt=$1; zm=$2
    row "$label -> $words" "$zt" "$zm" "$(size_of "$WORK/out.$ext")" "$ct" "$cm" "$cs"
  done
}

echo "load average before: $(load) ($(nproc 2>/dev/null || echo '?') processors)"
printf '%-34s %8s %8s %6s %9s %9s %11s %11s\n' "job" "ours s" "cjpeg s" "ratio" "ours MB" "cjpeg MB" \
  "ours bytes" "cjpeg bytes"
tiny="$WORK/plasma-16x8-top-down.tga"
[ -f "$tiny" ] || $IM -size 16x8 -seed 42 plasma:fractal -depth 8 -type TrueColor -orient TopLeft "$tiny"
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
    compare "TGA $order ${mp} MP" "$tga" "-targa -quality 50 -sample 2x1" jpg:/JF:/50 cmp:/Z:/44 tif:/JT:/50
  done
done
# a BMP holds its rows bottom-up: cjpeg keeps the whole picture to turn it
ppm="$WORK/plasma-$BMP_SIZE.ppm"
[ -f "$ppm" ] || $IM -size "$BMP_SIZE" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
bmp="$WORK/plasma-$BMP_SIZE.bmp"
[ -f "$bmp" ] || ppmtobmp -windows "$ppm" > "$bmp" 2>/dev/null
mp=$(( (${BMP_SIZE%x*} * ${BMP_SIZE#*x} + 500000) / 1000000 ))
compare "BMP $mp MP" "$bmp" "-quality 50 -sample 2x1" jpg:/JF:/50
echo "(median processor time of $RUNS alternating rounds; memory is the peak resident set)"
echo "load average after: $(load)"
