#!/bin/sh
# Usage: check_layers.sh NM LIB...   (the libraries from the lowest layer to the highest)
# Fails when a library needs a symbol that only a library above it defines: a layer calls
# only the layers below it, so such a call is a fault in the layering even where the order of
# the static libraries on a link line would happen to resolve it.
set -e
nm_cmd=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for lib in "$@"; do
  i=$((i + 1))
  "$nm_cmd" -g --defined-only "$lib" 2>/dev/null | awk 'NF >= 3 { print $3 }' | sort -u > "$tmp/def$i"
  "$nm_cmd" -g --undefined-only "$lib" 2>/dev/null | awk '{ print $NF }' | sort -u > "$tmp/undef$i"
done
n=$i
status=0
i=1
while [ "$i" -le "$n" ]; do
  : > "$tmp/below"
  j=1
  while [ "$j" -le "$i" ]; do cat "$tmp/def$j" >> "$tmp/below"; j=$((j + 1)); done
  sort -u -o "$tmp/below" "$tmp/below"
  j=$((i + 1))
  while [ "$j" -le "$n" ]; do
    up=$(comm -12 "$tmp/undef$i" "$tmp/def$j" | comm -23 - "$tmp/below")
    if [ -n "$up" ]; then
      eval "lo=\${$i}"
      eval "hi=\${$j}"
      echo "layer check: $(basename "$lo") calls up into $(basename "$hi"):" >&2
      echo "$up" | sed 's/^/  /' >&2
      status=1
    fi
    j=$((j + 1))
  done
  i=$((i + 1))
done
exit $status
