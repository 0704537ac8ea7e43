#!/bin/sh
# The compressor's conversion loads against the netpbm readers and ImageMagick on the same
# pictures (ImageMagick plasma at 6 and 24 megapixels): 24-bit BMP, 216-colour GIF, TIFF
# uncompressed and PackBits, 24- and 8-bit PCX, 24-bit run-length TGA. Our side is the load
# and every row read out in bands (bench/read_bench.cpp). Prints the median wall time of
# several runs and the median processor time (user + system, steadier than wall time on a
# shared machine), the ratios of both to the netpbm reader and the peak resident memory of each, on the
# default machine (expanded memory holds a buffered picture) and with EMS and XMS off (the
# picture on the swap file behind its 32 KB window).
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
DRIVER=$(cd "$BUILD" && pwd)/read_bench
RUNS=${RUNS:-3}
SIZES=${SIZES:-3000x2000 6000x4000}
IM_RUNS=${IM_RUNS:-$RUNS}  # 0 leaves ImageMagick out (it is the slowest by far)
ONLY=${ONLY:-}             # file names to measure (all when empty), e.g. "p-6000x4000.gif"
. "$(dirname "$0")/common.sh"
[ -x "$DRIVER" ] || { echo "no $DRIVER: build the read_bench target"; exit 1; }

# Runs are alternated (ours on both machines, the netpbm reader, ImageMagick, and again), so
# that a change in the shared machine's load falls on every side alike. Prints
# "zolt-default MB zolt-no-ems MB netpbm MB IM MB" as median seconds and peak KB.
bench_all() {
  kind=$1; file=$2; peer=$3
  for n in zd zn p i; do : > "$WORK/runs-$n.txt"; done
  i=0
  while [ $i -lt "$RUNS" ]; do
    measure "$WORK/runs-zd.txt" "$DRIVER" "$kind" "$file"
    measure "$WORK/runs-zn.txt" env ZOLT_EMU_EMS=off ZOLT_EMU_XMS=off TMP="$WORK" "$DRIVER" "$kind" "$file"
    measure "$WORK/runs-p.txt" $peer "$file"
    [ $i -lt "$IM_RUNS" ] && measure "$WORK/runs-i.txt" $IM "$file" ppm:/dev/null
    i=$((i + 1))
  done
  for n in zd zn p i; do
    t=$(med "$WORK/runs-$n.txt" '$3' %.2f)
    m=$(peak "$WORK/runs-$n.txt")
    u=$(med "$WORK/runs-$n.txt" '$1 + $2' %.2f)
    [ -n "$t" ] || { t=-; m=0; u=-; }
    printf '%s %s %s ' "$t" "$m" "$u"
  done
  echo
}

printf '%-24s %-10s %8s %8s %8s %6s %8s %8s %6s %8s %9s %9s\n' picture machine "zolt s" "netpbm s" "IM s" ratio \
  "zolt cpu" "nbm cpu" "cpu r" "zolt MB" "netpbm MB" "IM MB"
for size in $SIZES; do
  ppm="$WORK/plasma-$size.ppm"
  [ -f "$ppm" ] || $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
  pal="$WORK/plasma-$size-216.ppm"
  [ -f "$pal" ] || $IM "$ppm" +dither -remap netscape: -depth 8 "ppm:$pal"
  b="$WORK/p-$size"
  [ -f "$b.bmp" ] || ppmtobmp -bpp 24 "$ppm" > "$b.bmp" 2>/dev/null
  [ -f "$b.gif" ] || pamtogif "$pal" > "$b.gif" 2>/dev/null
  [ -f "$b.tif" ] || pnmtotiff -truecolor "$ppm" > "$b.tif" 2>/dev/null
  [ -f "$b-pb.tif" ] || tiffcp -c packbits "$b.tif" "$b-pb.tif"
  [ -f "$b-24.pcx" ] || ppmtopcx -24bit "$ppm" > "$b-24.pcx" 2>/dev/null
  [ -f "$b-8.pcx" ] || ppmtopcx -8bit "$pal" > "$b-8.pcx" 2>/dev/null
  [ -f "$b.tga" ] || pamtotga -rgb "$ppm" > "$b.tga" 2>/dev/null
  for c in "bmp:$b.bmp:bmptopnm" "gif:$b.gif:giftopnm" "tif:$b.tif:tifftopnm" "tif:$b-pb.tif:tifftopnm" \
           "pcx:$b-24.pcx:pcxtoppm" "pcx:$b-8.pcx:pcxtoppm" "tga:$b.tga:tgatoppm"; do
    kind=${c%%:*}; rest=${c#*:}; file=${rest%:*}; peer=${rest##*:}
    [ -z "$ONLY" ] || case " $ONLY " in *" $(basename "$file") "*) ;; *) continue ;; esac
    set -- $(bench_all "$kind" "$file" "$peer")
    zdt=$1; zdm=$2; zdu=$3; znt=$4; znm=$5; znu=$6; pt=$7; pm=$8; pu=$9; shift 9; it=$1; im=$2
    for machine in default no-ems-xms; do
      if [ $machine = default ]; then set -- "$zdt" "$zdm" "$zdu"; else set -- "$znt" "$znm" "$znu"; fi
      zt=$1; zm=$2; zu=$3
      printf '%-24s %-10s %8s %8s %8s %6s %8s %8s %6s %8s %9s %9s\n' "$(basename "$file")" "$machine" "$zt" "$pt" \
        "$it" "$(ratio "$zt" "$pt")" "$zu" "$pu" "$(ratio "$zu" "$pu")" "$(mb "$zm")" "$(mb "$pm")" "$(mb "$im")"
    done
  done
done
