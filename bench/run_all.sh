#!/bin/sh
# Runs every peer comparison. Benchmarks never fail a build: they print figures.
BUILD=${1:-build/release}
DIR=$(dirname "$0")
for b in "$DIR"/*_bench.sh; do
  echo "== $(basename "$b")"
  sh "$b" "$BUILD" || echo "(benchmark did not complete)"
done
