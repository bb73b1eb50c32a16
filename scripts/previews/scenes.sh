#!/usr/bin/env bash
# The self-test's scenes as the software canvas draws them: each primitive, blend and
# effect on its own and the painters' pictures, in target/preview/scenes/.
# Called by `make preview` with the tool and the output folder.
set -euo pipefail
tool=$1 out=$2
"$tool" scenes --out "$out/scenes"
