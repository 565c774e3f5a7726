#!/usr/bin/env bash
# offerscan.exe under Wine and the Linux offerscan, each given the sample phone
# list in a folder with Chinese names and the same five answers, against one
# Linux offerscan-sim on loopback: the Windows build must print the same
# dialogue and lines (start and finish times aside) and write exactly the same
# rows (the session value is the scenario's, so no number meets the
# expired-session pause). The Windows path is typed as staff paste it: backslashes, a drive
# letter, and the quotes of "copy as path".
# usage: same_rows.sh OFFERSCAN_EXE LINUX_BUILD_DIR SOURCE_DIR
set -euo pipefail
exe=$1 linux_build=$2 source_dir=$3
wine_run=$source_dir/scripts/win64/wine-run
python=/usr/bin/python3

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

run() {  # system folder answer-path program...
  local system=$1 folder=$2 path=$3
  shift 3
  mkdir -p "$folder"
  cp "$source_dir/examples/phones.xlsx" "$folder/phones.xlsx"
  printf '%s\n' "$path" "demo-session" "流量" "5G" "月享" |
    OFFERSCAN_SERVICE_URL=$url OFFERSCAN_LANG=en "$@" >"$work/$system.out" 2>"$work/$system.err" ||
    { echo "$system run failed:" >&2; cat "$work/$system.err" >&2; return 1; }
}
linux_folder="$work/linux/客户 数据/五月"
windows_folder="$work/windows/客户 数据/五月"
windows_path="\"Z:$(printf '%s' "$windows_folder/phones.xlsx" | tr / '\\')\""
# One after the other: a failed run must not leave the other waiting on a
# simulator that is gone.
run linux "$linux_folder" "$linux_folder/phones.xlsx" timeout 120 "$linux_build/offerscan"
run windows "$windows_folder" "$windows_path" timeout 120 "$wine_run" "$exe"

# The dialogue and lines, start and finish times masked.
mask() { sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+/TIME/g; s/[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]+/ELAPSED/g' "$1"; }
diff <(mask "$work/linux.out") <(mask "$work/windows.out") ||
  { echo "standard output differs (linux <, windows >)" >&2; exit 1; }

results() { find "$1" -name 'phones2*.xlsx' ! -name '*未写入*'; }
[ "$(results "$linux_folder" | wc -l)" = 1 ] || { echo "linux: no single result" >&2; ls -R "$work" >&2; exit 1; }
[ "$(results "$windows_folder" | wc -l)" = 1 ] || { echo "windows: no single result" >&2; ls -R "$work" >&2; exit 1; }
rows() {
  "$python" - "$1" <<'PY'
import json, sys, openpyxl
for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):
    print(json.dumps(row, ensure_ascii=False, default=str))
PY
}
rows "$(results "$linux_folder")" >"$work/linux.rows"
rows "$(results "$windows_folder")" >"$work/windows.rows"
[ "$(wc -l <"$work/linux.rows")" -gt 1 ] || { echo "the Linux run wrote no rows" >&2; exit 1; }
diff "$work/linux.rows" "$work/windows.rows" || { echo "rows differ (linux <, windows >)" >&2; exit 1; }
echo "same dialogue and $(($(wc -l <"$work/windows.rows") - 1)) same rows"
