#!/bin/sh
# ZOLTPACK against cjpeg on the same pictures: ImageMagick plasma pictures as 24-bit TGA files,
# top-down and bottom-up, at 4 and 16 megapixels (TGA files are taken up to 4000 x 4000), and a
# 24-megapixel 24-bit BMP. zoltpack writes JFIF (/JF /50), the own format without palette
# (/Z /44, quality factor 50) and JPEG-in-TIFF (/JT /50); cjpeg codes the same file with the
# same tables and sampling (-quality 50 -sample 2x1). Prints the median wall time of several
# runs, the ratio to cjpeg, the peak resident memory and the file sizes.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTPACK=$(cd "$BUILD" && pwd)/zoltpack
WORK=${BENCH_DIR:-build/bench}
RUNS=${RUNS:-5}
mkdir -p "$WORK"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert
export ZOLT_EMU_KEYBOARD=none

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# seconds and peak KB of one run of a command
measure() {
  /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1
  tail -n 1 "$WORK/time.txt"
}

# the median time and the largest peak memory of RUNS runs
bench() {
  : > "$WORK/runs.txt"
  i=0
  while [ $i -lt "$RUNS" ]; do measure "$@" >> "$WORK/runs.txt"; i=$((i + 1)); done
  t=$(cut -d' ' -f1 "$WORK/runs.txt" | median)
  m=$(cut -d' ' -f2 "$WORK/runs.txt" | sort -n | tail -1)
  echo "$t $m"
}

size_of() { if [ -f "$1" ]; then wc -c < "$1" | tr -d ' '; else echo 0; fi; }

row() { # label time mem size ref-time ref-mem ref-size
  ratio=$(awk -v a="$2" -v b="$5" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-34s %8s %8s %6s %9.1f %9.1f %11s %11s\n' "$1" "$2" "$5" "$ratio" \
    "$(echo "$3 / 1024" | bc -l)" "$(echo "$6 / 1024" | bc -l)" "$4" "$7"
}

printf '%-34s %8s %8s %6s %9s %9s %11s %11s\n' "job" "ours s" "cjpeg s" "ratio" "ours MB" "cjpeg MB" \
  "ours bytes" "cjpeg bytes"
for size in 2448x1632 4000x4000; do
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
    set -- $(bench cjpeg -targa -quality 50 -sample 2x1 -outfile "$WORK/ref.jpg" "$tga"); ct=$1; cm=$2
    cs=$(size_of "$WORK/ref.jpg")
    for job in "jpg /JF /50" "cmp /Z /44" "tif /JT /50"; do
      set -- $job
      out="$WORK/out.$1"
      set -- $(bench "$ZOLTPACK" "$tga" "$out" $2 $3); zt=$1; zm=$2
      row "TGA $order ${mp} MP -> $(echo "$job" | cut -d' ' -f2-)" "$zt" "$zm" "$(size_of "$out")" "$ct" "$cm" "$cs"
    done
  done
done
# a BMP holds its rows bottom-up: cjpeg keeps the whole picture to turn it
ppm="$WORK/plasma-6000x4000.ppm"
[ -f "$ppm" ] || $IM -size 6000x4000 -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
bmp="$WORK/plasma-6000x4000.bmp"
[ -f "$bmp" ] || ppmtobmp -windows "$ppm" > "$bmp" 2>/dev/null
set -- $(bench cjpeg -quality 50 -sample 2x1 -outfile "$WORK/ref.jpg" "$bmp"); ct=$1; cm=$2
cs=$(size_of "$WORK/ref.jpg")
rm -f "$WORK/out.jpg"
set -- $(bench "$ZOLTPACK" "$bmp" "$WORK/out.jpg" /JF /50); zt=$1; zm=$2
row "BMP 24 MP -> /JF /50" "$zt" "$zm" "$(size_of "$WORK/out.jpg")" "$ct" "$cm" "$cs"
echo "(median of $RUNS runs; memory is the peak resident set)"
