#!/usr/bin/env bash
# The demo: a whole life of one brand's installation under Wine. It makes a demo client and its
# package with quenlo-pack, stamps the demo tail with quenlo-tail, then runs the lifecycle driver
# four times in one fresh prefix (install, MODE_UPDATE, MODE_UPDATE_BLOCKED, uninstall) with the
# brand's reports going to the reports service (tools/reports, SQLite in the demo folder), and
# ends with a table of what each step left, the dashboard's address and a picture of it.
#   tools/demo/run.sh MINGW_BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
native="$(dirname "$build")/native"
deps="${QUENLO_DEPS:-$root/.deps}"
work="$build/demo"
prefix="$work/wineprefix"
export QUENLO_BUILD="$(dirname "$build")" QUENLO_DEPS="$deps"
show=()
[ -n "${DISPLAY:-}" ] && show=(--show)

# The reports service a demo before left running goes with its folder.
reports_pid_file="$build/demo-reports.pid"
if [ -f "$reports_pid_file" ]; then
  old_pid="$(cat "$reports_pid_file")"
  grep -q 'reports' "/proc/$old_pid/cmdline" 2>/dev/null && kill "$old_pid" 2>/dev/null || true
  rm -f "$reports_pid_file"
fi
rm -rf "$work"
mkdir -p "$work"
demo_started=$(date +%s)

# The reports service of the brand, left running after the demo for the dashboard: on its usual
# port when that is free, else on any.
reports_port=8600
(exec 3<>/dev/tcp/127.0.0.1/$reports_port) 2>/dev/null && reports_port=0
setsid "$root/tools/reports/run.sh" --db "$work/reports.sqlite" --port "$reports_port" >"$work/reports.out" 2>"$work/reports.log" </dev/null &
reports_pid=$!
echo "$reports_pid" >"$reports_pid_file"
for _ in $(seq 300); do grep -q '^listening on ' "$work/reports.out" 2>/dev/null && break; sleep 0.1; done
reports_url="$(sed -n 's/^listening on //p' "$work/reports.out")"
[ -n "$reports_url" ] || { echo "the reports service did not start: $(cat "$work/reports.log")"; exit 1; }
tail_file="$work/demo-tail.ini"
sed -e "s#^value={{host}}report\$#value=$reports_url/report#" -e "s#^url={{host}}collect\$#url=$reports_url/collect#" \
  "$here/demo-tail.ini" >"$tail_file"

cat <<TEXT
Quenlo demo: the whole life of the brand "Glimmer" on one Windows machine, under Wine.
  Everything runs on this machine: the program under Wine in a fresh prefix ($prefix),
  its pages in Chromium ($([ ${#show[@]} -gt 0 ] && echo "in a window" || echo "headless: no display")),
  one local server for the pages and the packages, and the brand's reports service
  ($reports_url, tools/reports/README.md) for the reports.

Step 1 of 3: the brand's files.
TEXT

# A client of three versions: the sample client of the project as the launcher Glimmer.exe,
# a program file and media files that change from version to version.
make_client() { # folder, version
  local dir="$1" version="$2"
  mkdir -p "$dir/bin/lib" "$dir/media/Utils" "$dir/media/skins/4"
  cp "$build/bin/sample_client.exe" "$dir/bin/Glimmer.exe"
  printf 'Glimmer client files, version %s\r\n' "$version" >"$dir/bin/lib/version.txt"
  python3 - "$dir/media/Utils/logo.ico" <<'PY'
import struct, sys
image = struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 32, 0, 0, 0, 0, 0, 0) + bytes([0xC0, 0x80, 0x20, 0xFF]) + bytes(4)
head = struct.pack("<HHHBBBBHHII", 0, 1, 1, 1, 1, 0, 0, 1, 32, len(image), 22)
open(sys.argv[1], "wb").write(head + image)
PY
  printf 'table of version %s\r\n' "$version" >"$dir/media/skins/4/table-v$version.txt"
}
for v in 1 2 3; do make_client "$work/client-$v" "$v"; done
echo "  demo client:  $work/client-1 (bin/Glimmer.exe is the project's sample client), versions 2 and 3 beside it"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=Glimmer Demo Signing" -days 2 >/dev/null 2>&1
"$native/bin/quenlo-pack" build --bin "$work/client-1/bin" --media "$work/client-1/media" \
  --extractor "$deps/7zip/7za.exe" --launcher Glimmer --sign "$work/cert.pem" "$work/key.pem" -o "$work/bundle.zip" >/dev/null
echo "  package:      $work/bundle.zip, made by quenlo-pack (7za.exe and Glimmer.exe signed); its check:"
"$native/bin/quenlo-pack" check "$work/bundle.zip" | sed 's/^/                /'

"$native/bin/quenlo-tail" stamp "$build/bin/Quenlo.exe" "$tail_file" -o "$work/Quenlo-Glimmer.exe"
echo "  stamped:      $work/Quenlo-Glimmer.exe, Quenlo.exe with the demo tail; what the program reads from it:"
"$native/bin/quenlo-tail" show "$work/Quenlo-Glimmer.exe" |
  grep -E '^(BRAND_NAME|BRAND_DISPLAY_NAME|SDL_NAME|SETUP_HOST_URL|INSTALLER_HOST_URL)=' | sed 's/^/                /'

cat <<TEXT

Step 2 of 3: the life, through tools/e2e/life.sh (docs/e2e.md).
  The runs use the relay build, which shows the program's pages in Chromium; its tail is the demo
  tail with {{host}} replaced by the driver's local server. Each step is one call of the driver.
TEXT

steps=(install update update-blocked uninstall)
declare -A explain=(
  [install]="Quenlo.exe from the Downloads folder: the page's defaults, Install, Finish with the client started"
  [update]="MODE_UPDATE: the cached Quenlo.exe with version 2's bundle.zip put beside it"
  [update-blocked]="MODE_UPDATE_BLOCKED: the cached Quenlo.exe downloads version 3 from the server"
  [uninstall]="MODE_UNINSTALL: a reason, Uninstall, Close; then the self-delete copy removes the folders"
)
declare -A client=([install]=1 [update]=2 [update-blocked]=3)
failed=0
for step in "${steps[@]}"; do
  echo "  -- $step: ${explain[$step]}"
  args=("$step" --tail "$tail_file" --prefix "$prefix" --summary "$work/$step.json" "${show[@]}")
  [ -n "${client[$step]:-}" ] && args+=(--client "$work/client-${client[$step]}")
  if "$root/tools/e2e/life.sh" "${args[@]}" >"$work/$step.out" 2>&1; then
    echo "     done"
  else
    failed=1
    echo "     did not end as it should: $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("failure"))' "$work/$step.json" 2>/dev/null || tail -n 3 "$work/$step.out")"
  fi
done

echo
echo "Step 3 of 3: what each step left (Windows paths of the prefix)."
python3 - "$work" "$(( $(date +%s) - demo_started ))" "${steps[@]}" <<'PY'
import json, os, sys
work, total, steps = sys.argv[1], sys.argv[2], sys.argv[3:]
rows = []
for step in steps:
    try:
        s = json.load(open(os.path.join(work, step + ".json")))
    except (OSError, ValueError):
        rows.append((step, "-", "no summary", "", "", "", ""))
        continue
    files = s["files"]
    values = sum(len(v) for v in s["registry"].values())
    ids = [str(e["id"]) for e in s["events"] if e["channel"] == "collect"]
    started = "; ".join(c.split('" ', 1)[-1] for c in s["clientCommandLines"]) or "-"
    rows.append((step, "%.0f s" % s["seconds"], "ok" if s["ok"] else "FAILED",
                 "%d files, %d KB" % (len(files), sum(files.values()) // 1024),
                 "%d values in %d keys" % (values, len(s["registry"])),
                 " ".join(ids), started))
head = ("step", "time", "result", "on disk", "in the registry", "events", "client started with")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  " + "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
print()
print("  on disk:         files under the installation folder and the media folder")
print("  in the registry: the brand's INIT and SDL keys and its entry in the list of installed programs")
print("  events:          the reports the program sent, by EventTypeID (0 start, 1 machine data,")
print("                   2 download started, 3 downloaded, 8 installed, 11 client version, 12 updated,")
print("                   9 uninstall started)")
print("  summaries:       %s/<step>.json; screenshots: %s/<step>-shots/" % (work, work))
print("  log:             tools/log.sh %s   (the program's log of the whole life)" % os.path.join(work, "wineprefix"))
print("  the demo took %s s in all" % total)
PY

echo
echo "The brand's dashboard: $reports_url/"
if node "$root/tools/reports/screenshot.js" "$reports_url/" "$work/dashboard.png"; then
  echo "  a picture of it after the whole life: $work/dashboard.png"
fi
echo "  the reports service keeps running (process $reports_pid, stop it with: kill $reports_pid);"
echo "  again later: tools/reports/run.sh --db $work/reports.sqlite"
exit $failed
