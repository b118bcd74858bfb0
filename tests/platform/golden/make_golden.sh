#!/usr/bin/env bash
# Rebuilds the golden tables of the platform I/O tests with gfortran (not needed by CI).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -std=f2018 -o "$tmp/gen_golden" gen_golden.f90
"$tmp/gen_golden"
echo "wrote format_cases.txt list_write_cases.txt list_read_cases.txt unformatted.bin"
