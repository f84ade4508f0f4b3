#!/bin/sh
# Tries the advanced scan (scanning mode) by hand with nothing real at stake:
# the program runs with a private home folder and a simulated iPhone 4 that
# supports the scanning mode; its plugin archive is served on 127.0.0.1
# (range requests, slowed down so the progress can be seen) and named with
# its digests in the scenario. Build first (scripts/build.sh).
#
#   sh scripts/try-scanning-mode.sh [work folder] [port]
#
# In the program: Data Recovery, the device tab shows the iPhone 4 with
# "Advanced Mode" chosen: Start Scan, Download (the plugin), then Start on
# the DFU guide. The simulated device "enters DFU mode" 12 s after Start
# (during the second countdown), the plugin is injected and the device comes
# back in scanning mode, where the scan starts by itself and the review
# shows its messages, contacts and notes. "Exit Scanning Mode" in the review
# (or closing the program) restarts the device into normal mode.
# Also worth a try: Stop in the download dialog (the partial archive goes;
# the next Download starts over), and "<<Back to Standard Mode" while the
# guide counts down (the guide ends, the device is no longer awaited).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build/bin"
work=${1:-$(mktemp -d)}
port=${2:-8767}
mkdir -p "$work/home" "$work/serve" "$work/plugin-src/plugin"

# The plugin: a folder "plugin" with a boot image, zipped.
head -c 3000000 /dev/urandom > "$work/plugin-src/plugin/ramdisk.img"
printf 'scanning-mode plugin for the simulated devices\n' > "$work/plugin-src/plugin/README"
rm -f "$work/serve/plugin.zip"
(cd "$work/plugin-src" && zip -q -r "../serve/plugin.zip" plugin)
size=$(wc -c < "$work/serve/plugin.zip")
md5=$(md5sum "$work/serve/plugin.zip" | cut -d' ' -f1)
sha=$(sha1sum "$work/serve/plugin.zip" | cut -d' ' -f1)

# What the device in scanning mode holds: a backup-shaped folder of records.
rm -rf "$work/phone"
"$bin/review_demo_backup" "$work/phone" records > /dev/null

cat > "$work/scenario.json" <<JSON
{
  "stepMs": 150,
  "scanningMode": true,
  "enterDfuWhenAwaitedMs": 12000,
  "plugin": { "url": "http://127.0.0.1:$port/plugin.zip", "size": $size, "md5": "$md5", "sha1": "$sha" },
  "devices": [ {
    "udid": "3f2a9c1d8e7b6a5f4e3d2c1b0a9f8e7d6c5b4a39", "name": "Old iPhone", "type": "iPhone 4",
    "productType": "iPhone3,1", "version": "6.1.3", "serial": "88140ABCA4S", "ecid": "2345678901234",
    "status": 1, "scanningModeFolder": "$work/phone/review-demo-records", "scanningModeMsPerFile": 20
  } ]
}
JSON

"$bin/kal-loopback-http" "$work/serve" "$port" 60 &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$work/home" \
    KALDERON_DEVICE_SCENARIO="$work/scenario.json" "$bin/kalderon"
