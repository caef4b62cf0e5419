#!/usr/bin/env bash
# lintian on the Debian packages in FOLDER: any error (E:) fails; warnings are shown.
# Exit 77 (skipped) when lintian is not installed.
set -uo pipefail
folder=$1
if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIPPED: lintian is not installed (.ci/install-deps installs it)"
    exit 77
fi
shopt -s nullglob
debs=("$folder"/*.deb)
if [ ${#debs[@]} -ne 4 ]; then
    echo "FAILED: expected 4 packages in $folder, found ${#debs[@]}"
    exit 1
fi
output=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v '^running with root privileges')
echo "$output"
if echo "$output" | grep -q '^E: '; then
    echo "FAILED: lintian reports errors"
    exit 1
fi
echo "lintian: no errors in ${#debs[@]} packages"
