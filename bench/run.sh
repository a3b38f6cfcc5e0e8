#!/usr/bin/env bash
# Measures wexlin-cli against "LC_ALL=C sort -u" (case-insensitive: "sort -uf") on generated
# corpora: median wall time of each, their ratio, the floor that 128-byte transfers set (the input
# read by as many readers as the run uses, and by one), how much of sort's run wexlin's own work
# takes ((wexlin - floor) / sort), peak memory, and whether both wrote the same set of lines.
#
# Runs beyond the memory budget are compared with sort given the same buffer size and folder,
# with wexlin's own in-memory time, the peak memory and the peak temporary disk space. Many small
# files are compared with the same lines in one file.
#
#   bench/run.sh [--quick] [--part NAME] [--runs N] [--corpora LIST] [--modes LIST]
#                [--rules LIST] [--rule-cases LIST] [--tool PATH] [--build-dir DIR]
#                [--temporary-directory DIR] [--kinds LIST]
#
#   --part NAME      words: the word corpora words-5m, words-50m, mixed-5m; shapes: urls-5m,
#                    paths-2m, long1k-200k, long10k-20k, same-5m, distinct-5m, case-5m;
#                    lists: input that is already largely sorted: master-merge, a sorted
#                    master list (13.9 million lines, the set of words-20m) merged in place with
#                    a million new words, half of them in it ("wexlin-cli -o master master new"
#                    on a fresh copy of the master each run, against "sort -u -o master master
#                    new"), and debian-lists, Debian's word lists as shipped (each file sorted),
#                    each as shipped, Capitalised and in UPPER case, in Latin-1, 22 million
#                    lines in 78 files (the packages installed when missing);
#                    default: these three parts; spill: words-50m with a 128 MiB budget and
#                    words-20m with a 64 MiB budget;
#                    spill-large: words-500m (5 GB) with a 1 GiB budget; billions: 2.2 billion
#                    short lines with a 4 GiB budget, wexlin alone, its removed count checked;
#                    small-files: words-5m as 10,000 files of 500 lines against the one file;
#                    exclude: words-50m minus an exclude list of 20 million lines (half of them
#                    in words-50m) against sort -u of each and comm -23;
#                    modes: --count, --by-count, -d, -u and --keep-order on words-5m and
#                    words-50m against wexlin's plain run and the shell way (sort | uniq -c |
#                    sort -rn, ..., awk '!seen[$0]++'), and on words-50m with a 128 MiB budget
#                    against their in-memory time;
#                    compressed: words-50m as .gz, .xz, .zst and a .7z of 10 members (one
#                    solid block, as 7z makes it, and 7z-apart: each member a block of its
#                    own), read by wexlin directly, against "zcat FILE | LC_ALL=C sort -u" and
#                    "zcat FILE | wexlin-cli -" (zcat: the kind's own decompressor)
#   --kinds LIST     the compressed part's kinds, comma-separated from gz, xz, zst, 7z,
#                    7z-apart; default all
#   --quick          one run each, and no words-50m
#   --runs N         runs of each program per corpus and mode (default 3)
#   --corpora LIST   comma-separated corpus names (instead of --part)
#   --modes LIST     comma-separated from cs (case-sensitive), ci (case-insensitive); default both
#   --rules LIST     the modes part's rules, comma-separated from count, by-count, repeated,
#                    once, keep-order; default all
#   --rule-cases LIST
#                    the modes part's cases, comma-separated, each a corpus or CORPUS@BUDGET;
#                    default words-5m,words-50m@128M
#   --tool PATH      measure this wexlin-cli instead of building one
#   --build-dir DIR  where the release tool and the bench tools are built (build/bench)
#   --temporary-directory DIR
#                    where runs beyond the budget put their temporary files (bench/tmp)
#
# Corpora are kept in bench/data/, outputs go to bench/out/ (all three ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."

word_corpora=words-5m,words-50m,mixed-5m
shape_corpora=urls-5m,paths-2m,long1k-200k,long10k-20k,same-5m,distinct-5m,case-5m
list_corpora=master-merge,debian-lists
runs=3
corpora=$word_corpora,$shape_corpora,$list_corpora
# Debian's word-list packages whose files make debian-lists: the English lists in every size but
# the largest (which holds the others), and the other languages that Latin-1 writes, 7.3 million
# lines as shipped.
debian_list_packages=(wamerican-small wamerican wamerican-large wamerican-huge wbritish-small
                      wbritish wbritish-large wbritish-huge wcanadian-small wcanadian
                      wcanadian-large wcanadian-huge wbrazilian wcatalan wdanish wdutch wfrench
                      witalian wngerman wogerman wnorwegian wportuguese wspanish wswedish wswiss)
spill_cases=
billions=
small_files=
exclude_cases=
rule_cases=
compressed=
kinds=gz,xz,zst,7z,7z-apart
temporary=bench/tmp
quick=0
modes=cs,ci
rules=count,by-count,repeated,once,keep-order
tool=
build_dir=build/bench

usage() {
  sed -n '2,54p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; runs=1 ;;
    --part)
      case ${2:?} in
        words) corpora=$word_corpora ;;
        shapes) corpora=$shape_corpora ;;
        lists) corpora=$list_corpora ;;
        spill) corpora='' spill_cases=words-50m@128M,words-20m@64M ;;
        spill-large) corpora='' spill_cases=words-500m@1G ;;
        billions) corpora='' billions=2200000000 ;;
        small-files) corpora='' small_files=words-5m ;;
        exclude) corpora='' exclude_cases=words-50m-x20m ;;
        modes) corpora='' rule_cases=words-5m,words-50m@128M ;;
        compressed) corpora='' compressed=words-50m ;;
        *) echo "bench/run.sh: unknown part '$2'" >&2; usage ;;
      esac
      shift ;;
    --runs) runs=${2:?}; shift ;;
    --corpora) corpora=${2:?}; shift ;;
    --modes) modes=${2:?}; shift ;;
    --rules) rules=${2:?}; shift ;;
    --kinds) kinds=${2:?}; shift ;;
    --rule-cases) corpora='' rule_cases=${2:?}; shift ;;
    --tool) tool=${2:?}; shift ;;
    --build-dir) build_dir=${2:?}; shift ;;
    --temporary-directory) temporary=${2:?}; shift ;;
    -h|--help) usage ;;
    *) echo "bench/run.sh: unknown argument '$1'" >&2; usage ;;
  esac
  shift
done
if ((quick)); then
  corpora=$(tr ',' '\n' <<< "$corpora" | grep -vx words-50m | paste -sd, -)
fi
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: --runs needs a positive number" >&2; exit 2; }
# What the build and the measurements need (GNU time among it), and the word lists when they are
# measured, installed when missing.
. scripts/deps.sh
if [[ ,$corpora, == *,debian-lists,* ]]; then
  wexlin_ensure_packages "${debian_list_packages[@]}"
else
  wexlin_ensure_packages
fi

generator=$build_dir/bench/wexlin-corpus
floor=$build_dir/bench/wexlin-transfer-floor
targets=(wexlin-corpus wexlin-transfer-floor)
[ -n "$tool" ] || targets+=(wexlin-cli)
generator_args=()
command -v ninja > /dev/null && generator_args=(-G Ninja)
# Configured every time: a configuration that failed half-way (a package missing then) leaves
# a cache without a build behind.
cmake -S . -B "$build_dir" "${generator_args[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DWEXLIN_BUILD_GUI=OFF -DWEXLIN_BUILD_TESTS=OFF > /dev/null
cmake --build "$build_dir" --target "${targets[@]}" > /dev/null
tool=${tool:-$build_dir/src/cli/wexlin-cli}

data=bench/data
out=bench/out
mkdir -p "$data" "$out"

# corpus name -> generator kind, line count and what else the kind needs
corpus_shape() {
  case $1 in
    exclude-20m-of-words-50m) echo "exclude 20000000 50000000" ;;
    words-5m) echo "words 5000000" ;;
    words-20m) echo "words 20000000" ;;
    words-50m) echo "words 50000000" ;;
    words-500m) echo "words 500000000" ;;
    new-words-1m) echo "exclude 1000000 20000000" ;;
    repeats-*) echo "repeats ${1#repeats-}" ;;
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
    read -r -a shape <<< "$(corpus_shape "$name")"
    echo "generating $file ..." >&2
    "$generator" "${shape[0]}" "${shape[1]}" "$file.part" "${shape[@]:2}"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# The sorted master list of master-merge: the set of words-20m's lines, 13.9 million.
master_list() {
  local file=$data/master-13.9m.txt words
  if [ ! -s "$file" ]; then
    words=$(corpus_file words-20m)
    echo "generating $file ..." >&2
    LC_ALL=C sort -u -o "$file.part" "$words"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

# A word list in one spelling (a sed script run on its UTF-8 text), written in Latin-1; a list
# that is not UTF-8 is taken as Latin-1 already, and letters without a Latin-1 form (the upper
# case of some Latin-1 letters among them) are transliterated.
spelt_in_latin1() {
  local list=$1 spelling=$2 from=UTF-8
  iconv -f UTF-8 -t UTF-8 "$list" > /dev/null 2>&1 || from=ISO-8859-1
  iconv -f "$from" -t UTF-8 "$list" | LC_ALL=C.UTF-8 sed "$spelling" |
    LC_ALL=C.UTF-8 iconv -f UTF-8 -t ISO-8859-1//TRANSLIT
}

# The files of debian-lists, made on first use from the installed packages' lists: each list as
# shipped, Capitalised and in UPPER case, one file each, kept in order as shipped.
debian_lists() {
  local folder=$data/debian-lists list name
  if [ ! -f "$folder/done" ]; then
    echo "making $folder from Debian's word lists ..." >&2
    rm -rf "$folder"
    mkdir -p "$folder"
    for list in $(dpkg -L "${debian_list_packages[@]}" | grep '^/usr/share/dict/.' | sort -u); do
      [ -f "$list" ] && [ ! -L "$list" ] || continue
      name=$(basename "$list")
      spelt_in_latin1 "$list" '' > "$folder/$name.shipped.txt"
      spelt_in_latin1 "$list" 's/^./\u&/' > "$folder/$name.capitalised.txt"
      spelt_in_latin1 "$list" 's/.*/\U&/' > "$folder/$name.upper.txt"
    done
    touch "$folder/done"
  fi
  printf '%s\n' "$folder"/*.txt
}

# A corpus's input files, one a line: a generated corpus is one file; master-merge is the master
# list, then the new words; debian-lists is its folder's lists.
corpus_inputs() {
  case $1 in
    master-merge) master_list; corpus_file new-words-1m ;;
    debian-lists) debian_lists ;;
    *) corpus_file "$1" ;;
  esac
}

# The files one run of a corpus reads, in run_files. An in-place merge (master-merge) reads a
# fresh copy of the master made at its output's name TARGET, put on the disk first so that no
# run finds another's unwritten pages.
run_inputs() {
  local target=$1
  if [ "$corpus" = master-merge ]; then
    cp "${inputs[0]}" "$target"
    sync "$target"
    run_files=("$target" "${inputs[@]:1}")
  else
    run_files=("${inputs[@]}")
  fi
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

# Samples the temporary folder while the process PID runs and prints the peak in kilobytes: the
# files named there (sort's) and the unnamed or unlinked files that PID's child holds open there
# (wexlin's, which no listing shows).
peak_temporary() {
  local pid=$1 dir=$2 peak=0 bytes child fd target
  while kill -0 "$pid" 2> /dev/null; do
    bytes=$(du -sb "$dir" 2> /dev/null | cut -f1)
    for child in $(pgrep -P "$pid" || true); do
      for fd in /proc/"$child"/fd/*; do
        target=$(readlink "$fd" 2> /dev/null) || continue
        if [[ $target == "$dir"/*" (deleted)" ]]; then
          bytes=$((bytes + $(stat -L -c %s "$fd" 2> /dev/null || echo 0)))
        fi
      done
    done
    ((bytes > peak)) && peak=$bytes
    sleep 0.2
  done
  echo $((peak / 1024))
}

# Like measure, and samples the temporary folder meanwhile; prints "seconds kilobytes temp-kilobytes".
measure_with_disk() {
  local dir=$1 pid peak
  shift
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$@" > /dev/null 2> "$out/stderr.txt" &
  pid=$!
  peak=$(peak_temporary "$pid" "$dir")
  wait "$pid" || {
    echo "bench/run.sh: failed: $*" >&2
    cat "$out/stderr.txt" >&2
    exit 1
  }
  echo "$(cat "$out/time.txt") $peak"
}

# wexlin's and sort's flags for a mode.
mode_flags() {
  case $1 in
    cs) wexlin_flags=(-c); sort_flags=(-u) ;;
    ci) wexlin_flags=(); sort_flags=(-u -f) ;;
    *) echo "bench/run.sh: unknown mode '$1'" >&2; exit 2 ;;
  esac
}

# A budget such as 128M or 1G in bytes.
budget_bytes() {
  numfmt --from=iec "$1"
}

compare_with_sort() {
  printf '%-12s %-4s %6s %9s %9s %6s %8s %8s %9s %10s %8s %6s %6s %9s\n' corpus mode "MB" \
    "wexlin s" "sort s" ratio "floor s" "floor1 s" "(w-f)/s" "wexlin MB" "sort MB" "w/in" "s/in" \
    lines
  IFS=, read -r -a corpus_list <<< "$corpora"
  for corpus in "${corpus_list[@]}"; do
    local listed
    listed=$(corpus_inputs "$corpus")
    mapfile -t inputs <<< "$listed"
    bytes=$(stat -c %s "${inputs[@]}" | awk '{ s += $1 } END { print s }')
    for mode in "${mode_list[@]}"; do
      mode_flags "$mode"
      wexlin_times=() sort_times=() floor_times=() floor1_times=() wexlin_mem=0 sort_mem=0
      for ((run = 1; run <= runs; run++)); do
        run_inputs "$out/wexlin.txt"
        timing=$(measure "$tool" "${wexlin_flags[@]}" -o "$out/wexlin.txt" "${run_files[@]}")
        read -r seconds kb <<< "$timing"
        wexlin_times+=("$seconds")
        ((kb > wexlin_mem)) && wexlin_mem=$kb
        run_inputs "$out/sort.txt"
        timing=$(measure env LC_ALL=C sort "${sort_flags[@]}" -o "$out/sort.txt" \
          "${run_files[@]}")
        read -r seconds kb <<< "$timing"
        sort_times+=("$seconds")
        ((kb > sort_mem)) && sort_mem=$kb
        timing=$(measure "$floor" "${inputs[@]}" "$out/wexlin.txt" "$out/floor.txt")
        read -r seconds kb <<< "$timing"
        floor_times+=("$seconds")
        timing=$(measure "$floor" -j 1 "${inputs[@]}" "$out/wexlin.txt" "$out/floor.txt")
        read -r seconds kb <<< "$timing"
        floor1_times+=("$seconds")
      done
      rm -f "$out/floor.txt"
      wexlin_median=$(echo "${wexlin_times[*]}" | median)
      sort_median=$(echo "${sort_times[*]}" | median)
      floor_median=$(echo "${floor_times[*]}" | median)
      floor1_median=$(echo "${floor1_times[*]}" | median)
      check=$(same_lines "$mode")
      [ "$check" = same ] || status=1
      awk -v c="$corpus" -v m="$mode" -v b="$bytes" -v w="$wexlin_median" -v s="$sort_median" \
        -v f="$floor_median" -v f1="$floor1_median" -v wm="$wexlin_mem" -v sm="$sort_mem" \
        -v k="$check" 'BEGIN {
          printf "%-12s %-4s %6.0f %9.2f %9.2f %6.2f %8.2f %8.2f %9.2f %10.0f %8.0f %6.2f %6.2f %9s\n",
            c, m, b / 1e6, w, s, (s > 0 ? w / s : 0), f, f1, (s > 0 ? (w - f) / s : 0),
            wm / 1024, sm / 1024, wm * 1024 / b, sm * 1024 / b, k }'
    done
  done
  echo "ratio: wexlin time / sort time; floor: reading the input and writing wexlin's output in"
  echo "128-byte transfers, the input by as many readers as the run's, which no run can undercut;"
  echo "floor1: the same with one reader; (w-f)/s: wexlin's time beyond the floor as a"
  echo "share of sort's time; w/in, s/in: peak memory as a multiple of the input size; lines:"
  echo "whether both wrote the same set of lines; MB: all of a corpus's inputs (master-merge: the"
  echo "master and the new words, merged into a fresh copy of the master, sort's and wexlin's alike)"
}

# The corpus with a budget far below its size: wexlin in memory, wexlin with the budget, and sort
# with the same buffer size and temporary folder.
compare_beyond_budget() {
  local case_name=$1 corpus=${1%@*} budget=${1#*@} file bytes limit
  file=$(corpus_file "$corpus")
  bytes=$(stat -c %s "$file")
  limit=$(($(budget_bytes "$budget") + 64 * 1024 * 1024))
  for mode in "${mode_list[@]}"; do
    mode_flags "$mode"
    local memory_times=() spill_times=() sort_times=() floor_times=() spill_mem=0 wexlin_disk=0
    local sort_disk=0 seconds kb disk check
    for ((run = 1; run <= runs; run++)); do
      read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/memory.txt" "$file")"
      memory_times+=("$seconds")
      read -r seconds kb disk <<< "$(measure_with_disk "$temporary" "$tool" "${wexlin_flags[@]}" \
        -m "$budget" -T "$temporary" -o "$out/wexlin.txt" "$file")"
      spill_times+=("$seconds")
      ((kb > spill_mem)) && spill_mem=$kb
      ((disk > wexlin_disk)) && wexlin_disk=$disk
      read -r seconds kb disk <<< "$(measure_with_disk "$temporary" env LC_ALL=C sort \
        "${sort_flags[@]}" -S "$budget" -T "$temporary" -o "$out/sort.txt" "$file")"
      sort_times+=("$seconds")
      ((disk > sort_disk)) && sort_disk=$disk
      read -r seconds kb <<< "$(measure "$floor" "$file" "$out/wexlin.txt" "$out/floor.txt")"
      floor_times+=("$seconds")
    done
    rm -f "$out/floor.txt"
    check=$(same_lines "$mode")
    cmp -s "$out/memory.txt" "$out/wexlin.txt" || check="DIFFERENT-FROM-MEMORY"
    rm -f "$out/memory.txt"
    [ "$check" = same ] || status=1
    awk -v c="$case_name" -v m="$mode" -v b="$bytes" -v l="$limit" -v k="$check" \
      -v mt="$(echo "${memory_times[*]}" | median)" -v st="$(echo "${spill_times[*]}" | median)" \
      -v ot="$(echo "${sort_times[*]}" | median)" -v ft="$(echo "${floor_times[*]}" | median)" \
      -v sm="$spill_mem" -v wd="$wexlin_disk" -v od="$sort_disk" 'BEGIN {
        printf "%-16s %-4s %6.0f %8.2f %8.2f %8.2f %6.2f %6.2f %8.2f %8.2f %6.0f %4s %7.0f %7.0f %9s\n",
          c, m, b / 1e6, mt, st, ot, (ot > 0 ? st / ot : 0), (mt > 0 ? st / mt : 0), ft,
          (ot > 0 ? (st - ft) / ot : 0), sm / 1024, (sm * 1024 <= l ? "yes" : "NO"), wd / 1024,
          od / 1024, k }'
  done
}

# The corpus cut into files of 500 lines (10,000 of them for words-5m), kept beside it.
small_files_folder() {
  local corpus=$1 file folder
  file=$(corpus_file "$corpus")
  folder=$data/$corpus.files
  if [ ! -f "$folder/done" ]; then
    echo "cutting $file into files of 500 lines ..." >&2
    rm -rf "$folder"
    mkdir -p "$folder"
    split -l 500 -a 5 -d "$file" "$folder/part-"
    touch "$folder/done"
  fi
  echo "$folder"
}

# Many small files against the same lines in one file, for wexlin and for sort: the cost of a
# file beyond its lines.
compare_small_files() {
  local corpus=$1 file folder files count check
  file=$(corpus_file "$corpus")
  folder=$(small_files_folder "$corpus")
  files=("$folder"/part-*)
  count=${#files[@]}
  for mode in "${mode_list[@]}"; do
    mode_flags "$mode"
    local many_times=() one_times=() sort_many_times=() sort_one_times=() seconds kb
    for ((run = 1; run <= runs; run++)); do
      read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/wexlin.txt" \
        "${files[@]}")"
      many_times+=("$seconds")
      read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/one.txt" "$file")"
      one_times+=("$seconds")
      read -r seconds kb <<< "$(measure env LC_ALL=C sort "${sort_flags[@]}" -o "$out/sort.txt" \
        "${files[@]}")"
      sort_many_times+=("$seconds")
      read -r seconds kb <<< "$(measure env LC_ALL=C sort "${sort_flags[@]}" -o "$out/sort-one.txt" \
        "$file")"
      sort_one_times+=("$seconds")
    done
    check=$(same_lines "$mode")
    cmp -s "$out/one.txt" "$out/wexlin.txt" || check="DIFFERENT-FROM-ONE"
    rm -f "$out/one.txt" "$out/sort-one.txt"
    [ "$check" = same ] || status=1
    awk -v c="$corpus" -v m="$mode" -v n="$count" -v k="$check" \
      -v wm="$(echo "${many_times[*]}" | median)" -v wo="$(echo "${one_times[*]}" | median)" \
      -v sm="$(echo "${sort_many_times[*]}" | median)" \
      -v so="$(echo "${sort_one_times[*]}" | median)" 'BEGIN {
        printf "%-12s %-4s %6d %9.2f %9.2f %6.2f %9.2f %9.2f %6.2f %9s\n", c, m, n, wm, wo,
          (wo > 0 ? wm / wo : 0), sm, so, (so > 0 ? sm / so : 0), k }'
  done
}

# The corpus compressed as KIND (gz, xz, zst, or 7z: ten members of a tenth of its lines each,
# in one solid block; 7z-apart: the same members, each a block of its own), made on first use
# and kept beside it.
compressed_file() {
  local corpus=$1 kind=$2 file packed
  file=$(corpus_file "$corpus")
  packed=$data/$corpus.$kind
  if [ ! -f "$packed" ]; then
    echo "compressing $file as $kind ..." >&2
    case $kind in
      gz) gzip -6 -c "$file" > "$packed.part" ;;
      xz) xz -6 -T0 -c "$file" > "$packed.part" ;;
      zst) zstd -q -T0 -c "$file" > "$packed.part" ;;
      7z|7z-apart)
        local solid=()
        [ "$kind" = 7z-apart ] && solid=(-ms=off)
        rm -rf "$packed.members"
        mkdir -p "$packed.members"
        split -n l/10 -d "$file" "$packed.members/member-"
        (cd "$packed.members" && 7z a -bd -mmt=on "${solid[@]}" \
          ../"$(basename "$packed").part.7z" member-* > /dev/null)
        mv "$packed.part.7z" "$packed.part"
        rm -rf "$packed.members" ;;
    esac
    mv "$packed.part" "$packed"
  fi
  echo "$packed"
}

# The kind's own decompressor, writing the text (of every member, in order) to standard output.
unpack_command() {
  case $1 in
    gz) echo "gzip -dc" ;;
    xz) echo "xz -dc" ;;
    zst) echo "zstd -q -dc" ;;
    7z|7z-apart) echo "7z x -so" ;;
  esac
}

# A compressed corpus read by wexlin directly, against the decompressor alone, wexlin on the
# plain corpus, and the two pipelines: the goal is wexlin's direct run within the larger of the
# decompression and the plain run, plus 10 %.
compare_compressed() {
  local corpus=$1 file kind packed unpack check seconds kb
  file=$(corpus_file "$corpus")
  local kind_list
  IFS=, read -r -a kind_list <<< "$kinds"
  for kind in "${kind_list[@]}"; do
    packed=$(compressed_file "$corpus" "$kind")
    unpack=$(unpack_command "$kind")
    for mode in "${mode_list[@]}"; do
      mode_flags "$mode"
      local unpack_times=() plain_times=() direct_times=() pipe_times=() sort_times=() direct_mem=0
      for ((run = 1; run <= runs; run++)); do
        read -r seconds kb <<< "$(measure bash -c "$unpack '$packed' > /dev/null")"
        unpack_times+=("$seconds")
        read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/plain.txt" "$file")"
        plain_times+=("$seconds")
        read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/wexlin.txt" \
          "$packed")"
        direct_times+=("$seconds")
        ((kb > direct_mem)) && direct_mem=$kb
        read -r seconds kb <<< "$(measure bash -c "$unpack '$packed' | '$tool' ${wexlin_flags[*]} \
          -o '$out/pipe.txt' -")"
        pipe_times+=("$seconds")
        read -r seconds kb <<< "$(measure bash -c "$unpack '$packed' | LC_ALL=C sort \
          ${sort_flags[*]} -o '$out/sort.txt'")"
        sort_times+=("$seconds")
      done
      check=$(same_lines "$mode")
      cmp -s "$out/plain.txt" "$out/wexlin.txt" || check="DIFFERENT-FROM-PLAIN"
      cmp -s "$out/pipe.txt" "$out/wexlin.txt" || check="DIFFERENT-FROM-PIPE"
      rm -f "$out/plain.txt" "$out/pipe.txt"
      [ "$check" = same ] || status=1
      awk -v c="$corpus.$kind" -v m="$mode" -v b="$(stat -c %s "$packed")" -v k="$check" \
        -v u="$(echo "${unpack_times[*]}" | median)" -v p="$(echo "${plain_times[*]}" | median)" \
        -v w="$(echo "${direct_times[*]}" | median)" -v i="$(echo "${pipe_times[*]}" | median)" \
        -v s="$(echo "${sort_times[*]}" | median)" -v wm="$direct_mem" 'BEGIN {
          g = (u > p ? u : p) * 1.1
          printf "%-18s %-4s %6.0f %8.2f %8.2f %8.2f %8.2f %8.2f %6.2f %4s %8.0f %9s\n", c, m,
            b / 1e6, u, p, w, i, s, (s > 0 ? w / s : 0), (w <= g ? "yes" : "NO"), wm / 1024, k }'
    done
  done
}

# The corpus minus an exclude list: wexlin -x against the shell way, LC_ALL=C sort -u of the
# input and of the list, both at once and read from pipes, then comm -23 of the two (ignoring
# case: both folded to lower case by tr first, which sort -u takes much faster than sort -uf its
# own folding). The floor reads both
# files and writes wexlin's output. Goal: wexlin's time beyond the floor at most a quarter of
# the shell way's, and peak memory at most 1.6 times the input and the list together. wexlin's
# "M line(s) excluded" must be the number of the input's lines the list holds (comm -12).
compare_exclude() {
  local case_name=$1 corpus list file exclude bytes exclude_bytes
  case $case_name in
    words-50m-x20m) corpus=words-50m list=exclude-20m-of-words-50m ;;
    *) echo "bench/run.sh: unknown exclude case '$case_name'" >&2; exit 2 ;;
  esac
  file=$(corpus_file "$corpus")
  exclude=$(corpus_file "$list")
  bytes=$(stat -c %s "$file")
  exclude_bytes=$(stat -c %s "$exclude")
  for mode in "${mode_list[@]}"; do
    mode_flags "$mode"
    # The set of a file's lines, folded when case is ignored. GNU sort reads a pipe in small
    # buffers and merges temporary files, which on this corpus takes about two thirds of the
    # time it takes on the file named (when it sizes one buffer to the whole file); the two sets
    # are made at once, on the two cores.
    local folding=cat
    [ "$mode" = ci ] && folding="tr 'A-Z' 'a-z'"
    local sort_set="LC_ALL=C sort -u -T '$temporary' -o"
    local shell_way="$folding < '$file' | $sort_set '$out/input.set' & input=\$!
      $folding < '$exclude' | $sort_set '$out/exclude.set' & exclude=\$!
      wait \$input && wait \$exclude &&
      LC_ALL=C comm -23 '$out/input.set' '$out/exclude.set' > '$out/sort.txt'"
    local wexlin_times=() shell_times=() floor_times=() wexlin_mem=0 shell_mem=0 seconds kb
    for ((run = 1; run <= runs; run++)); do
      read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -x "$exclude" \
        -o "$out/wexlin.txt" "$file")"
      wexlin_times+=("$seconds")
      ((kb > wexlin_mem)) && wexlin_mem=$kb
      read -r seconds kb <<< "$(measure bash -c "$shell_way")"
      shell_times+=("$seconds")
      ((kb > shell_mem)) && shell_mem=$kb
      read -r seconds kb <<< "$(measure "$floor" "$file" "$exclude" "$out/wexlin.txt" \
        "$out/floor.txt")"
      floor_times+=("$seconds")
    done
    rm -f "$out/floor.txt"
    "$tool" "${wexlin_flags[@]}" -x "$exclude" -o "$out/wexlin.txt" "$file" 2> "$out/stderr.txt"
    local excluded expected check
    excluded=$(sed -n 's/^\([0-9]*\) line(s) excluded$/\1/p' "$out/stderr.txt")
    expected=$(LC_ALL=C comm -12 "$out/input.set" "$out/exclude.set" | wc -l)
    check=$(same_lines "$mode")
    [ "$excluded" = "$expected" ] || check="WRONG-COUNT"
    rm -f "$out/input.set" "$out/exclude.set"
    [ "$check" = same ] || status=1
    awk -v c="$case_name" -v m="$mode" -v b="$bytes" -v x="$exclude_bytes" -v k="$check" \
      -v wt="$(echo "${wexlin_times[*]}" | median)" -v st="$(echo "${shell_times[*]}" | median)" \
      -v ft="$(echo "${floor_times[*]}" | median)" -v wm="$wexlin_mem" -v sm="$shell_mem" \
      -v e="$excluded" 'BEGIN {
        share = st > 0 ? (wt - ft) / st : 0
        mem = wm * 1024 / (b + x)
        if (share > 0.25 || mem > 1.6) goal = "NO"; else goal = "yes"
        printf "%-16s %-4s %6.0f %6.0f %8.2f %8.2f %8.2f %6.2f %8.0f %6.2f %8.0f %4s %10s %9s\n",
          c, m, b / 1e6, x / 1e6, wt, st, ft, share, wm / 1024, mem, sm / 1024, goal, e, k }'
  done
}

# A group rule's flags for wexlin, and the shell way to the same lines: sort, then uniq (ignoring
# case: sort -f and uniq -i), then for the order by count sort -rn; for the input order awk
# keeping the first of each line (ignoring case: of each line in lower case).
rule_flags() {
  local rule=$1 mode=$2 fold='' same='' key='$0'
  [ "$mode" = ci ] && fold=-f same=-i key='tolower($0)'
  local sorted="LC_ALL=C sort $fold -S 50% -T '$temporary'"
  if [ "$rule" = keep-order ]; then
    rule_flag=--keep-order shell_rule="LC_ALL=C awk '!seen[$key]++' '$file'"
    return
  fi
  case $rule in
    count) rule_flag=--count shell_rule="uniq -c $same" ;;
    by-count) rule_flag=--by-count shell_rule="uniq -c $same | LC_ALL=C sort -rn -S 50%" ;;
    repeated) rule_flag=-d shell_rule="uniq -d $same" ;;
    once) rule_flag=-u shell_rule="uniq -u $same" ;;
    *) echo "bench/run.sh: unknown rule '$rule'" >&2; exit 2 ;;
  esac
  shell_rule="$sorted '$file' | $shell_rule"
}

# Each group rule on a corpus: wexlin's time with it against its plain run and against the shell
# way, and with a budget (corpus@budget) against its own time in memory, with the peak memory.
# Each rule's output has a floor of its own (a counted line is 8 bytes longer, so it takes more
# 128-byte writes): the floor tool reads the corpus and writes that output, as for the plain
# run, and each run's time beyond its floor is shown beside the other's.
# Goals: at most 1.15 x the plain run and 0.3 x the shell way (--keep-order: 1.1 x, 0.2 x and a
# peak of at most 1.8 x the input); with the budget at most 1.5 x the time in memory and the peak
# within the budget + 64 MiB. lines: wexlin wrote the shell way's set of lines (counts and all;
# --keep-order: its bytes, in its order), and with the budget the bytes it wrote in memory.
compare_rules() {
  local case_name=$1 corpus=${1%@*} budget='' file bytes limit=0
  [[ $case_name == *@* ]] && budget=${case_name#*@}
  file=$(corpus_file "$corpus")
  bytes=$(stat -c %s "$file")
  [ -n "$budget" ] && limit=$(($(budget_bytes "$budget") + 64 * 1024 * 1024))
  for mode in "${mode_list[@]}"; do
    mode_flags "$mode"
    local plain_times=() plain_floor_times=() seconds kb
    for ((run = 1; run <= runs; run++)); do
      read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" -o "$out/plain.txt" "$file")"
      plain_times+=("$seconds")
      read -r seconds kb <<< "$(measure "$floor" "$file" "$out/plain.txt" "$out/floor.txt")"
      plain_floor_times+=("$seconds")
    done
    rm -f "$out/plain.txt" "$out/floor.txt"
    local plain plain_floor
    plain=$(echo "${plain_times[*]}" | median)
    plain_floor=$(echo "${plain_floor_times[*]}" | median)
    for rule in ${rules//,/ }; do
      rule_flags "$rule" "$mode"
      local wexlin_times=() shell_times=() budget_times=() floor_times=() wexlin_mem=0 budget_mem=0
      local check
      for ((run = 1; run <= runs; run++)); do
        read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" "$rule_flag" \
          -o "$out/wexlin.txt" "$file")"
        wexlin_times+=("$seconds")
        ((kb > wexlin_mem)) && wexlin_mem=$kb
        read -r seconds kb <<< "$(measure "$floor" "$file" "$out/wexlin.txt" "$out/floor.txt")"
        floor_times+=("$seconds")
        read -r seconds kb <<< "$(measure bash -c "$shell_rule > '$out/sort.txt'")"
        shell_times+=("$seconds")
        if [ -n "$budget" ]; then
          read -r seconds kb <<< "$(measure "$tool" "${wexlin_flags[@]}" "$rule_flag" \
            -m "$budget" -T "$temporary" -o "$out/budget.txt" "$file")"
          budget_times+=("$seconds")
          ((kb > budget_mem)) && budget_mem=$kb
        fi
      done
      if [ "$rule" = keep-order ]; then
        check=DIFFERENT
        tr -d '\r' < "$out/wexlin.txt" | cmp -s - "$out/sort.txt" && check=same
      else
        check=$(same_lines "$mode")
      fi
      if [ -n "$budget" ]; then
        cmp -s "$out/budget.txt" "$out/wexlin.txt" || check="DIFFERENT-FROM-MEMORY"
        rm -f "$out/budget.txt"
      fi
      [ "$check" = same ] || status=1
      rm -f "$out/floor.txt"
      awk -v c="$case_name" -v m="$mode" -v r="$rule" -v k="$check" -v p="$plain" -v l="$limit" \
        -v f="$(echo "${floor_times[*]}" | median)" -v pf="$plain_floor" \
        -v wt="$(echo "${wexlin_times[*]}" | median)" -v st="$(echo "${shell_times[*]}" | median)" \
        -v bt="$(echo "${budget_times[*]:-0}" | median)" -v wm="$wexlin_mem" -v bm="$budget_mem" \
        -v b="$bytes" 'BEGIN {
          xp = p > 0 ? wt / p : 0; xs = st > 0 ? wt / st : 0; xm = wt > 0 ? bt / wt : 0
          goal = (xp <= 1.15 && xs <= 0.3) ? "yes" : "NO"
          if (r == "keep-order") goal = (xp <= 1.1 && xs <= 0.2 && wm * 1024 <= 1.8 * b) ? "yes" : "NO"
          if (l > 0 && (xm > 1.5 || bm * 1024 > l)) goal = "NO"
          printf "%-16s %-4s %-8s %8.2f %8.2f %6.2f %8.2f %6.2f %6.2f %8.2f %6.2f %8.0f %6.2f", c, m,
            r, wt, p, xp, f, wt - f, p - pf, st, xs, wm / 1024, wm * 1024 / b
          if (l > 0) printf " %8.2f %6.2f %8.0f", bt, xm, bm / 1024
          else printf " %8s %6s %8s", "-", "-", "-"
          printf " %4s %9s\n", goal, k }'
    done
  done
}

# Billions of short lines beyond a 4 GiB budget, wexlin alone: its count of removed lines and its
# number of output lines must be what the corpus was made to give.
count_billions() {
  local lines=$1 file distinct expected removed written seconds kb disk check
  file=$(corpus_file "repeats-$lines")
  for mode in "${mode_list[@]}"; do
    mode_flags "$mode"
    distinct=10000000
    [ "$mode" = cs ] || distinct=5000000
    expected=$((lines - distinct))
    read -r seconds kb disk <<< "$(measure_with_disk "$temporary" "$tool" "${wexlin_flags[@]}" \
      -m 4G -T "$temporary" -o "$out/wexlin.txt" "$file")"
    removed=$(sed -n 's/^\([0-9]*\) Duplicate(s) removed$/\1/p' "$out/stderr.txt")
    written=$(wc -l < "$out/wexlin.txt")
    check=right
    if [ "$removed" != "$expected" ] || [ "$written" != "$distinct" ]; then
      check=WRONG
      status=1
    fi
    printf '%-16s %-4s %12s %14s %14s %10s %8.2f %8.0f %7.0f %6s\n' "repeats-$lines" "$mode" \
      "$lines" "$expected" "${removed:-none}" "$written" "$seconds" $((kb / 1024)) \
      $((disk / 1024)) "$check"
  done
  rm -f "$out/wexlin.txt"
}

echo "tool: $tool ($("$tool" --version)); $runs run(s) each; $(nproc) cores"
status=0
IFS=, read -r -a mode_list <<< "$modes"
if [ -n "$spill_cases$exclude_cases$billions$rule_cases" ]; then
  mkdir -p "$temporary"
  temporary=$(realpath "$temporary")
fi
if [ -n "$corpora" ]; then
  compare_with_sort
fi
if [ -n "$spill_cases" ]; then
  printf '%-16s %-4s %6s %8s %8s %8s %6s %6s %8s %8s %6s %4s %7s %7s %9s\n' case mode MB \
    "memory s" "budget s" "sort s" ratio "/mem" "floor s" "(b-f)/s" "peak MB" "<=b" "w tmp" \
    "s tmp" lines
  IFS=, read -r -a case_list <<< "$spill_cases"
  for case_name in "${case_list[@]}"; do
    compare_beyond_budget "$case_name"
  done
  echo "memory s: wexlin without a budget; budget s: with it; sort s: sort -S with the same size and"
  echo "folder; ratio: budget s / sort s; /mem: budget s / memory s; (b-f)/s: the budget run's time"
  echo "beyond the floor as a share of sort's time; <=b: peak memory within the"
  echo "budget + 64 MiB; w tmp, s tmp: peak temporary disk (MB) of wexlin and sort; lines: the"
  echo "budget run wrote the in-memory run's bytes and the same set of lines as sort"
fi
if [ -n "$small_files" ]; then
  printf '%-12s %-4s %6s %9s %9s %6s %9s %9s %6s %9s\n' corpus mode files "files s" "one s" \
    ratio "sort fs" "sort 1s" ratio lines
  compare_small_files "$small_files"
  echo "files s: wexlin on the files of 500 lines; one s: on the same lines in one file; sort fs,"
  echo "sort 1s: the same for sort; ratio: files / one file; lines: wexlin wrote the same bytes"
  echo "from the files as from the one file, and the same set of lines as sort"
fi
if [ -n "$exclude_cases" ]; then
  printf '%-16s %-4s %6s %6s %8s %8s %8s %6s %8s %6s %8s %4s %10s %9s\n' case mode "in MB" \
    "x MB" "wexlin s" "shell s" "floor s" share "peak MB" "x in" "shell MB" goal excluded lines
  IFS=, read -r -a case_list <<< "$exclude_cases"
  for case_name in "${case_list[@]}"; do
    compare_exclude "$case_name"
  done
  echo "shell s: sort -u of the input and of the exclude list, then comm -23 (ignoring case: both"
  echo "folded by tr first); floor s: reading both files and writing wexlin's output in 128-byte"
  echo "transfers; share: (wexlin s - floor s) / shell s; x in: wexlin's peak memory as a multiple"
  echo "of input and list together; goal: share <= 0.25 and x in <= 1.6; excluded: wexlin's"
  echo "\"line(s) excluded\"; lines: the same set of lines as the shell way, and that count right"
fi
if [ -n "$rule_cases" ]; then
  printf '%-16s %-4s %-8s %8s %8s %6s %8s %6s %6s %8s %6s %8s %6s %8s %6s %8s %4s %9s\n' case \
    mode rule "wexlin s" "plain s" "x pl" "floor s" "w-f s" "p-f s" "shell s" "x sh" "peak MB" \
    "x in" "budget s" "/mem" "peak MB" goal lines
  IFS=, read -r -a case_list <<< "$rule_cases"
  for case_name in "${case_list[@]}"; do
    compare_rules "$case_name"
  done
  echo "wexlin s: wexlin with the rule (--count, --by-count, -d, -u, --keep-order); plain s: without"
  echo "it; x pl: their ratio; floor s: the floor tool reading the corpus and writing the rule's"
  echo "output in 128-byte transfers; w-f s: wexlin s - floor s; p-f s: the same for the plain run;"
  echo "shell s: LC_ALL=C sort | uniq -c (| sort -rn), uniq -d, uniq -u"
  echo "(ignoring case sort -f, uniq -i), awk '!seen[\$0]++' (ignoring case tolower(\$0)); x sh:"
  echo "wexlin s / shell s; x in: peak memory / input; budget s, /mem, peak MB: with the budget of"
  echo "the case, its ratio to wexlin s and its peak; goal: x pl <= 1.15, x sh <= 0.3 (keep-order:"
  echo "1.1, 0.2 and x in <= 1.8), /mem <= 1.5, peak within the budget + 64 MiB; lines: the shell"
  echo "way's set of lines (keep-order: its bytes), and the budget run wrote the bytes in memory"
fi
if [ -n "$compressed" ]; then
  printf '%-18s %-4s %6s %8s %8s %8s %8s %8s %6s %4s %8s %9s\n' file mode MB "unpack s" \
    "plain s" "wexlin s" "pipe s" "sort s" ratio goal "peak MB" lines
  compare_compressed "$compressed"
  echo "unpack s: the kind's decompressor alone, to /dev/null; plain s: wexlin on the plain corpus;"
  echo "wexlin s: wexlin on the compressed file; pipe s: the decompressor into \"wexlin-cli -\";"
  echo "sort s: the decompressor into \"LC_ALL=C sort -u\" (-uf ignoring case); ratio: wexlin s /"
  echo "sort s; goal: wexlin s <= 1.1 * max(unpack s, plain s); peak MB: wexlin's direct run;"
  echo "lines: the same bytes as the plain run and the pipe, and the same set of lines as sort"
fi
if [ -n "$billions" ]; then
  printf '%-16s %-4s %12s %14s %14s %10s %8s %8s %7s %6s\n' corpus mode lines "expected" \
    "removed" "written" "seconds" "peak MB" "tmp MB" count
  count_billions "$billions"
fi
exit $status
