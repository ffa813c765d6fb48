#!/usr/bin/env bash
# Fails when a function of the command's code (cli/ and cli/media/, not the
# tests) has a cyclomatic complexity above LIMIT, as pmccabe counts it
# (both its modified and its traditional count). Exit 77: pmccabe missing.
# Usage: check-complexity.sh LIMIT CLI_SOURCE_DIR
set -euo pipefail
limit="$1" dir="$2"
if ! command -v pmccabe >/dev/null; then
  echo "pmccabe is not installed (apt-get install pmccabe)" >&2
  exit 77
fi
report="$(pmccabe "$dir"/*.cpp "$dir"/media/*.cpp 2>/dev/null | sort -k2,2nr)"
echo "most complex:"
echo "$report" | head -5
over="$(echo "$report" | awk -v limit="$limit" '$1 > limit || $2 > limit')"
if [ -n "$over" ]; then
  echo "error: functions more complex than $limit:" >&2
  echo "$over" >&2
  exit 1
fi
