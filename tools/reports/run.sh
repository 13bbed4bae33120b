#!/usr/bin/env bash
# The brand's reports service and its dashboard (tools/reports/README.md).
#   tools/reports/run.sh [--db URL] [--host H] [--port N] [--raw-days N] [--codepage CP]
# Debian's Python with Debian's packages (the set-up installs them); the charting library of the
# dashboard is put into static/vendor/ from npm when it is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/vendor.sh" >&2
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 -m reports "$@"
