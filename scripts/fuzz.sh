#!/bin/sh
# Builds the fuzz targets of tests/fuzz with clang into ./build-fuzz and runs
# each for a bounded time, several at once. Every input a target crashes,
# hangs, leaks or runs out of memory on is copied to
# tests/fuzz/regressions/<target>/, where the normal test suite replays it
# (fuzzreplay_<target>); the script then ends with status 1.
#
#   sh scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [--no-install] [--seeds] [TARGET ...]
#
#   -t SECONDS    time per target (default 60)
#   -j PARALLEL   targets run at once (default: the number of cores)
#   --no-install  do not install clang (as root, Debian) first
#   --seeds       write the seed corpora again from the fixture builders
#                 (needs the normal build in ./build) and stop
# The corpus a run grows is kept in build-fuzz/fuzz-work/<target>/corpus and
# used again by the next run; the committed seeds are never changed.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=60
PARALLEL=$(nproc)
INSTALL=1
TARGETS=""
while [ $# -gt 0 ]; do
  case "$1" in
    -t) SECONDS_EACH="$2"; shift 2 ;;
    -j) PARALLEL="$2"; shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    --seeds)
      cmake --build build --target kal-fuzz-seeds -j"$(nproc)"
      QT_QPA_PLATFORM=offscreen build/bin/kal-fuzz-seeds tests/fuzz/corpus
      exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) TARGETS="$TARGETS $1"; shift ;;
  esac
done

if [ "$INSTALL" = 1 ] && [ "$(id -u)" = 0 ]; then
  sh scripts/install-deps.sh
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang libclang-rt-dev llvm
fi

LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAL_FUZZ=ON $LAUNCHER >/dev/null
cmake --build build-fuzz --target fuzzers -j"$(nproc)"

if [ -z "$TARGETS" ]; then
  TARGETS=$(ls tests/fuzz/corpus)
fi

# Generous per-input limits: a loaded machine must not turn a slow input
# into a reported hang. An input that takes longer is a hang all the same.
TIMEOUT=${KAL_FUZZ_TIMEOUT:-30}
WORK="$ROOT/build-fuzz/fuzz-work"
mkdir -p "$WORK"

run_one() {
  t="$1"
  dir="$WORK/$t"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -f "$dir/artifacts/"*
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0" \
  LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$ROOT/build-fuzz/bin/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" "$ROOT/tests/fuzz/corpus/$t" >"$dir/log" 2>&1 && rc=0 || rc=$?
  found=0
  for a in "$dir/artifacts/"*; do
    [ -f "$a" ] || continue
    # An input slower than libFuzzer's report mark (10 s) is noted, not
    # kept: only an input past the time-out counts as a hang.
    case "$(basename "$a")" in slow-unit-*) continue ;; esac
    mkdir -p "$ROOT/tests/fuzz/regressions/$t"
    cp "$a" "$ROOT/tests/fuzz/regressions/$t/" || echo "could not keep $a" >&2
    echo "    $t: $(basename "$a") (base64, first 64 KiB): $(head -c 65536 "$a" | base64 -w0)" >&2
    found=1
  done
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/log")
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$dir/log")
  cov=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/cov \1, features \2, corpus \3/p')
  if [ "$found" = 1 ] || [ "$rc" != 0 ]; then
    echo "FAIL $t: exit status $rc, kept: $(ls "$dir/artifacts" | grep -v '^slow-unit-' | tr '\n' ' ')(log: $dir/log)"
    # The end of the log, for a run whose folder is gone afterwards (CI).
    grep -E 'ERROR|SUMMARY|runtime error|Assertion|#[0-9]+ 0x' "$dir/log" | head -30 | sed "s/^/    $t: /" >&2
  else
    echo "ok   $t: ${execs:-?} runs, ${rate:-?}/s, $cov, peak ${rss:-?} MB, slowest input ${slowest:-?} s"
  fi
}

RESULTS="$WORK/results.txt"
: >"$RESULTS"
running=0
for t in $TARGETS; do
  if [ ! -x "build-fuzz/bin/fuzz_$t" ]; then
    echo "FAIL $t: no such fuzz target" >>"$RESULTS"
    continue
  fi
  run_one "$t" >>"$RESULTS" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait
    running=0
  fi
done
wait
sort "$RESULTS"
# A run that ended without a line of its own failed as well.
if [ "$(wc -l <"$RESULTS")" -ne "$(echo $TARGETS | wc -w)" ]; then
  echo "FAIL: $(echo $TARGETS | wc -w) targets, $(wc -l <"$RESULTS") results" >&2
  exit 1
fi
if grep -q '^FAIL' "$RESULTS"; then
  echo "New failing inputs are in tests/fuzz/regressions/ (replayed by ctest -R fuzzreplay)." >&2
  exit 1
fi
