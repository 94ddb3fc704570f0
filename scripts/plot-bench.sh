#!/bin/bash
# Draws the benchmark's medians (base64_bench --csv=FILE) as GB/s against
# input size, encode and clean decode side by side: each kernel as a solid
# line with filled points, each peer library dashed with open ones. The
# title names the CPU (this machine's) and the build the CSV records.
# Usage: scripts/plot-bench.sh BENCH.csv OUT.svg
set -euo pipefail
csv=$1
out=$2
command -v gnuplot >/dev/null || { echo "plot-bench: gnuplot is missing (scripts/setup.sh bench installs it)" >&2; exit 1; }
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //; s/ \+/ /g')
build=$(head -1 "$csv" | sed 's/^# //')

# Kernels first, fastest first, then the peers; only those in the file.
lines=()
for codec in avx512 avx2 ssse3 portable aklomp simdutf-icelake aklomp-avx2 fastbase64-avx2 simdutf-haswell \
    aklomp-ssse3 aklomp-plain simdutf-fallback; do
    grep -q "^$codec," "$csv" || continue
    case $codec in
        *-*) dash=2 point=6 ;;
        *) dash=1 point=7 ;;
    esac
    case $codec in
        avx512 | aklomp | *icelake) color='#7d3c98' ;;
        *avx2 | *haswell) color='#c0392b' ;;
        *ssse3) color='#2471a3' ;;
        *) color='#1e8449' ;;
    esac
    lines+=("$codec $dash $point $color")
done

plot_of() {  # operation
    local sep="plot"
    for line in "${lines[@]}"; do
        read -r codec dash point color <<<"$line"
        printf '%s "%s" using (strcol(1) eq "%s" && strcol(2) eq "%s" ? $3 : 1/0):4 with linespoints dt %s lw 2 pt %s ps 0.7 lc rgb "%s" title "%s"' \
            "$sep" "$csv" "$codec" "$1" "$dash" "$point" "$color" "$codec"
        sep=","
    done
    echo
}

gnuplot <<GNUPLOT
set terminal svg size 1200,450 dynamic font "sans,12" background "white"
set output "$out"
set datafile separator ","
set datafile commentschars "#"
set logscale x 2
set xrange [45:24000000]
set xtics ("64 B" 64, "1 KiB" 1024, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216)
set ylabel "GB/s"
set yrange [0:*]
set grid ytics lc rgb "#dddddd"
unset key
set multiplot layout 1,2 title "Base64 throughput: $cpu, $build"
set title "encode (input bytes per second)"
$(plot_of encode)
set title "clean decode (text bytes per second)"
set key outside right top font "sans,10"
$(plot_of decode)
unset multiplot
GNUPLOT
echo "plot-bench: wrote $out"
