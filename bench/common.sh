# Sourced by the bench scripts (not run): the scratch folder, ImageMagick's name, one timing
# runner and the helpers that reduce its figures.
#   measure LOG [-n N] COMMAND...  appends "user system wall peak-KB" of one run of COMMAND
#                                  (with -n, the mean of N runs in a row) to LOG
#   alternate CMD-A CMD-B [CMD-C]  runs the commands (each a string of shell words, quoted as
#                                  on a command line) in turn, RUNS rounds, measuring each
#                                  into its own log: $WORK/a.log, b.log and c.log, emptied first
#   med LOG EXPR [FORMAT]          the median over LOG's lines of an awk expression of those
#                                  fields, e.g. '$1 + $2' for processor time (default %.3f)
#   peak LOG                       the largest peak resident KB in LOG
#   median                         the median of the numbers on standard input
#   ratio A B                      A / B to two places, "-" when B is not above 0
#   mb KB                          kilobytes as megabytes to one place
#   load                           the machine's load averages
WORK=${BENCH_DIR:-build/bench}
mkdir -p "$WORK"
IM=convert-im6.q16
command -v $IM >/dev/null 2>&1 || IM=convert

BENCH_SRC=$(cd "$(dirname "$0")" && pwd)
RUNNER="$WORK/run_timed"
if [ ! -x "$RUNNER" ] || [ "$BENCH_SRC/run_timed.c" -nt "$RUNNER" ]; then
  ${CC:-cc} -O2 -o "$RUNNER" "$BENCH_SRC/run_timed.c" || { echo "cannot build the timing runner"; exit 1; }
fi

measure() {
  log=$1
  shift
  "$RUNNER" "$@" >> "$log"
}

alternate() {
  : > "$WORK/a.log"; : > "$WORK/b.log"; : > "$WORK/c.log"
  round=0
  while [ $round -lt "$RUNS" ]; do
    eval "measure \"\$WORK/a.log\" $1"
    eval "measure \"\$WORK/b.log\" $2"
    [ $# -lt 3 ] || eval "measure \"\$WORK/c.log\" $3"
    round=$((round + 1))
  done
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

med() {
  awk -v f="${3:-%.3f}" "{ printf f \"\\n\", $2 }" "$1" | median
}

peak() { awk '{print $4}' "$1" | sort -n | tail -1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime | sed 's/.*average[s]*: //'; }
