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
# SIZES changes the pictures' sizes, RUNS and REPEAT the number of runs.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTDISP=$(cd "$BUILD" && pwd)/zoltdisp
RUNS=${RUNS:-5}
REPEAT=${REPEAT:-5}
SIZES=${SIZES:-"3000x2000 6000x4000"}
. "$(dirname "$0")/common.sh"

# the median CPU and wall times of a case's runs, each run the mean of REPEAT runs in a row
# (the mean evens out a start-up that takes a few milliseconds), and the largest peak memory
summary() { echo "$(med "$1" '$1 + $2') $(med "$1" '$3') $(peak "$1")"; }

# one run of a case, appended to its log
run_case() {
  log=$WORK/runs-$1.txt
  case $1 in
    floor) measure "$log" -n "$REPEAT" djpeg -scale 1/8 -outfile /dev/null "$jpg" ;;
    im) measure "$log" -n "$REPEAT" $IM "$jpg" -resize 1024x768 ppm:/dev/null ;;
    V1024) measure "$log" -n "$REPEAT" "$ZOLTDISP" "$jpg" /T0 /V1024 ;;
    V640) measure "$log" -n "$REPEAT" "$ZOLTDISP" "$jpg" /T0 /V640 ;;
    start) measure "$log" -n "$REPEAT" "$ZOLTDISP" "$tiny" /T0 /V640 ;;
    start-TA) measure "$log" -n "$REPEAT" env ZOLT_EMU_TARGA=on TARGASET=T32 "$ZOLTDISP" "$tiny" /T0 /TA ;;
    TA) measure "$log" -n "$REPEAT" env ZOLT_EMU_TARGA=on TARGASET=T32 "$ZOLTDISP" "$jpg" /T0 /TA ;;
    V1024-noems) measure "$log" -n "$REPEAT" env ZOLT_EMU_EMS=off ZOLT_EMU_XMS=off "$ZOLTDISP" "$jpg" /T0 /V1024 ;;
  esac
}

export ZOLT_EMU_SCREEN=none ZOLT_EMU_CLOCK=virtual ZOLT_EMU_KEYBOARD=none
export TMP="$WORK"  # the swap file of the run without EMS and XMS
echo "load average before: $(load) ($(nproc) cores)"
printf '%-34s %8s %8s %9s %9s %9s\n' "run" "CPU s" "wall s" "/ floor" "/ IM" "peak MB"
tiny="$WORK/view-tiny.jpg"
[ -f "$tiny" ] || $IM -size 16x16 -seed 42 plasma:fractal -depth 8 ppm:- | cjpeg -outfile "$tiny"
for size in $SIZES; do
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
    for c in $cases; do run_case "$c"; done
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
echo "load average after: $(load)"
