#!/bin/sh
# Usage: check_layers.sh NM LIB... [--includes ROOT GROUP...]
# The libraries are given from the lowest layer to the highest. Fails when a library needs a
# symbol that only a library above it defines: a layer calls only the layers below it, so such
# a call is a fault in the layering even where the order of the static libraries on a link
# line would happen to resolve it.
# With --includes, also fails when a source file under ROOT includes a header of a group above
# its own. The groups are given lowest first, each a folder ("platform/bus") or a list of
# file-name patterns joined by commas ("platform/config*,platform/exit_hooks*"); a group's
# headers are those of its folder or patterns. A group may also be several peers separated by
# spaces ("apps/unpack apps/pack apps/view"), each a folder or a pattern list as above: peers
# stand on the same level, so each may include the groups below but none another's headers.
# An include is taken as the compiler finds it: a quoted name first beside the including file
# ("../devices/vga.hpp" from platform/bus is platform/devices/vga.hpp), then from ROOT, the
# include root; a name in angle brackets from ROOT only. This holds the order where the linker
# cannot see it: a header whose use leaves no symbol behind (a type, an inline function).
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
# The files of a group member, one a line, relative to ROOT.
group_files() {
  (
    set +f
    cd "$root"
    case $1 in
      *'*'* | *,*)
        echo "$1" | tr ',' '\n' | while read -r pattern; do
          for f in $pattern; do [ -f "$f" ] && echo "$f"; done
        done
        ;;
      *) find "$1" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) ;;
    esac
  )
}
# "level level:member file" for every file of every group, where member is the folder or pattern
# list, one of the group's peers or the whole group.
# (The group is split at its spaces without expanding its patterns here, away from ROOT.)
i=0
set -f
for group in "$@"; do
  i=$((i + 1))
  for member in $group; do
    group_files "$member" | awk -v m="$i $i:$member" '{ print m, $0 }'
  done
done > "$tmp/groups"
set +f
# "file form name" for every include of a grouped file, form q for "name" and a for <name>.
cut -d' ' -f3 "$tmp/groups" | sort -u | while read -r f; do
  sed -n -e "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"\([^\"]*\)\".*|$f q \1|p" \
    -e "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*|$f a \1|p" "$root/$f"
done > "$tmp/written"
# "file header name": the header as a path from ROOT with "." and ".." worked out, "-" for one
# outside ROOT. A quoted name is looked up beside the including file first and is that file
# where it exists there; otherwise, and for a name in angle brackets, it is taken from ROOT.
awk 'function norm(path,   parts, n, i, k, out) {
       n = split(path, parts, "/"); k = 0
       for (i = 1; i <= n; i++) {
         if (parts[i] == "" || parts[i] == ".") continue
         if (parts[i] == "..") { if (k == 0) return "-"; k--; continue }
         out[++k] = parts[i]
       }
       if (k == 0) return "-"
       path = out[1]
       for (i = 2; i <= k; i++) path = path "/" out[i]
       return path
     }
     { dir = $1; sub("/?[^/]*$", "", dir)
       print $1, ($2 == "q" ? norm(dir "/" $3) : "-"), norm($3), $3 }' "$tmp/written" |
  while read -r f beside fromroot name; do
    if [ "$beside" != - ] && [ -f "$root/$beside" ]; then
      echo "$f $beside $name"
    else
      echo "$f $fromroot $name"
    fi
  done > "$tmp/includes"
awk 'function name(m) { sub("^[0-9]*:", "", m); return m }
     NR == FNR { level[$3] = $1 + 0; member[$3] = $2; next }
     ($1 in level) && ($2 in level) {
       what = "layer check: " $1 " includes " $2 ($2 == $3 ? "" : " (written \"" $3 "\")") \
         ", a header of " name(member[$2])
       if (level[$2] > level[$1]) {
         print what ", a layer above " name(member[$1]); bad = 1
       } else if (level[$2] == level[$1] && member[$2] != member[$1]) {
         print what ", a peer of " name(member[$1]) " that it may not include"; bad = 1
       }
     }
     END { exit bad }' "$tmp/groups" "$tmp/includes" >&2 || status=1
exit $status
