#!/bin/sh
# Times the smooth natural-neighbour map against CGAL's natural_neighbor_coordinates_2 on the same 4096 x 4096
# grid and the same arrows, and prints the ratio of Tarn's time to CGAL's (both wall time, both on every
# core). CGAL (Debian's libcgal-dev, installed here if missing) is built by this script alone and never
# linked into Tarn.
#
# Usage: tools/cgal-natural-neighbours/compare.sh [TARN_BENCH]
#   TARN_BENCH  the tarn-bench program (default build/bench/tarn-bench, from a build with
#               -DTARN_BUILD_BENCHMARKS=ON); it runs under xvfb-run.
# The arrow counts and layouts compared can be narrowed with COUNTS (default "16 100 1000 10000") and LAYOUTS
# (default "0 1": spread, then clustered in one corner, where most pixels lie outside the arrows' hull and
# CGAL gives them no coordinates, so its time there is for fewer pixels).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repository=$(cd "$here/../.." && pwd)
bench=${1:-$repository/build/bench/tarn-bench}
counts=${COUNTS:-16 100 1000 10000}
layouts=${LAYOUTS:-0 1}

if ! dpkg -s libcgal-dev >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends libcgal-dev
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O3 -DNDEBUG -std=c++17 -fopenmp -I"$repository/bench" "$here/cgal_natural_neighbours.cpp" \
    -o "$work/cgal-natural-neighbours" -lgmp -lmpfr

printf '%-8s %-7s %10s %10s %7s\n' layout arrows "tarn ms" "cgal ms" ratio
for layout in $layouts; do
    for count in $counts; do
        xvfb-run -a "$bench" --benchmark_filter="^sibsonFlowmap/side:4096/arrows:$count/layout:$layout/" \
            --benchmark_format=json >"$work/tarn.json" 2>/dev/null
        tarn=$(python3 -c 'import json, sys; print(round(json.load(open(sys.argv[1]))["benchmarks"][0]["real_time"]))' \
            "$work/tarn.json")
        cgal=$("$work/cgal-natural-neighbours" 4096 "$count" "$layout" 2>/dev/null)
        name=$([ "$layout" = 0 ] && echo spread || echo corner)
        printf '%-8s %-7s %10s %10s %7s\n' "$name" "$count" "$tarn" "$cgal" \
            "$(python3 -c "print(f'{$tarn / $cgal:.2f}')")"
    done
done
