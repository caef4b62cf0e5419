#!/usr/bin/env bash
# The Python module installs with pip from the source tree into a virtual environment,
# offline and with Debian's setuptools (README, docs/python.md), and works from there
# against zentrav-sim. A copy of the folder is installed, so that the build's files stay
# out of the tree.
# Usage: run_pip_venv.sh SOURCE_DIR WORK_DIR LIBRARY ZENTRAV_SIM PROJECT_VERSION
set -euo pipefail
source_dir=$1
work=$2
library=$3
sim=$4
version=$5
python=/usr/bin/python3
if ! "$python" -c 'import setuptools, wheel, venv' 2>/dev/null; then
    echo "SKIPPED: $python has no setuptools, wheel or venv (python3-setuptools, python3-wheel, python3-venv)"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cp -r "$source_dir/bindings/python" "$work/tree"
grep -q "^version = \"$version\"$" "$work/tree/pyproject.toml" ||
    { echo "FAILED: bindings/python/pyproject.toml does not give the version $version"; exit 1; }

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation --no-index "$work/tree"
cd "$work"
env -u PYTHONPATH ZENTRAVCOMM_LIBRARY="$library" ZENTRAV_SIM="$sim" "$work/venv/bin/python" - "$work/venv" "$version" <<'PY'
import sys
import zentravcomm
venv, version = sys.argv[1:]
assert zentravcomm.__file__.startswith(venv), zentravcomm.__file__
assert zentravcomm.__version__ == version, zentravcomm.__version__
with zentravcomm.Port.simulator() as port:
    info = port.info()
assert info.info_text == "M22 V1.00 ZENTRAV SIM", info.info_text
print("pip-installed module", zentravcomm.__version__, "from", zentravcomm.__file__, ":", info.info_text)
PY
"$work/venv/bin/pip" uninstall -y zentravcomm
rm -rf "$work"
