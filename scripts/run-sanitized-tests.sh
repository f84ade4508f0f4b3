#!/bin/sh
# Installs what is needed, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan and runs every test there
# (offscreen, with leak checking), the replay of the fuzzers' kept inputs
# included.
#   sh scripts/run-sanitized-tests.sh [--no-install]
set -e
cd "$(dirname "$0")/.."
if [ "$1" != "--no-install" ]; then
  sh scripts/install-deps.sh
fi
LAUNCHER=""
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAL_SANITIZE=ON $LAUNCHER
cmake --build build-asan -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build-asan
ctest --output-on-failure -j"$(nproc)" --timeout 1800
