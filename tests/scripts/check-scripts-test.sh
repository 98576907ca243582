#!/usr/bin/env bash
# Runs scripts/check-scripts.sh on its fixtures: it must fail and report
# exactly the offences of bash4.expected (every line under a "refused"
# heading, nothing under an "accepted" one).
set -euo pipefail
cd "$(dirname "$0")/../.."
if output=$(bash scripts/check-scripts.sh tests/scripts/bash4.sh tests/scripts/bash4.mk); then
  echo "check-scripts.sh passed its fixtures, which use bash 4 features" >&2
  exit 1
fi
if ! diff -u tests/scripts/bash4.expected <(printf '%s\n' "$output"); then
  echo "check-scripts.sh: the offences found differ from tests/scripts/bash4.expected (above)" >&2
  exit 1
fi
echo "check-scripts.sh: its fixtures' $(wc -l <tests/scripts/bash4.expected | tr -d ' ') offences found, nothing else."
