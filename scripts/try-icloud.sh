#!/bin/sh
# Tries the iCloud tab by hand with nothing real at stake: the program runs
# with a private home folder whose settings point the iCloud tab at the
# loopback test server (build/bin/kal-cloud-server), which serves demo
# backups built from real iTunes-format fixtures, slowed down so the
# download's progress, Stop and the unfinished-download question can be
# seen. Build first (scripts/build.sh).
#
#   sh scripts/try-icloud.sh [work folder] [port] [bytes per second]
#
# In the program: the iCloud tab, Apple ID "demo@example.com", password
# "demo-password" (a wrong password, or "twofactor@example.com", shows the
# refusals), Sign In, then Download on a row, choose kinds, Next. The
# server's address is in Preferences (iCloud Server). While a download
# runs, "kill -USR1 <server pid>" restarts the server (the session ends) and
# "kill -USR2 <server pid>" freezes it (no data) or thaws it; the server
# prints its pid.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build/bin"
work=${1:-$(mktemp -d)}
port=${2:-8766}
rate=${3:-400000}
mkdir -p "$work/home"

config="$work/home/.config/Velmor Software/Velmor iOS Toolkit"
mkdir -p "$config"
printf '[iCloud]\nServer=http://127.0.0.1:%s\n' "$port" > "$config/settings.ini"

"$bin/kal-cloud-server" --port "$port" --rate "$rate" &
server=$!
trap 'kill $server 2>/dev/null' EXIT INT TERM
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$work/home" "$bin/kalderon"
