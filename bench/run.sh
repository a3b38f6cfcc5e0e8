#!/usr/bin/env bash
# Measures wexlin-cli against "LC_ALL=C sort -u" (case-insensitive: "sort -uf") on generated
# corpora: median wall time of each, their ratio, the floor that 128-byte transfers set, peak
# memory, and whether both wrote the same set of lines.
#
#   bench/run.sh [--quick] [--part NAME] [--runs N] [--corpora LIST] [--modes LIST]
#                [--tool PATH] [--build-dir DIR]
#
#   --part NAME      words: the word corpora words-5m, words-50m, mixed-5m; shapes: urls-5m,
#                    paths-2m, long1k-200k, long10k-20k, same-5m, distinct-5m, case-5m
#                    (default both parts)
#   --quick          one run each, and no words-50m
#   --runs N         runs of each program per corpus and mode (default 3)
#   --corpora LIST   comma-separated corpus names (instead of --part)
#   --modes LIST     comma-separated from cs (case-sensitive), ci (case-insensitive); default both
#   --tool PATH      measure this wexlin-cli instead of building one
#   --build-dir DIR  where the release tool and the bench tools are built (build/bench)
#
# Corpora are kept in bench/data/, outputs go to bench/out/ (both ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."

word_corpora=words-5m,words-50m,mixed-5m
shape_corpora=urls-5m,paths-2m,long1k-200k,long10k-20k,same-5m,distinct-5m,case-5m
runs=3
corpora=$word_corpora,$shape_corpora
quick=0
modes=cs,ci
tool=
build_dir=build/bench

usage() {
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; runs=1 ;;
    --part)
      case ${2:?} in
        words) corpora=$word_corpora ;;
        shapes) corpora=$shape_corpora ;;
        *) echo "bench/run.sh: unknown part '$2'" >&2; usage ;;
      esac
      shift ;;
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
if ((quick)); then
  corpora=$(tr ',' '\n' <<< "$corpora" | grep -vx words-50m | paste -sd, -)
fi
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --runs needs a positive number" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench/run.sh: needs GNU time (Debian package 'time')" >&2; exit 1; }

generator=$build_dir/bench/wexlin-corpus
floor=$build_dir/bench/wexlin-transfer-floor
targets=(wexlin-corpus wexlin-transfer-floor)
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
    urls-5m) echo "urls 5000000" ;;
    paths-2m) echo "paths 2000000" ;;
    long1k-200k) echo "long1k 200000" ;;
    long10k-20k) echo "long10k 20000" ;;
    same-5m) echo "same 5000000" ;;
    distinct-5m) echo "distinct 5000000" ;;
    case-5m) echo "case 5000000" ;;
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
printf '%-12s %-4s %6s %9s %9s %6s %8s %10s %8s %6s %6s %9s\n' corpus mode "MB" "wexlin s" \
  "sort s" ratio "floor s" "wexlin MB" "sort MB" "w/in" "s/in" lines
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
    wexlin_times=() sort_times=() floor_times=() wexlin_mem=0 sort_mem=0
    for ((run = 1; run <= runs; run++)); do
      timing=$(measure "$tool" "${wexlin_flags[@]}" -o "$out/wexlin.txt" "$file")
      read -r seconds kb <<< "$timing"
      wexlin_times+=("$seconds")
      ((kb > wexlin_mem)) && wexlin_mem=$kb
      timing=$(measure env LC_ALL=C sort "${sort_flags[@]}" -o "$out/sort.txt" "$file")
      read -r seconds kb <<< "$timing"
      sort_times+=("$seconds")
      ((kb > sort_mem)) && sort_mem=$kb
      timing=$(measure "$floor" "$file" "$out/wexlin.txt" "$out/floor.txt")
      read -r seconds kb <<< "$timing"
      floor_times+=("$seconds")
    done
    rm -f "$out/floor.txt"
    wexlin_median=$(echo "${wexlin_times[*]}" | median)
    sort_median=$(echo "${sort_times[*]}" | median)
    floor_median=$(echo "${floor_times[*]}" | median)
    check=$(same_lines "$mode")
    [ "$check" = same ] || status=1
    awk -v c="$corpus" -v m="$mode" -v b="$bytes" -v w="$wexlin_median" -v s="$sort_median" \
      -v f="$floor_median" -v wm="$wexlin_mem" -v sm="$sort_mem" -v k="$check" 'BEGIN {
        printf "%-12s %-4s %6.0f %9.2f %9.2f %6.2f %8.2f %10.0f %8.0f %6.2f %6.2f %9s\n",
          c, m, b / 1e6, w, s, (s > 0 ? w / s : 0), f, wm / 1024, sm / 1024,
          wm * 1024 / b, sm * 1024 / b, k }'
  done
done
echo "ratio: wexlin time / sort time; floor: reading the input and writing wexlin's output in"
echo "128-byte transfers, which no run can undercut; w/in, s/in: peak memory as a multiple of"
echo "the input size; lines: whether both wrote the same set of lines"
exit $status
