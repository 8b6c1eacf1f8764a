#!/usr/bin/env bash
# run_shards.sh <shards> <test program> [arguments...]
# Runs a GoogleTest program as <shards> processes at once, each running one shard of its
# tests, for programs whose tests mostly wait on the unit programs they start. Prints
# each shard's output in turn; fails when any shard fails.
set -u
shards=$1
shift
logs=$(mktemp -d)
pids=()
stop() {
  kill "${pids[@]}" 2>/dev/null
  wait
  rm -rf "$logs"
  exit 1
}
trap stop INT TERM
for ((i = 0; i < shards; ++i)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$logs/$i" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; ++i)); do
  wait "${pids[$i]}" || status=1
done
for ((i = 0; i < shards; ++i)); do
  echo "=== shard $((i + 1)) of $shards"
  cat "$logs/$i"
done
rm -rf "$logs"
exit $status
