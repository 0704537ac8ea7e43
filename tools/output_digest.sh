#!/bin/bash
# Usage: output_digest.sh INPUTS BIN_DIR [DIGEST]
#
# Runs the three programs in BIN_DIR over a fixed set of pictures and prints one line per run:
# the command, its exit status, a hash of what it printed and a hash of every file it wrote.
# Two builds that print the same digest behave the same on these inputs, byte for byte, so a
# change meant to keep behaviour is checked by diffing the digests of the build before and
# after it. The inputs are made once into INPUTS (by outside tools: ImageMagick, netpbm,
# cjpeg, tiffcp) when that directory does not exist yet, so both builds see the same files;
# the own-format and JPEG-in-TIFF inputs come from the first build's zoltpack.
set -u
inputs=$1
bin=$(cd "$2" && pwd)
digest=${3:-/dev/stdout}

make_inputs() {
  mkdir -p "$inputs"
  cd "$inputs" || exit 1
  local n=0
  for size in 97x61 320x200 1001x37 640x480 17x300; do
    n=$((n + 1))
    convert -size "$size" -seed $n plasma:fractal -depth 8 "p$n.ppm"
    convert "p$n.ppm" -colorspace gray -depth 8 "g$n.pgm"
    # Raster sources of every kind the compressor and the viewer read.
    convert "p$n.ppm" -compress none "tga24_$n.tga"
    convert "p$n.ppm" -compress RLE "tgarle_$n.tga"
    convert "p$n.ppm" -flip -orient TopLeft -compress none "tgatop_$n.tga"
    convert "g$n.pgm" -compress none "tgagrey_$n.tga"
    convert "p$n.ppm" -colors 200 -type Palette -compress none "tgamap_$n.tga"
    convert "p$n.ppm" -alpha set -depth 8 "TGA:tga32_$n.tga"
    convert "p$n.ppm" "BMP3:bmp24_$n.bmp"
    convert "p$n.ppm" -colors 256 -type Palette "BMP3:bmp8_$n.bmp"
    convert "p$n.ppm" -compress none "tif24_$n.tif"
    convert "p$n.ppm" -compress RLE "tifpb_$n.tif"
    convert "g$n.pgm" -compress none "tifgrey_$n.tif"
    convert "p$n.ppm" "pcx24_$n.pcx"
    convert "p$n.ppm" -colors 256 -type Palette "pcx8_$n.pcx"
    convert "p$n.ppm" -colors 256 "GIF87:gif_$n.gif"
    # Compressed files of the kinds the decoder reads.
    cjpeg -quality 75 -sample 1x1 "p$n.ppm" > "j11_$n.jpg"
    cjpeg -quality 75 -sample 2x1 "p$n.ppm" > "j21_$n.jpg"
    cjpeg -quality 90 -sample 2x2 -restart 2 "p$n.ppm" > "j22_$n.jpg"
    cjpeg -quality 60 "g$n.pgm" > "jgrey_$n.jpg"
    "$bin/zoltpack" "tga24_$n.tga" "own_$n.cmp" /ZP /PQ2 > /dev/null
    "$bin/zoltpack" "tgagrey_$n.tga" "owngrey_$n.cmp" /Z /40 > /dev/null
    "$bin/zoltpack" "tgatop_$n.tga" "jt_$n.tif" /JT /60 > /dev/null
  done
  rm -f ./*.ppm ./*.pgm
}

[ -d "$inputs" ] || (make_inputs)
inputs=$(cd "$inputs" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: the command in a fresh directory holding a copy of its source; the line names the
# command, its status, its output's hash and the hashes of the files it left.
run() {
  local label=$1 src=$2
  shift 2
  rm -rf "$work/run" && mkdir -p "$work/run" && cp "$inputs/$src" "$work/run/"
  local out rc
  out=$(cd "$work/run" && env ZOLT_EMU_CLOCK=virtual ZOLT_EMU_KEYBOARD=none "$@" 2>&1)
  rc=$?
  rm -f "$work/run/$src"
  local files
  files=$(cd "$work/run" && find . -type f | LC_ALL=C sort | while read -r f; do
    printf '%s:%s ' "$f" "$(md5sum < "$f" | cut -c1-12)"; done)
  printf '%s %s rc=%s out=%s %s\n' "$label" "$src" "$rc" "$(printf '%s' "$out" | md5sum | cut -c1-12)" "$files"
}

{
  cd "$inputs" || exit 1
  for f in *.jpg *.cmp jt_*.tif; do
    for opt in /TGA8 /TGA16 /TGA24 /TGA32 /TIF24 /TIF8 /BMP24 /BMP8 /PM24 /PM8 /PCX /GIF; do
      run "unpk$opt" "$f" "$bin/zoltunpk" "$f" out.dat "$opt"
    done
  done
  for f in tga* bmp* tif* pcx* gif*; do
    for opt in "/ZP /PQ1" "/Z /PQ2" "/Z /MC" "/Z /120" "/JF /50" "/JF /12" "/JT /75"; do
      # shellcheck disable=SC2086
      run "pack$opt" "$f" "$bin/zoltpack" "$f" out.dat $opt
    done
  done
  for f in *; do
    for machine in "ZOLT_EMU_ADAPTER=et4000:1024,hicolor=1 /V640" "ZOLT_EMU_ADAPTER=et4000:1024,hicolor=1 /V1024" \
      "ZOLT_EMU_ADAPTER=vga /V320" "ZOLT_EMU_ADAPTER=trident:512 /V800" \
      "ZOLT_EMU_TARGA=16 /TA" "ZOLT_EMU_TARGA=24 TARGASET=T24 /TA" "ZOLT_EMU_TARGA=32 TARGASET=T32 /TA"; do
      set -- $machine
      local_opt=${!#}
      envs=("${@:1:$#-1}")
      run "disp $machine" "$f" env ZOLT_EMU_SCREEN=png:frames "${envs[@]}" "$bin/zoltdisp" "$f" "$local_opt" /T0
    done
  done
} > "$digest"
