#!/usr/bin/env bash
# Installs what is missing, builds and starts Kivo. Arguments go to the program.
set -euo pipefail
kivo="$("$(dirname "${BASH_SOURCE[0]}")/build-program.sh")"
exec "$kivo" "$@"
