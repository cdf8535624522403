#!/usr/bin/env bash
# Takes offscreen pictures of the Motors page, the ESC calibration dialog and the two chart
# dialogs after runs against the simulated flight controller into build/shots/, to be looked at
# by a person.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/test"
shots="$root/build/shots"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLEK_TESTS=ON -DVORLEK_SANITIZE=ON
cmake --build "$build" --target motortests_tests
mkdir -p "$shots"
VORLEK_SHOTS_DIR="$shots" QT_QPA_PLATFORM=offscreen \
    "$build/tests/motortests_tests" \
    --gtest_filter='*Screenshot*:CalibrateESCStartTest.OnlyActiveMotorsCanBeChosenAndOkHandsBackTheChoice'
echo "pictures in $shots"
