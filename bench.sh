#!/usr/bin/env bash
# Builds the benchmarks optimised, runs them and ends with one table of
# every figure beside its anchor (bench/README.md describes the figure
# lines the table is made of).
#   ./bench.sh [--only NAME[,NAME...]] [ARGUMENT...]
# --only runs only the benchmarks named (bench_NAME: calls, day, doors, emulator,
# output, telnet, transfer, msgbase, mail_check, keyword_search,
# file_listing, archives); every other argument goes to each benchmark
# (Google Benchmark's --benchmark_... options to the C++ ones, --calls,
# --idle, --load and --runs to bench_calls and bench_doors, --day-callers,
# --day-seconds and --day-seed to bench_day; each ignores
# what is not its own).  Each benchmark's output is kept in
# build/bench/report/, the table in build/bench/report/table.txt.
set -euo pipefail
cd "$(dirname "$0")"

only=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only="${2:?--only needs the names of benchmarks}"; shift 2 ;;
    --only=*) only="${1#--only=}"; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/install-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKORVIX_TESTS=OFF -DKORVIX_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"

report=build/bench/report
rm -rf "$report"
mkdir -p "$report"
wanted() {
  [ -z "$only" ] && return 0
  case ",$only," in *",$1,"*) return 0 ;; esac
  return 1
}

# The figures of the report in its order, then any other benchmark there.
order=(emulator output telnet calls day mail_check msgbase keyword_search file_listing archives transfer doors)
benches=()
for n in "${order[@]}"; do benches+=("build/bench/bench/bench_$n"); done
for b in build/bench/bench/bench_*; do
  case " ${order[*]} " in *" ${b##*/bench_} "*) ;; *) benches+=("$b") ;; esac
done

failed=0
ran=0
for b in "${benches[@]}"; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  wanted "${name#bench_}" || continue
  ran=$((ran + 1))
  echo "== $name"
  code=0
  "$b" ${args[@]+"${args[@]}"} 2>&1 | tee "$report/$name.txt" || code=$?
  if [ "$code" -ne 0 ]; then
    # The table shows it, so that a figure missing for it is not missed.
    echo "FIGURE|$name|-|the benchmark failed (exit code $code)|-|" >>"$report/$name.txt"
    failed=1
  fi
done
if [ "$ran" -eq 0 ]; then
  echo "bench.sh: no benchmark named ${only}" >&2
  exit 2
fi

echo
echo "== Every figure beside its anchor, measured in the same run"
outputs=()
for b in "${benches[@]}"; do
  [ -f "$report/$(basename "$b").txt" ] && outputs+=("$report/$(basename "$b").txt")
done
python3 bench/bench_figure.py "${outputs[@]}" | tee "$report/table.txt"
exit "$failed"
