#!/bin/sh
# Usage: check_layers.sh NM LIB... [--includes ROOT GROUP...]
# The libraries are given from the lowest layer to the highest. Fails when a library needs a
# symbol that only a library above it defines: a layer calls only the layers below it, so such
# a call is a fault in the layering even where the order of the static libraries on a link
# line would happen to resolve it.
# With --includes, also fails when a source file under ROOT includes a header of a group above
# its own. The groups are given lowest first, each a folder ("platform/bus") or a list of
# file-name patterns joined by commas ("platform/config*,platform/exit_hooks*"); a group's
# headers are those of its folder or patterns. This holds the order where the linker cannot
# see it: a header whose use leaves no symbol behind (a type, an inline function).
set -e
nm_cmd=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

i=0
for lib in "$@"; do
  [ "$lib" = --includes ] && break
  i=$((i + 1))
  "$nm_cmd" -g --defined-only "$lib" 2>/dev/null | awk 'NF >= 3 { print $3 }' | sort -u > "$tmp/def$i"
  "$nm_cmd" -g --undefined-only "$lib" 2>/dev/null | awk '{ print $NF }' | sort -u > "$tmp/undef$i"
done
n=$i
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

shift "$n"
[ "${1:-}" = --includes ] || exit $status
root=$2
shift 2
# The files of a group, one a line, relative to ROOT.
group_files() {
  (
    cd "$root"
    case $1 in
      *'*'* | *,*)
        echo "$1" | tr ',' '\n' | while read -r pattern; do
          for f in $pattern; do [ -f "$f" ] && echo "$f"; done
        done
        ;;
      *) find "$1" -type f \( -name '*.cpp' -o -name '*.hpp' \) ;;
    esac
  )
}
# "group file" for every file of every group, then "group file header" for every include.
i=0
for group in "$@"; do
  i=$((i + 1))
  group_files "$group" | sed "s|^|$i |"
done > "$tmp/groups"
while read -r g f; do
  sed -n "s|^#include \"\([^\"]*\)\".*|$g $f \\1|p" "$root/$f"
done < "$tmp/groups" > "$tmp/includes"
awk 'NR == FNR { group[$2] = $1; next }
     ($3 in group) && group[$3] > $1 { print "layer check: " $2 " includes " $3 ", a layer above its own"; bad = 1 }
     END { exit bad }' "$tmp/groups" "$tmp/includes" >&2 || status=1
exit $status
