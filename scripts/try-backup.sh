#!/bin/sh
# Tries Backup & Restore by hand with nothing real at stake: the program runs
# with a private home folder and a simulated iPhone 7 ("Anna's iPhone") in
# normal mode whose backups hold a small iTunes-format backup of records made
# here (messages, contacts, calls, voicemail, WhatsApp, notes, calendar,
# reminders). The simulated backup and the restore to the device are slowed
# down so their progress and Stop can be seen. Build first (scripts/build.sh).
#
#   sh scripts/try-backup.sh [work folder]
#
# In the program: "Backup & Restore" on the start screen, then
# - "iOS Data Backup": the page shows Anna's iPhone. "Standard backup" (or
#   "Encrypted backup", which asks for a password first), Start, tick the
#   kinds, Next. The first backup asks where to save it: the folder shown is
#   the backup folder of the settings (also in Preferences), here
#   <work folder>/home/Documents/VelmoriOSToolkit, where the ".data" file
#   goes. Stop while the device is backing up holds the backup while it asks
#   (Cancel goes on). At the end, "Restore iOS Data" lists the new file.
# - "iOS Data Restore" lists the ".data" files of that folder ("Select" opens
#   one from elsewhere): choose one, "View Now" opens it (an encrypted one
#   asks for its password) in the review in restore mode. A locked note asks
#   for the notes' password: "notes-pw" (or Skip). "Restore to Device" writes
#   the marked contacts and notes to the simulated iPhone; a second restore
#   of the same items says they are on the device already.
# Run it again with the same work folder to find the earlier backups listed.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$here/build/bin"
work=${1:-$(mktemp -d)}
mkdir -p "$work/home/Documents"
# Absolute: the scenario names the folder below, and HOME must not depend on
# where the program runs.
work=$(cd "$work" && pwd)

# What the simulated iPhone holds: a backup-shaped folder of records.
rm -rf "$work/phone"
"$bin/review_demo_backup" "$work/phone" records > /dev/null

cat > "$work/scenario.json" <<JSON
{
  "stepMs": 300,
  "percentPerStep": 2,
  "restoreStepMs": 700,
  "devices": [ {
    "udid": "00008030-001A2B3C4D5E6F70", "name": "Anna's iPhone", "productType": "iPhone9,1",
    "version": "15.8.3", "serial": "F2LXK0AAHG7F", "ecid": "1311768467463790320", "status": 1,
    "backupContentFolder": "$work/phone/review-demo-records"
  } ]
}
JSON

env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$work/home" \
    KALDERON_DEVICE_SCENARIO="$work/scenario.json" "$bin/kalderon"
