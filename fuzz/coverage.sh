#!/usr/bin/env bash
# Measures how much of the parsers the fuzz corpora reach: builds the fuzz targets again with
# clang's source-based coverage in build/fuzz-cov, runs each once over its corpus
# (build/fuzz/corpus/<target>, left by fuzz/run.sh) and its seeds, and prints the line and
# region coverage of the files each target exists to test; targets may be named to measure
# only those. Needs llvm-profdata-14 and llvm-cov-14 (Debian package llvm-14).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=build/fuzz-cov
prof=$dir/profiles
jobs=${JOBS:-6}

# What each target exists to test. A target not listed here is measured on the whole library.
declare -A tested=(
    [fuzz_base64]="ldif/base64.cpp"
    [fuzz_cache_binary]="backends/common/cache_binary.cpp"
    [fuzz_deb_control]="tools/zuk-build/zb_deb_control.cpp tools/zuk-build/zb_deb_fields.cpp"
    [fuzz_deb_stage]="tools/zuk-build/zb_deb_stage.cpp tools/zuk-build/zb_deb_archive.cpp"
    [fuzz_index_header]="backends/common/index_header.cpp"
    [fuzz_history]="tools/pzum/history_format.cpp"
    [fuzz_inventory_summary]="engine/inventory/summary_format.cpp"
    [fuzz_journal]="engine/txn/journal/read.cpp engine/txn/journal/text.cpp"
    [fuzz_catalogue]="backends/zuc-dirs/*.cpp backends/common/catalogue_text.cpp
                      backends/common/cache_file.cpp backends/common/search.cpp"
    [fuzz_csv]="foundation/csv.cpp foundation/linereaders.cpp"
    [fuzz_index_signature]="backends/common/index_signature.cpp"
    [fuzz_lconf]="foundation/lconf.cpp foundation/confline.cpp"
    [fuzz_ldif]="ldif/ldif_line.cpp ldif/ldif_read.cpp ldif/ldif_records.cpp ldif/ldif_write.cpp
                 ldif/ldif_fileref.cpp"
    [fuzz_ldif_stream]="ldif/ldif_stream.cpp"
    [fuzz_link_mode_lists]="engine/fileops/link_list.cpp engine/fileops/mode_list.cpp"
    [fuzz_str2ekva]="foundation/ekva_text.cpp"
    [fuzz_x509_subj]="engine/trust/certificate_util.cpp"
    [fuzz_zuf]="engine/package_file/header.cpp engine/package_file/payload_index.cpp
                engine/package_file/record.cpp engine/package_file/payload_stream.cpp"
    [fuzz_zuf_extract]="engine/package_file/extract.cpp engine/package_file/names.cpp
                        engine/package_file/limits.cpp"
    [fuzz_zuk_hashes]="engine/fileops/hash_list.cpp"
    [fuzz_zuk_info]="engine/records/lifetime.cpp engine/records/attributes.cpp engine/records/parse.cpp"
)
library="foundation/*.cpp ldif/*.cpp $(find engine -name "*.cpp" | tr "\n" " ") ui/*.cpp"

profdata=$(command -v llvm-profdata-14 || true)
llvmcov=$(command -v llvm-cov-14 || true)
if [[ -z $profdata || -z $llvmcov ]]; then
    echo "needs llvm-profdata-14 and llvm-cov-14: apt-get install llvm-14" >&2
    exit 1
fi

cov="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DZUM_FUZZ=ON -DZUM_TESTS=OFF \
    -DCMAKE_C_FLAGS="$cov" -DCMAKE_CXX_FLAGS="$cov" -DCMAKE_EXE_LINKER_FLAGS="$cov" \
    -DCMAKE_SHARED_LINKER_FLAGS="$cov" >/dev/null
targets=${*:-$(basename -s .cpp fuzz/fuzz_*.cpp)}
# shellcheck disable=SC2086 # one word per target
cmake --build "$dir" -j "$jobs" --target $targets >"$dir/build.log" || {
    tail -n 40 "$dir/build.log"
    exit 1
}

# The files given as a list of globs, as absolute paths (the form the coverage maps hold).
files() { for f in $1; do if [[ -f $f ]]; then echo "$root/$f"; fi; done; }
# Region and line coverage over the files, from the TOTAL row of llvm-cov's report.
measure() { # profile, files, objects...
    local data=$1 list=$2
    shift 2
    # shellcheck disable=SC2046 # one word per file
    "$llvmcov" report -instr-profile="$data" "$@" $(files "$list" | sort -u) |
        awk '$1 == "TOTAL" { printf "%6d %7s %6d %7s", $2, $4, $8, $10 }'
}

rm -rf "$prof"
mkdir -p "$prof"
lib=$dir/libzum.so
printf '%-22s %6s %7s %6s %7s  %s\n' target regions covered lines covered files
all_objects=() all_files=""
for name in $targets; do
    exe=$dir/fuzz/$name
    inputs=()
    for d in build/fuzz/corpus/$name fuzz/seeds/${name#fuzz_}; do
        if [[ -d $d ]]; then inputs+=("$d"); fi
    done
    # %m: the library and the target each write their own counters.
    LLVM_PROFILE_FILE="$prof/$name.%m.profraw" "$exe" -runs=0 -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 "${inputs[@]}" >"$prof/$name.log" 2>&1 || {
        tail -n 30 "$prof/$name.log"
        echo "$name failed on its corpus"
        exit 1
    }
    "$profdata" merge -sparse -o "$prof/$name.profdata" "$prof/$name".*.profraw
    list=${tested[$name]:-$library}
    if [[ -v tested[$name] ]]; then all_files+=" $list"; fi
    # shellcheck disable=SC2086 # the patterns, unexpanded, on one line
    printf '%-22s %s  %s\n' "$name" "$(measure "$prof/$name.profdata" "$list" "$exe" -object "$lib")" \
        "$(set -f && echo ${tested[$name]:-(whole library)})"
    all_objects+=(-object "$exe")
done
"$profdata" merge -sparse -o "$prof/all.profdata" "$prof"/*.profraw
printf '%-22s %s  %s\n' total "$(measure "$prof/all.profdata" "$all_files" "$lib" "${all_objects[@]}")" \
    "the files above, reached by all targets together"
