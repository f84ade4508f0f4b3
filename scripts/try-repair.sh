#!/bin/sh
# Tries System Repair by hand with nothing real at stake: the program runs
# with a private home folder, a simulated iPhone 7 in recovery mode and a
# small firmware-shaped file served on 127.0.0.1 (range requests, slowed
# down so pausing and stopping can be seen). Build first (scripts/build.sh).
#
#   sh scripts/try-repair.sh [work folder] [port]
#
# In the program: System Repair, Start, Confirm, Repair. The catalogue of the
# private home names the firmware on the loopback server with its SHA-1.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build/bin"
work=${1:-$(mktemp -d)}
port=${2:-8765}
mkdir -p "$work/home" "$work/serve" "$work/fw/Firmware/all_flash"

# A firmware-shaped archive: the restore manifest the unpacking checks, and
# some images.
plist() {
    cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>ProductVersion</key><string>15.8.3</string>
<key>SupportedProductTypes</key><array><string>iPhone9,1</string><string>iPhone9,3</string></array>
</dict></plist>
EOF
}
plist > "$work/fw/Restore.plist"
plist > "$work/fw/BuildManifest.plist"
head -c 65536 /dev/urandom > "$work/fw/Firmware/all_flash/LLB.img4"
head -c 24000000 /dev/urandom > "$work/fw/058-12345-678.dmg"
ipsw=iPhone_4.7_15.8.3_19H386_Restore.ipsw
rm -f "$work/serve/$ipsw"
(cd "$work/fw" && zip -q -r "../serve/$ipsw" .)
sha=$(sha1sum "$work/serve/$ipsw" | cut -d' ' -f1)

data="$work/home/.local/share/Velmor Software/Velmor iOS Toolkit"
mkdir -p "$data"
cat > "$data/device.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<devices>
 <device name="iPhone">
  <type name="iPhone 7">
   <typekey name="iPhone9,1">
    <model name="A1660" version="15.8.3" url="http://127.0.0.1:$port/$ipsw" hash="$sha" idfcode="D10AP"/>
   </typekey>
   <typekey name="iPhone9,3">
    <model name="A1778" version="15.8.3" url="http://127.0.0.1:$port/$ipsw" hash="$sha" idfcode="D101AP"/>
   </typekey>
  </type>
 </device>
</devices>
EOF

cat > "$work/scenario.json" <<EOF
{
  "stepMs": 100,
  "firmwareRestoreStepMs": 150,
  "devices": [ {
    "udid": "00008030-001A2B3C4D5E6F70", "name": "Anna's iPhone", "productType": "iPhone9,1",
    "productCode": "D10AP", "version": "15.8.3", "ecid": "1311768467463790320", "status": 3
  } ]
}
EOF

"$bin/kal-loopback-http" "$work/serve" "$port" 40 &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$work/home" \
    KALDERON_DEVICE_SCENARIO="$work/scenario.json" "$bin/kalderon"
