#!/usr/bin/env bash
# Measures wexlin-cli against "LC_ALL=C sort -u" (case-insensitive: "sort -uf") on generated
# corpora: median wall time of each, their ratio, peak memory, and whether both wrote the same
# set of lines.
#
#   bench/run.sh [--quick] [--runs N] [--corpora LIST] [--modes LIST] [--tool PATH]
#                [--build-dir DIR]
#
#   --quick          the 5-million-line corpora only, one run each
#   --runs N         runs of each program per corpus and mode (default 3)
#   --corpora LIST   comma-separated from words-5m, words-50m, mixed-5m (default all three)
#   --modes LIST     comma-separated from cs (case-sensitive), ci (case-insensitive); default both
#   --tool PATH      measure this wexlin-cli instead of building one
#   --build-dir DIR  where the release tool and the corpus generator are built (build/bench)
#
# Corpora are kept in bench/data/, outputs go to bench/out/ (both ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
corpora=words-5m,words-50m,mixed-5m
modes=cs,ci
tool=
build_dir=build/bench

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --quick) corpora=words-5m,mixed-5m; runs=1 ;;
    --runs) runs=${2:?}; shift ;;
    --corpora) corpora=${2:?}; shift ;;
    --modes) modes=${2:?}; shift ;;
    --tool) tool=${2:?}; shift ;;
    --build-dir) build_dir=${2:?}; shift ;;
    -h|--help) usage ;;
    *) echo "bench/run.sh: unknown argument '$1'" >&2; usage ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --runs needs a positive number" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench/run.sh: needs GNU time (Debian package 'time')" >&2; exit 1; }

generator=$build_dir/bench/wexlin-corpus
targets=(wexlin-corpus)
[ -n "$tool" ] || targets+=(wexlin-cli)
generator_args=()
command -v ninja > /dev/null && generator_args=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" "${generator_args[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DWEXLIN_BUILD_GUI=OFF -DWEXLIN_BUILD_TESTS=OFF > /dev/null
fi
cmake --build "$build_dir" --target "${targets[@]}" > /dev/null
tool=${tool:-$build_dir/src/cli/wexlin-cli}

data=bench/data
out=bench/out
mkdir -p "$data" "$out"

# corpus name -> generator kind and line count
corpus_shape() {
  case $1 in
    words-5m) echo "words 5000000" ;;
    words-50m) echo "words 50000000" ;;
    mixed-5m) echo "mixed 5000000" ;;
    *) echo "bench/run.sh: unknown corpus '$1'" >&2; exit 2 ;;
  esac
}

# The corpus file, generated on first use (the generator writes the same bytes every time).
corpus_file() {
  local name=$1 file=$data/$1.txt
  if [ ! -s "$file" ]; then
    local shape
    shape=$(corpus_shape "$name")
    echo "generating $file ..." >&2
    # shellcheck disable=SC2086
    "$generator" $shape "$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# Runs a command under GNU time; prints "seconds kilobytes".
measure() {
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$@" > /dev/null 2> "$out/stderr.txt" || {
    echo "bench/run.sh: failed: $*" >&2
    cat "$out/stderr.txt" >&2
    exit 1
  }
  cat "$out/time.txt"
}

median() {
  tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Both outputs as one sorted set of lines: CR removed from wexlin's CR LF, and for a
# case-insensitive run ASCII case folded on both sides.
same_lines() {
  local mode=$1 fold=(cat)
  [ "$mode" = ci ] && fold=(tr 'A-Z' 'a-z')
  tr -d '\r' < "$out/wexlin.txt" | "${fold[@]}" | LC_ALL=C sort -u > "$out/wexlin.set"
  "${fold[@]}" < "$out/sort.txt" | LC_ALL=C sort -u > "$out/sort.set"
  local wexlin_lines sort_lines
  wexlin_lines=$(wc -l < "$out/wexlin.txt")
  sort_lines=$(wc -l < "$out/sort.txt")
  if [ "$wexlin_lines" = "$sort_lines" ] && cmp -s "$out/wexlin.set" "$out/sort.set"; then
    echo "same"
  else
    echo "DIFFERENT"
  fi
}

echo "tool: $tool ($("$tool" --version)); $runs run(s) each; $(nproc) cores"
printf '%-10s %-4s %8s %9s %9s %7s %10s %10s %7s %7s %6s\n' corpus mode "MB" "wexlin s" \
  "sort s" ratio "wexlin MB" "sort MB" "w/in" "s/in" lines
status=0
IFS=, read -r -a corpus_list <<< "$corpora"
IFS=, read -r -a mode_list <<< "$modes"
for corpus in "${corpus_list[@]}"; do
  file=$(corpus_file "$corpus")
  bytes=$(stat -c %s "$file")
  for mode in "${mode_list[@]}"; do
    case $mode in
      cs) wexlin_flags=(-c); sort_flags=(-u) ;;
      ci) wexlin_flags=(); sort_flags=(-u -f) ;;
      *) echo "bench/run.sh: unknown mode '$mode'" >&2; exit 2 ;;
    esac
    wexlin_times=() sort_times=() wexlin_mem=0 sort_mem=0
    for ((run = 1; run <= runs; run++)); do
      timing=$(measure "$tool" "${wexlin_flags[@]}" -o "$out/wexlin.txt" "$file")
      read -r seconds kb <<< "$timing"
      wexlin_times+=("$seconds")
      ((kb > wexlin_mem)) && wexlin_mem=$kb
      timing=$(measure env LC_ALL=C sort "${sort_flags[@]}" -o "$out/sort.txt" "$file")
      read -r seconds kb <<< "$timing"
      sort_times+=("$seconds")
      ((kb > sort_mem)) && sort_mem=$kb
    done
    wexlin_median=$(echo "${wexlin_times[*]}" | median)
    sort_median=$(echo "${sort_times[*]}" | median)
    check=$(same_lines "$mode")
    [ "$check" = same ] || status=1
    awk -v c="$corpus" -v m="$mode" -v b="$bytes" -v w="$wexlin_median" -v s="$sort_median" \
      -v wm="$wexlin_mem" -v sm="$sort_mem" -v k="$check" 'BEGIN {
        printf "%-10s %-4s %8.0f %9.2f %9.2f %7.2f %10.0f %10.0f %7.2f %7.2f %6s\n",
          c, m, b / 1e6, w, s, (s > 0 ? w / s : 0), wm / 1024, sm / 1024,
          wm * 1024 / b, sm * 1024 / b, k }'
  done
done
echo "ratio: wexlin time / sort time; w/in, s/in: peak memory as a multiple of the input size;"
echo "lines: whether both wrote the same set of lines"
exit $status
