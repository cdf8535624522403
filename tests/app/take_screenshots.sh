#!/usr/bin/env bash
# Takes pictures of the main window as a real window under Xvfb (Debian's xvfb) into
# build/shots/, to be looked at by a person.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/test"
shots="$root/build/shots"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLEK_TESTS=ON -DVORLEK_SANITIZE=ON
cmake --build "$build" --target app_tests
mkdir -p "$shots"
# The suppressions the tests run with; a real window also brings in the desktop bus.
export LSAN_OPTIONS="suppressions=$root/tests/common/lsan.supp"
VORLEK_SHOTS_DIR="$shots" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/app_tests" --gtest_filter='*Shots*'
echo "pictures in $shots"
