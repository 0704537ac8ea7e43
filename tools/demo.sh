#!/bin/sh
# Generates sample pictures with outside tools and runs the programs on them, the way a user
# would, so what a user sees is shown. Each refusal it shows on purpose is announced first.
set -e
BUILD=${1:-build/release}
BIN=$(cd "$BUILD" && pwd)
DEMO=build/demo
rm -rf "$DEMO"
mkdir -p "$DEMO/in" "$DEMO/out"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert

echo "== Sample pictures (ImageMagick, cjpeg) in $DEMO/in"
$IM -size 320x240 -seed 7 plasma:fractal -depth 8 ppm:"$DEMO/in/plasma.ppm"
$IM rose: -depth 8 ppm:"$DEMO/in/rose.ppm"
cjpeg -quality 85 -outfile "$DEMO/in/plasma.jpg" "$DEMO/in/plasma.ppm"
cjpeg -quality 75 -sample 2x1 -outfile "$DEMO/in/rose.jpg" "$DEMO/in/rose.ppm"
cjpeg -grayscale -quality 80 -outfile "$DEMO/in/grey.jpg" "$DEMO/in/plasma.ppm"
$IM "$DEMO/in/rose.ppm" "$DEMO/in/rose.tga"
ls -l "$DEMO/in"

cd "$DEMO"
# A word as a shell takes it back: quoted when it holds anything but plain name characters (a
# wildcard pattern, a space), so that each command line shown can be copied into a shell.
quote() {
  case $1 in
    *[!A-Za-z0-9_./:=+-]*) printf "'%s'" "$(printf %s "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf %s "$1" ;;
  esac
}
run() {
  line=
  for word in "$@"; do line="$line${line:+ }$(quote "$word")"; done
  echo
  echo "\$ $line"
  if "$@"; then rc=0; else rc=$?; fi
  echo
  echo "[exit status $rc]"
}
note() {
  echo
  echo "-- $*"
}
note "no names: zoltunpk shows its usage (exit status 0)"
run "$BIN/zoltunpk"
note "every JPEG to a 24-bit TGA. After an ordinary run the exit status is 18 (DOS's 'no more files') whatever happened: the ERROR lines tell"
run "$BIN/zoltunpk" 'in/*.jpg' 'out/*.tga' /TGA24
run "$BIN/zoltunpk" 'in/*.jpg' 'out/*.gif' /GIF
run "$BIN/zoltunpk" 'in/rose.jpg' 'out/rose-os2.bmp' /PM8
run "$BIN/zoltunpk" 'in/grey.jpg' 'out/grey.tif' /TIF8
note "a TGA file is not a compressed file: zoltunpk refuses it (ERROR -9)"
run "$BIN/zoltunpk" 'in/*.tga' 'out/*.bmp' /BMP24

echo
echo "== zoltpack: pictures to the own format, JFIF and JPEG-in-TIFF, then back through zoltunpk"
mkdir -p pack/in pack/out pack/back
pamtotga -norle in/plasma.ppm > pack/in/plasma-tga.tga 2>/dev/null
ppmtobmp -windows in/plasma.ppm > pack/in/plasma-bmp.bmp 2>/dev/null
pnmquant 256 in/rose.ppm 2>/dev/null | pamtogif > pack/in/rose-gif.gif 2>/dev/null
pnmtotiff -packbits in/rose.ppm > pack/in/rose-tif.tif 2>/dev/null
ppmtopcx -24bit in/rose.ppm > pack/in/rose-pcx.pcx 2>/dev/null
ls -l pack/in
run "$BIN/zoltpack"
run "$BIN/zoltpack" 'pack/in/*.*' 'pack/out/*.cmp' /ZP
run "$BIN/zoltpack" 'pack/in/*.*' 'pack/out/*.jpg' /JF /50
run "$BIN/zoltpack" 'pack/in/*.*' 'pack/out/*.tif' /JT /75
run "$BIN/zoltpack" 'pack/in/plasma-tga.tga' 'pack/out/plasma-half.cmp' /Z /MC
run "$BIN/zoltpack" 'pack/in/plasma-tga.tga' 'pack/out/x.jpg' /JF
run "$BIN/zoltunpk" 'pack/out/*.cmp' 'pack/back/*.tga' /TGA24
run "$BIN/zoltunpk" 'pack/out/*.jpg' 'pack/back/*.bmp' /BMP24
run "$BIN/zoltunpk" 'pack/out/*.tif' 'pack/back/*.pcx' /PCX
echo
echo "== The round trip against the source (ImageMagick's PSNR; TGA files read by netpbm)"
for b in pack/back/*; do
  case "$b" in *.tga) tgatoppm "$b" > check.ppm 2>/dev/null ;; *) $IM "$b" check.ppm ;; esac
  src=in/$(basename "$b" | cut -d- -f1).ppm
  echo "$b: $(compare-im6.q16 -metric PSNR "$src" check.ppm null: 2>&1) dB"
done
rm -f check.ppm

echo
echo "== Written to $DEMO/out:"
ls -l out
ID=identify-im6.q16
command -v $ID >/dev/null 2>&1 || ID=identify
echo
echo "== Read back by ImageMagick (libtiff warns of a missing StripByteCounts field in every"
echo "   TIFF: the files are written without it, as the DOS program wrote them, and it is computed)"
$ID out/*
echo "== Written to $DEMO/pack/out and $DEMO/pack/back:"
ls -l pack/out pack/back

# The viewer on every kind of picture above: in a window when there is a display (a key moves
# on), else each shown screen as a PNG file, one folder for each run.
echo
if [ -n "$DISPLAY$WAYLAND_DISPLAY" ] && [ -z "$ZOLT_EMU_SCREEN" ]; then
  echo "== zoltdisp in a window (any key: next picture)"
  frames=""
else
  frames="$(pwd)/frames"
  mkdir -p "$frames"
  echo "== zoltdisp without a display: each shown screen goes to $frames"
fi
runs=0
view() {
  runs=$((runs + 1))
  if [ -n "$frames" ]; then export ZOLT_EMU_SCREEN="png:$frames/$runs"; fi
  run "$BIN/zoltdisp" "$@"
}
view
view 'in/*.jpg' /T2
view 'in/*.tga' /T2 /X20 /Y20
view 'out/*.*' /T2 /V800
view 'in/plasma.jpg' /T2 /V320
if [ -n "$frames" ]; then
  echo
  echo "== Shown screens, one folder for each run above, in $frames:"
  ls -R "$frames"
fi
