#!/bin/sh
# ZOLTUNPK against djpeg on the same photograph-like pictures: a JFIF (2x1 sampling, quality
# 75) and an own-format file of the same picture, at 6 and 24 megapixels. Prints the median
# wall time of several runs, the ratio to djpeg and the peak resident memory of each.
# A benchmark, not a test: it prints figures and never fails a build.
BUILD=${1:-build/release}
ZOLTUNPK=$(cd "$BUILD" && pwd)/zoltunpk
WORK=${BENCH_DIR:-build/bench}
RUNS=${RUNS:-5}
mkdir -p "$WORK"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# seconds and peak KB of one run of a command
measure() {
  /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>&1
  tail -n 1 "$WORK/time.txt"  # after any "exited with non-zero status" line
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

# An own-format file from a cjpeg scan coded with the own format's tables at quality Q.
make_own() { # jpeg-in width height Q out
  python3 - "$1" "$2" "$3" "$4" "$5" <<'PY'
import struct, sys
src, w, h, q, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
j = open(src, 'rb').read()
i = 2
while True:
    code = j[i + 1]
    ln = struct.unpack('>H', j[i + 2:i + 4])[0]
    if code == 0xDA:
        scan = j[i + 2 + ln:j.rindex(b'\xff\xd9')]
        break
    i += 2 + ln
hdr = b'ZOLT' + struct.pack('<BBBHHBHHHHBBH', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0x20, q)
open(out, 'wb').write(hdr + bytes(b ^ 0x5C for b in scan))
PY
}

own_qtables() { # Q: the standard tables scaled as the own format does, natural order
  python3 - "$1" <<'PY'
import sys
q = int(sys.argv[1])
luma = [16,11,10,16,24,40,51,61,12,12,14,19,26,58,60,55,14,13,16,24,40,57,69,56,14,17,22,29,51,87,80,62,
        18,22,37,56,68,109,103,77,24,35,55,64,81,104,113,92,49,64,78,87,103,121,120,101,72,92,95,98,112,100,103,99]
chroma = [17,18,24,47,99,99,99,99,18,21,26,66,99,99,99,99,24,26,56,99,99,99,99,99,47,66,99,99,99,99,99,99] + [99] * 32
for t in (luma, chroma):
    v = [min(255, max(2, q * b // 50)) for b in t]
    for r in range(8):
        print(' '.join(str(x) for x in v[8 * r:8 * r + 8]))
PY
}

printf '%-28s %10s %10s %8s %12s %12s\n' "picture" "zoltunpk s" "djpeg s" "ratio" "zoltunpk MB" "djpeg MB"
for size in 3000x2000 6000x4000; do
  w=${size%x*}; h=${size#*x}
  ppm="$WORK/plasma-$size.ppm"
  [ -f "$ppm" ] || $IM -size "$size" -seed 42 plasma:fractal -depth 8 "ppm:$ppm"
  jpg="$WORK/plasma-$size.jpg"
  cjpeg -quality 75 -sample 2x1 -outfile "$jpg" "$ppm"
  own_qtables 25 > "$WORK/q25.txt"
  cjpeg -quality 50 -baseline -qtables "$WORK/q25.txt" -qslots 0,1,1 -sample 2x1 -outfile "$WORK/own-src.jpg" "$ppm"
  own="$WORK/plasma-$size.cmp"
  make_own "$WORK/own-src.jpg" "$w" "$h" 25 "$own"
  mp=$(( w * h / 1000000 ))
  set -- $(bench djpeg -targa -outfile "$WORK/ref.tga" "$jpg"); dt=$1; dm=$2
  for kind in jfif own; do
    if [ $kind = jfif ]; then in=$jpg; else in=$own; fi
    set -- $(bench "$ZOLTUNPK" "$in" "$WORK/out.tga" /TGA24); zt=$1; zm=$2
    ratio=$(awk -v a="$zt" -v b="$dt" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-28s %10s %10s %8s %12.1f %12.1f\n' "$kind ${mp} MP ($size)" "$zt" "$dt" "$ratio" \
      "$(echo "$zm / 1024" | bc -l)" "$(echo "$dm / 1024" | bc -l)"
  done
done
echo "(median of $RUNS runs; memory is the peak resident set; djpeg decodes the JFIF in both rows)"
