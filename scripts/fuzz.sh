# The fuzz targets' runner, sourced by scripts/check and scripts/soak.
#
#   fuzz_run TARGET SECONDS PROCESSES SCRATCH
#
# Runs PROCESSES libFuzzer processes of build/fuzz/fuzz/TARGET_fuzzer for
# SECONDS each, from the seeds in fuzz/corpus/TARGET, sharing one working
# corpus under SCRATCH/TARGET. Sets fuzz_executions (the units run, all
# processes together) and fuzz_findings (the crashes, leaks, time-outs and
# failed processes), prints the error lines of each finding, and returns 1
# when anything was found.
fuzz_run() {
  local target=$1 seconds=$2 processes=$3 scratch=$4
  local root work i n found
  root=$(pwd)
  work=$scratch/$target
  mkdir -p "$work/corpus"
  for i in $(seq 1 "$processes"); do
    mkdir -p "$work/$i"
    (cd "$work/$i" && "$root/build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
      -max_len=65536 -print_final_stats=1 "$work/corpus" "$root/fuzz/corpus/$target" \
      >"$work/$i.log" 2>&1 || echo "exit $?" >>"$work/$i.log") &
  done
  wait
  fuzz_executions=0
  fuzz_findings=0
  for i in $(seq 1 "$processes"); do
    n=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' "$work/$i.log" | tail -n 1)
    fuzz_executions=$((fuzz_executions + ${n:-0}))
    found=$(find "$work/$i" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) | wc -l)
    if [ "$found" -gt 0 ] || grep -q '^exit ' "$work/$i.log"; then
      fuzz_findings=$((fuzz_findings + (found > 0 ? found : 1)))
      grep -m 3 -E 'ERROR|SUMMARY|^exit ' "$work/$i.log" | sed "s/^/  $target $i: /" || true
    fi
  done
  [ "$fuzz_findings" -eq 0 ]
}
