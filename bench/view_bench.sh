#!/bin/sh
# ZOLTDISP showing a large JPEG (ImageMagick plasma, fixed seed, cjpeg -quality 85) at 6 and
# 24 megapixels, on an emulated screen that logs nothing (ZOLT_EMU_SCREEN=none) with the
# virtual clock: at /V1024 (256 colours: the whole picture is reduced, then squeezed), at
# /V640 (HiColor: squeezed while it is decoded, only the kept pixels converted), on a 32-bit
# TARGA board (/TA: shrunk while it is decoded to 512 x 480, only the kept pixels converted),
# and at /V1024 again without EMS and XMS (the picture on the swap file). Beside it, in the same
# run, the floor (djpeg -scale 1/8, which decodes at an eighth of the size) and what a user
# would pick (ImageMagick's resize to 1024 x 768). Prints the median CPU time (user plus
# system: steadier than wall time on a shared machine) and wall time of several runs taken in
# turn, the CPU ratios and the peak resident memory, and the machine's load average before and
# after. A 16 x 16 picture at /V640 and /TA shows what the emulated machine's start and end cost.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTDISP=$(cd "$BUILD" && pwd)/zoltdisp
WORK=${BENCH_DIR:-build/bench}
RUNS=${RUNS:-5}
REPEAT=${REPEAT:-5}
mkdir -p "$WORK"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# CPU seconds, wall seconds and peak KB of one run of a command: the command is run REPEAT
# times in a row and the times divided, since the clock counts CPU time in 10 ms steps.
measure() {
  /usr/bin/time -f "%U %S %e %M" -o "$WORK/time.txt" sh -c \
    'n=$1; shift; while [ "$n" -gt 0 ]; do "$@" >/dev/null 2>&1; n=$((n - 1)); done' sh "$REPEAT" "$@" >/dev/null 2>&1
  tail -n 1 "$WORK/time.txt" | awk -v n="$REPEAT" '{ printf "%.3f %.3f %s\n", ($1 + $2) / n, $3 / n, $4 }'
}

# the median CPU and wall times and the largest peak memory of a case's runs
summary() {
  c=$(cut -d' ' -f1 "$1" | median)
  t=$(cut -d' ' -f2 "$1" | median)
  m=$(cut -d' ' -f3 "$1" | sort -n | tail -1)
  echo "$c $t $m"
}

# one run of a case
run_case() {
  case $1 in
    floor) measure djpeg -scale 1/8 -outfile /dev/null "$jpg" ;;
    im) measure $IM "$jpg" -resize 1024x768 ppm:/dev/null ;;
    V1024) measure "$ZOLTDISP" "$jpg" /T0 /V1024 ;;
    V640) measure "$ZOLTDISP" "$jpg" /T0 /V640 ;;
    start) measure "$ZOLTDISP" "$tiny" /T0 /V640 ;;
    start-TA) measure env ZOLT_EMU_TARGA=on TARGASET=T32 "$ZOLTDISP" "$tiny" /T0 /TA ;;
    TA) measure env ZOLT_EMU_TARGA=on TARGASET=T32 "$ZOLTDISP" "$jpg" /T0 /TA ;;
    V1024-noems) measure env ZOLT_EMU_EMS=off ZOLT_EMU_XMS=off "$ZOLTDISP" "$jpg" /T0 /V1024 ;;
  esac
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

export ZOLT_EMU_SCREEN=none ZOLT_EMU_CLOCK=virtual ZOLT_EMU_KEYBOARD=none
export TMP="$WORK"  # the swap file of the run without EMS and XMS
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
printf '%-34s %8s %8s %9s %9s %9s\n' "run" "CPU s" "wall s" "/ floor" "/ IM" "peak MB"
tiny="$WORK/view-tiny.jpg"
[ -f "$tiny" ] || $IM -size 16x16 -seed 42 plasma:fractal -depth 8 ppm:- | cjpeg -outfile "$tiny"
for size in 3000x2000 6000x4000; do
  ppm="$WORK/view-plasma-$size.ppm"
  jpg="$WORK/view-plasma-$size.jpg"
  [ -f "$jpg" ] || { $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm" &&
    cjpeg -quality 85 -outfile "$jpg" "$ppm" && rm -f "$ppm"; }
  mp=$(( ${size%x*} * ${size#*x} / 1000000 ))
  # the cases take turns, run after run, so that a change in the machine's load falls on
  # all of them alike
  cases="floor im V1024 V640 TA V1024-noems start start-TA"
  for c in $cases; do : > "$WORK/runs-$c.txt"; done
  i=0
  while [ $i -lt "$RUNS" ]; do
    for c in $cases; do run_case "$c" >> "$WORK/runs-$c.txt"; done
    i=$((i + 1))
  done
  set -- $(summary "$WORK/runs-floor.txt"); ft=$1; fw=$2; fm=$3
  set -- $(summary "$WORK/runs-im.txt"); it=$1; iw=$2; im=$3
  printf '%-34s %8s %8s %9s %9s %9s\n' "djpeg -scale 1/8, $mp MP" "$ft" "$fw" "1.00" "$(ratio "$ft" "$it")" "$(mb "$fm")"
  printf '%-34s %8s %8s %9s %9s %9s\n' "ImageMagick -resize, $mp MP" "$it" "$iw" "$(ratio "$it" "$ft")" "1.00" "$(mb "$im")"
  for c in V1024 V640 TA V1024-noems; do
    set -- $(summary "$WORK/runs-$c.txt")
    printf '%-34s %8s %8s %9s %9s %9s\n' "zoltdisp /$c, $mp MP" "$1" "$2" "$(ratio "$1" "$ft")" "$(ratio "$1" "$it")" "$(mb "$3")"
  done
  set -- $(summary "$WORK/runs-start.txt")
  printf '%-34s %8s %8s %9s %9s %9s\n' "zoltdisp /V640, 16 x 16 (start-up)" "$1" "$2" "$(ratio "$1" "$ft")" "$(ratio "$1" "$it")" "$(mb "$3")"
  set -- $(summary "$WORK/runs-start-TA.txt")
  printf '%-34s %8s %8s %9s %9s %9s\n' "zoltdisp /TA, 16 x 16 (start-up)" "$1" "$2" "$(ratio "$1" "$ft")" "$(ratio "$1" "$it")" "$(mb "$3")"
done
echo "(median of $RUNS runs, each the mean of $REPEAT runs in a row; cases in turn; ratios of CPU"
echo "time; memory is the peak resident set)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
