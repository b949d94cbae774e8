#!/usr/bin/env bash
# Builds the benchmark of a received НСИ with a large old-to-new id map in Release (build-release/)
# and runs it on the offscreen platform: maps of 10 and 100 MB handed over as the transport host
# hands them, each in a process of its own, against the goals of peak memory and linear time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target bench_id_map -j"${BENCH_JOBS:-$(nproc)}"
QT_QPA_PLATFORM=offscreen build-release/bin/bench_id_map "$@"
