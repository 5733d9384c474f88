#!/bin/sh
# Runs each fuzz target for a while on its seed corpus.
#   run-fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
# The build must be configured with -DTALVENA_FUZZ=ON and clang. New inputs go to
# BUILD_DIR/fuzz/work/TARGET; a crash leaves its input there and ends with a non-zero exit.
set -eu
build=$1
seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))
targets=${*:-"fuzz_definitions fuzz_parfile fuzz_recording fuzz_spool fuzz_settable"}
status=0
for target in $targets; do
  work="$build/fuzz/work/$target"
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "$work" "$build/fuzz/corpus/$target") || status=1
done
exit $status
