#!/bin/sh
# ZOLTDISP showing a large JPEG (ImageMagick plasma, fixed seed, cjpeg -quality 85) at 6 and
# 24 megapixels, on an emulated screen that logs nothing (ZOLT_EMU_SCREEN=none) with the
# virtual clock: at /V1024 (256 colours: the whole picture is reduced, then squeezed), at
# /V640 (HiColor), on a 32-bit TARGA board (/TA: shrunk while it is decoded to 512 x 480), and
# at /V1024 again without EMS and XMS (the picture on the swap file). Beside it, in the same
# run, the floor (djpeg -scale 1/8, which decodes at an eighth of the size) and what a user
# would pick (ImageMagick's resize to 1024 x 768). Prints the median CPU time (user plus
# system: steadier than wall time on a shared machine) and wall time of several runs, the CPU
# ratios and the peak resident memory.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTDISP=$(cd "$BUILD" && pwd)/zoltdisp
WORK=${BENCH_DIR:-build/bench}
RUNS=${RUNS:-5}
mkdir -p "$WORK"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# CPU seconds, wall seconds and peak KB of one run of a command
measure() {
  /usr/bin/time -f "%U %S %e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1
  tail -n 1 "$WORK/time.txt" | awk '{ printf "%.2f %s %s\n", $1 + $2, $3, $4 }'
}

# the median CPU and wall times and the largest peak memory of RUNS runs
bench() {
  : > "$WORK/runs.txt"
  i=0
  while [ $i -lt "$RUNS" ]; do measure "$@" >> "$WORK/runs.txt"; i=$((i + 1)); done
  c=$(cut -d' ' -f1 "$WORK/runs.txt" | median)
  t=$(cut -d' ' -f2 "$WORK/runs.txt" | median)
  m=$(cut -d' ' -f3 "$WORK/runs.txt" | sort -n | tail -1)
  echo "$c $t $m"
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

export ZOLT_EMU_SCREEN=none ZOLT_EMU_CLOCK=virtual ZOLT_EMU_KEYBOARD=none
export TMP="$WORK"  # the swap file of the run without EMS and XMS
printf '%-34s %8s %8s %9s %9s %9s\n' "run" "CPU s" "wall s" "/ floor" "/ IM" "peak MB"
for size in 3000x2000 6000x4000; do
  ppm="$WORK/view-plasma-$size.ppm"
  jpg="$WORK/view-plasma-$size.jpg"
  [ -f "$jpg" ] || { $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm" &&
    cjpeg -quality 85 -outfile "$jpg" "$ppm" && rm -f "$ppm"; }
  mp=$(( ${size%x*} * ${size#*x} / 1000000 ))
  set -- $(bench djpeg -scale 1/8 -outfile /dev/null "$jpg"); ft=$1; fw=$2; fm=$3
  set -- $(bench $IM "$jpg" -resize 1024x768 ppm:/dev/null); it=$1; iw=$2; im=$3
  printf '%-34s %8s %8s %9s %9s %9s\n' "djpeg -scale 1/8, $mp MP" "$ft" "$fw" "1.00" "$(ratio "$ft" "$it")" "$(mb "$fm")"
  printf '%-34s %8s %8s %9s %9s %9s\n' "ImageMagick -resize, $mp MP" "$it" "$iw" "$(ratio "$it" "$ft")" "1.00" "$(mb "$im")"
  for case in V1024 V640 TA V1024-noems; do
    case $case in
      V1024) set -- $(bench "$ZOLTDISP" "$jpg" /T0 /V1024) ;;
      V640) set -- $(bench "$ZOLTDISP" "$jpg" /T0 /V640) ;;
      TA) set -- $(bench env ZOLT_EMU_TARGA=on TARGASET=T32 "$ZOLTDISP" "$jpg" /T0 /TA) ;;
      V1024-noems) set -- $(bench env ZOLT_EMU_EMS=off ZOLT_EMU_XMS=off "$ZOLTDISP" "$jpg" /T0 /V1024) ;;
    esac
    printf '%-34s %8s %8s %9s %9s %9s\n' "zoltdisp /$case, $mp MP" "$1" "$2" "$(ratio "$1" "$ft")" "$(ratio "$1" "$it")" "$(mb "$3")"
  done
done
echo "(median of $RUNS runs; ratios of CPU time; memory is the peak resident set)"
