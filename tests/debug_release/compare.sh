#!/usr/bin/env bash
# Debug = Release: runs every case with the Release program and with the Debug program (ASan,
# UBSan, index checks) and compares what they write byte for byte. The order of floating-point
# operations is fixed (no contraction, no fast-math), so the two builds must agree bit for bit;
# only the clock differs, and it is blanked first: the clock lines of the report and the start
# date and time in the header record of each tracking file.
#
#   tests/debug_release/compare.sh RELEASE_PROGRAM DEBUG_PROGRAM [CASE_FOLDER ...]
#
# Without case folders it runs tests/regression/*/, tests/decks/*/ and examples/*/ (every folder
# with a fort.3). Exit status 0 when every file of every case agrees, 1 otherwise.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 RELEASE_PROGRAM DEBUG_PROGRAM [CASE_FOLDER ...]" >&2
  exit 2
fi
release=$(realpath "$1")
debug=$(realpath "$2")
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  for d in "$root"/tests/regression/*/ "$root"/tests/decks/*/ "$root"/examples/*/; do
    [ -f "$d/fort.3" ] && cases+=("${d%/}")
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zk_debug_release_XXXXXX")
trap 'rm -rf "$work"' EXIT

# The report without its clock: start line, preparation, tracking, post-processing and total
# times.
blank_report_clock() {
  sed -E -e 's/(ZUNKELAR starts on: ).*/\1<clock>/' \
    -e 's/(The Preparating Calculations took).*/\1 <clock>/' \
    -e 's/(Turn\(s\)).*(Computing Time was needed)/\1 <clock> \2/' \
    -e 's/(Total Time used: ).*/\1<clock>/' \
    -e 's/(Postprocessing took).*/\1 <clock>/' "$1"
}

# Differing bytes of two files outside the header clock of a tracking file (bytes 165-180 of
# the file: after the record length and the 80-character title and comment).
differs_outside_clock() {
  local a=$1 b=$2
  [ "$(stat -c %s "$a")" = "$(stat -c %s "$b")" ] || return 0
  cmp -l "$a" "$b" 2>/dev/null | awk '$1 < 165 || $1 > 180 { found = 1; exit } END { exit !found }'
}

failed=0
compared=0
for c in "${cases[@]}"; do
  name=$(basename "$c")
  # The input files of the case (a regression case keeps its stored results in a subfolder).
  for build in release debug; do
    mkdir -p "$work/$name/$build"
    find "$c" -maxdepth 1 -type f -exec cp {} "$work/$name/$build/" \;
  done
  # Both builds at once, so that a run that straddles a minute is rare; the clock is blanked.
  (cd "$work/$name/release" && "$release" > report.out 2> report.err; echo $? > status) &
  (cd "$work/$name/debug" && "$debug" > report.out 2> report.err; echo $? > status) &
  wait
  bad=()
  [ "$(cat "$work/$name/release/status")" = "$(cat "$work/$name/debug/status")" ] || bad+=("exit status")
  for f in "$work/$name/release"/*; do
    [ -f "$f" ] || continue
    file=$(basename "$f")
    other="$work/$name/debug/$file"
    case "$file" in
      status) continue ;;
    esac
    if [ ! -e "$other" ]; then
      bad+=("$file (only in Release)")
    elif [ "$file" = report.out ]; then
      cmp -s <(blank_report_clock "$f") <(blank_report_clock "$other") || bad+=("$file")
    elif [[ "$file" =~ ^fort\.(59|[6-8][0-9]|90)$ ]]; then
      ! differs_outside_clock "$f" "$other" || bad+=("$file")
    else
      cmp -s "$f" "$other" || bad+=("$file")
    fi
  done
  for f in "$work/$name/debug"/*; do
    [ -e "$work/$name/release/$(basename "$f")" ] || bad+=("$(basename "$f") (only in Debug)")
  done
  compared=$((compared + 1))
  if [ ${#bad[@]} -gt 0 ]; then
    failed=1
    echo "DIFFERS  $name: ${bad[*]}"
    if [[ " ${bad[*]} " == *" report.out "* ]]; then
      diff <(blank_report_clock "$work/$name/release/report.out") \
        <(blank_report_clock "$work/$name/debug/report.out") | head -20
    fi
  else
    echo "same     $name"
  fi
done

if [ $failed -ne 0 ]; then
  echo "Debug and Release differ (cases: $compared)" >&2
  exit 1
fi
echo "Debug = Release on every file of $compared cases"
