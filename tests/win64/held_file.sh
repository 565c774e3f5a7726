#!/usr/bin/env bash
# A result workbook held open without sharing during a run, as a spreadsheet
# program holds the workbooks it has open: offerscan.exe under Wine, against
# the Linux offerscan-sim, must say once on standard error which file to
# close, try the save again every 2 s, lose no row, and finish once the file
# is let go, with the same rows as the Linux offerscan writes.
# usage: held_file.sh OFFERSCAN_EXE HOLD_FILE_EXE LINUX_BUILD_DIR SOURCE_DIR
set -euo pipefail
exe=$1 holder=$2 linux_build=$3 source_dir=$4
wine_run=$source_dir/scripts/win64/wine-run
python=/usr/bin/python3
after_ms=2500
hold_ms=5000

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

"$linux_build/offerscan-sim" --port 0 --scenario "$source_dir/examples/scenario.json" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.1
done
url=$(grep -o 'http://[0-9.]*:[0-9]*' "$work/sim.log" | head -1)
[ -n "$url" ] || { echo "no address in the simulator's log:" >&2; cat "$work/sim.log" >&2; exit 1; }

answers() { printf '%s\n' "$1" "demo-session" "流量" "5G" "月享"; }
windows_folder="$work/windows/打开的 结果"
linux_folder="$work/linux/打开的 结果"
mkdir -p "$windows_folder" "$linux_folder"
cp "$source_dir/examples/phones.xlsx" "$windows_folder/phones.xlsx"
cp "$source_dir/examples/phones.xlsx" "$linux_folder/phones.xlsx"
windows_dir_arg="Z:$(printf '%s' "$windows_folder" | tr / '\\')"

answers "$linux_folder/phones.xlsx" |
  OFFERSCAN_SERVICE_URL=$url OFFERSCAN_LANG=en "$linux_build/offerscan" >"$work/linux.out" 2>&1 &
linux_pid=$!
"$wine_run" "$holder" "$windows_dir_arg" "$after_ms" "$hold_ms" >"$work/holder.out" 2>&1 &
holder_pid=$!
status=0
answers "$windows_dir_arg\\phones.xlsx" |
  OFFERSCAN_SERVICE_URL=$url OFFERSCAN_LANG=en "$wine_run" "$exe" >"$work/windows.out" \
    2>"$work/windows.err" || status=$?
wait "$holder_pid" || { echo "the holder failed:" >&2; cat "$work/holder.out" >&2; exit 1; }
wait "$linux_pid" || { echo "the Linux run failed:" >&2; cat "$work/linux.out" >&2; exit 1; }

fail() { echo "$1" >&2; echo "--- stdout" >&2; cat "$work/windows.out" >&2; echo "--- stderr" >&2;
         cat "$work/windows.err" >&2; echo "--- holder" >&2; cat "$work/holder.out" >&2; exit 1; }
[ "$status" = 0 ] || fail "offerscan.exe exited with $status"
grep -q '^held ' "$work/holder.out" && grep -q '^released' "$work/holder.out" ||
  fail "the holder never held the result"
held_name=$(sed -n 's/^held //p' "$work/holder.out" | tr -d '\r')
notices=$(grep -c "another program has it open" "$work/windows.err" || true)
[ "$notices" -ge 1 ] || fail "no line asked to close the held file"
grep "another program has it open" "$work/windows.err" | grep -qF "$held_name" ||
  fail "the line does not name the held file"
# One line per save that meets the held file, not one per try: a 5 s hold
# spans two or three tries of one save.
[ "$notices" -le 2 ] || fail "$notices lines for one hold"

# The wait is a pause of the run: the summary counts it apart from the time
# per number.
paused=$(grep -o 'paused [0-9]*:[0-9]*:[0-9]*' "$work/windows.err" | tail -1 |
  awk -F'[ :]' '{print $2 * 3600 + $3 * 60 + $4}')
[ "${paused:-0}" -ge 2 ] || fail "the summary counts no pause for the held file: ${paused:-none}"

results() { find "$1" -name 'phones2*.xlsx' ! -name '*未写入*'; }
rows() {
  "$python" - "$1" <<'PY'
import json, sys, openpyxl
for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):
    print(json.dumps(row, ensure_ascii=False, default=str))
PY
}
[ "$(results "$windows_folder" | wc -l)" = 1 ] || fail "no single result"
rows "$(results "$linux_folder")" >"$work/linux.rows"
rows "$(results "$windows_folder")" >"$work/windows.rows"
[ "$(wc -l <"$work/linux.rows")" -gt 1 ] || fail "the Linux run wrote no rows"
diff "$work/linux.rows" "$work/windows.rows" || fail "rows differ (linux <, windows >)"
leftovers=$(find "$windows_folder" -name '*.tmp-*' | wc -l)
[ "$leftovers" = 0 ] || fail "temporary files left: $leftovers"
echo "held $held_name for $hold_ms ms: $notices notice(s), $(($(wc -l <"$work/windows.rows") - 1)) rows, as on Linux"
