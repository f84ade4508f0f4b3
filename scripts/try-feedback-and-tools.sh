#!/bin/sh
# Tries feedback, reviews, the More tools page and the usage reports by hand
# with nothing real at stake. An edition's addresses are product values of
# the resources folder beside the program, so this copies the built program
# into a work folder as an edition of its own whose feedback, review, tools
# list and statistics addresses point at a loopback server on 127.0.0.1; the
# server prints every request it receives. The program runs with a private
# home folder. Build first (scripts/build.sh).
#
#   sh scripts/try-feedback-and-tools.sh [--no-addresses] [work folder] [port]
#
# In the program:
# - the feedback button of the title bar: fill in Feedback (tick "Attach the
#   log file") and Submit; or Product Reviews and Submit. Both wait for the
#   answer; the server's lines show the posted fields and files. With the
#   server ended (kill the kal-loopback-http this script started), Submit
#   shows the failed send with an offer to try again. An attachment deleted
#   after it was added is named at Submit.
# - More tools: the first start shows the edition's own list (empty) and
#   fetches the server's list for the next start; run the script again with
#   the same work folder to see its tiles.
# - a scan start (Data Recovery, the iTunes backup tab, the demo backup,
#   Start Scan) posts a usage report ("POST /stats ... module=1&count=1").
# With --no-addresses the edition names no addresses: the feedback form says
# it cannot send, and nothing is reported.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build/bin"
none=
for a in "$@"; do if [ "$a" = "--no-addresses" ]; then none=$a; fi; done
set -- $(for a in "$@"; do [ "$a" = "--no-addresses" ] || echo "$a"; done)
work=${1:-$(mktemp -d)}
port=${2:-8768}
mkdir -p "$work/home" "$work/serve" "$work/edition"

# The edition: the program and its helpers, with resources of its own.
for f in kalderon libkalderon.so libkalderon_stacktrace.so kalderon-splash kalderon-cachecleaner \
    kalderon-firmware-restore kalderon-feedback-sender; do
    cp "$bin/$f" "$work/edition/"
done
rm -rf "$work/edition/resources"
cp -r "$bin/resources" "$work/edition/resources"
ini="$work/edition/resources/product.ini"
base="http://127.0.0.1:$port"
if [ "$none" = "--no-addresses" ]; then base=""; fi
set_value() {
    if [ -n "$base" ]; then value="$base$2"; else value=""; fi
    sed -i "s|^$1=.*|$1=$value|" "$ini"
    grep -q "^$1=" "$ini" || sed -i "s|^\[Extend\]|[Extend]\n$1=$value|" "$ini"
}
set_value feedbackUrl /feedback
set_value reviewUrl /review
set_value recommendserverUrl /tools.xml
set_value zuxStatisticsServer /stats
set_value cloudCountUrl /kinds

# An iTunes-format backup to scan, so a scan start can be reported.
if [ ! -d "$work/home/MobileSync/Backup/review-demo-records" ]; then
    mkdir -p "$work/home/MobileSync/Backup"
    "$bin/review_demo_backup" "$work/home/MobileSync/Backup" records > /dev/null
fi

# What the server answers.
printf 'ok' > "$work/serve/feedback"
printf 'ok' > "$work/serve/review"
printf '0' > "$work/serve/stats"
printf 'ok' > "$work/serve/kinds"
icon=$(base64 -w0 "$here/resources/images/app.png")
product() { # id type idx name url tip
    cat <<XML
  <Rec_Product ID="$1" type="$2" idx="$3">
    <language lan="en">
      <productname>$4</productname>
      <downloadurl>$5</downloadurl>
      <iocnUrl>$icon</iocnUrl>
      <tooltip>$6</tooltip>
      <productUrl>$5</productUrl>
    </language>
  </Rec_Product>
XML
}
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<products>'
    product "phonetransfer_linux" iOS 1 "Phone Transfer" "https://www.example.com/phone-transfer" "Move photos, music and contacts between phones"
    product "iosunlock_linux" iOS 2 "Screen Unlock" "https://www.example.com/screen-unlock" "Remove a forgotten screen passcode"
    product "androidrecovery_linux" Android 3 "Android Data Recovery" "https://www.example.com/android-recovery" "Recover deleted data from Android phones"
    product "videoconverter_linux" Video 4 "Video Converter" "https://www.example.com/video-converter" "Convert videos for every device"
    echo '</products>'
} > "$work/serve/tools.xml"

"$bin/kal-loopback-http" "$work/serve" "$port" &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
sleep 1
if ! kill -0 $server 2>/dev/null; then
    echo "the loopback server could not start on port $port; give another port as second argument" >&2
    exit 1
fi
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$work/home" \
    LD_LIBRARY_PATH="$work/edition" "$work/edition/kalderon"
