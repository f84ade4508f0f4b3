#!/bin/sh
# Refreshes the translation sources from the code (run after changing texts).
set -e
cd "$(dirname "$0")/.."
dirs="shell widgets dialogs itemmodels sources review backup repair extras platform"
for ts in resources/translations/kalderon_*.ts; do
  lupdate -no-obsolete -locations none $dirs -ts "$ts"
done
