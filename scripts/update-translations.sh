#!/bin/sh
# Refreshes the translation sources from the code (run after changing texts).
# lupdate keeps what it no longer finds (marked vanished); the second step
# keeps those the code still looks up through its own helpers and drops the
# rest (see keep-used-translations.py).
set -e
cd "$(dirname "$0")/.."
dirs="shell widgets dialogs itemmodels sources review backup repair extras platform"
before=$(mktemp)
trap 'rm -f "$before"' EXIT
for ts in resources/translations/kalderon_*.ts; do
  cp "$ts" "$before"
  lupdate -locations none $dirs -ts "$ts"
  python3 scripts/keep-used-translations.py "$ts" "$before" $dirs
done
