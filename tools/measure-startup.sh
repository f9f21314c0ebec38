#!/bin/bash
# Start-up costs, side by side for one or more build folders: a floor program (a QGuiApplication that writes a
# 16 x 16 PNG, the least a Qt program that makes a map can do), `tarn-bake --version`, a 16 x 16 natural bake,
# and the editor from its start to its window being shown. Every case runs many times, the builds and cases
# taking turns so that a busy machine slows them alike; the medians are printed, with each build's ratio to
# the floor, and the libraries each program loads.
#
#   tools/measure-startup.sh [-n RUNS] BUILD_FOLDER [BUILD_FOLDER...]
#
# It starts an Xvfb of its own when no display is set, and installs xdotool (which sees the window) when
# missing.
set -euo pipefail

runs=30
if [ "${1:-}" = "-n" ]; then
    runs=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [-n RUNS] BUILD_FOLDER [BUILD_FOLDER...]" >&2
    exit 2
fi
if ! command -v xdotool > /dev/null; then
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get update -q > /dev/null
    $sudo apt-get install -y -q --no-install-recommends xdotool > /dev/null
fi

builds=()
for folder in "$@"; do
    folder=$(cd "$folder" && pwd)
    for program in tarn tarn-bake; do
        [ -x "$folder/$program" ] || { echo "$folder/$program is missing: build it first" >&2; exit 2; }
    done
    builds+=("$folder")
done

export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORMTHEME=
scratch=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb"; rm -rf "$scratch"' EXIT
if [ -z "${DISPLAY:-}" ]; then
    # The server picks a free display itself (xvfb-run's guess can collide with other servers starting), and
    # does not reset when its last client leaves, which would refuse the next editor.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$scratch/display" 2> /dev/null &
    xvfb=$!
    until [ -s "$scratch/display" ]; do sleep 0.1; done
    DISPLAY=:$(cat "$scratch/display")
    export DISPLAY
fi

cat > "$scratch/floor.cpp" << 'EOF'
#include <QGuiApplication>
#include <QImage>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgb(217, 217, 0));
    return argc > 1 && image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
g++ -O2 -fPIC -o "$scratch/floor" "$scratch/floor.cpp" $(pkg-config --cflags --libs Qt6Gui)
# Four arrows in a 16 x 16 frame, as big-endian doubles.
perl -e 'print pack("d>*", 1, 1, 5, 3, 10, 3, 12, 9, 4, 12, 3, 15, 14, 14, 9, 12)' > "$scratch/arrows.ff"

# Microseconds as milliseconds with one decimal.
milliseconds() { echo "$(($1 / 1000)).$(($1 % 1000 / 100))"; }

# Milliseconds that one run of the command takes.
timed() {
    local start=${EPOCHREALTIME//[!0-9]/}
    "$@" > /dev/null 2>&1
    milliseconds $((${EPOCHREALTIME//[!0-9]/} - start))
}

# Milliseconds from the editor's start to its window being mapped; the libraries it has loaded by then go to
# the file named by the second argument.
editorShown() {
    local start=${EPOCHREALTIME//[!0-9]/} end pid
    "$1/tarn" > /dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --pid "$pid" > /dev/null 2>&1; do
        kill -0 "$pid" 2> /dev/null || { echo "$1/tarn ended before showing its window" >&2; exit 1; }
        sleep 0.005
    done
    end=${EPOCHREALTIME//[!0-9]/}
    grep -oE '/[^ ]+\.so[^ /]*$' "/proc/$pid/maps" | sort -u | wc -l > "$2"
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    milliseconds $((end - start))
}

cases=(version natural editor)
declare -A caseName=([version]="tarn-bake --version" [natural]="16x16 natural bake"
    [editor]="editor to its window")
natural=(-s 16x16 -a "$scratch/arrows.ff" -o) # and the map's path

for ((run = 0; run < runs; run++)); do
    timed "$scratch/floor" "$scratch/floor.png" >> "$scratch/floor.times"
    for b in "${!builds[@]}"; do
        build=${builds[$b]}
        timed "$build/tarn-bake" --version >> "$scratch/$b.version.times"
        timed "$build/tarn-bake" "${natural[@]}" "$scratch/map$b.png" >> "$scratch/$b.natural.times"
        editorShown "$build" "$scratch/$b.editor.libraries" >> "$scratch/$b.editor.times"
    done
done

median() {
    sort -n "$1" | awk '{ v[NR] = $1 }
        END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# The libraries a run loads, those it opens on demand included.
loaded() {
    LD_DEBUG=files "$@" 2>&1 > /dev/null | grep -cE 'file=[^ ]+ +\[0\]; +generating link map'
}

floor=$(median "$scratch/floor.times")
echo "Medians of $runs runs each in milliseconds, the ratio to the floor program, and the libraries: those"
echo "ldd lists / those loaded by the run (by the window's showing, for the editor)"
printf '%-24s %10s  %7s  %s\n' "floor program" "$floor" "" \
    "$(ldd "$scratch/floor" | wc -l)/$(loaded "$scratch/floor" "$scratch/floor.png")"
for b in "${!builds[@]}"; do
    build=${builds[$b]}
    echo "$build"
    for c in "${cases[@]}"; do
        m=$(median "$scratch/$b.$c.times")
        linked=$(ldd "$build/tarn-bake" | wc -l)
        case $c in
        version) libraries="$linked/$(loaded "$build/tarn-bake" --version)" ;;
        natural) libraries="$linked/$(loaded "$build/tarn-bake" "${natural[@]}" "$scratch/m.png")" ;;
        editor) libraries="$(ldd "$build/tarn" | wc -l)/$(cat "$scratch/$b.editor.libraries")" ;;
        esac
        printf '  %-22s %10s  %6sx  %s\n' "${caseName[$c]}" "$m" \
            "$(awk -v m="$m" -v f="$floor" 'BEGIN { printf "%.2f", m / f }')" "$libraries"
    done
done
