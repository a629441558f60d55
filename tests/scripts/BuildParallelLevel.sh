#!/usr/bin/env bash
# Fails when a script that builds does not hand the build the job count of CMAKE_BUILD_PARALLEL_LEVEL.
# A stand-in cmake records each build command and fails it, so that no script goes on to build or run
# anything; a stand-in dpkg-query reports every package installed, so nothing is installed either.
# Run as: BuildParallelLevel.sh <source folder>
set -uo pipefail

root=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT

cat >"$fake/cmake" <<'EOF'
#!/usr/bin/env bash
if [[ "${1:-}" == --build ]]; then
  echo "$*" >>"$CALLS"
  exit 1
fi
EOF
cat >"$fake/dpkg-query" <<'EOF'
#!/usr/bin/env bash
printf 'install ok installed'
EOF
chmod +x "$fake/cmake" "$fake/dpkg-query"

failed=0
for script in run test demo render-pages bench fuzz quit-runs; do
  calls="$fake/$script.calls"
  CALLS=$calls PATH="$fake:$PATH" CMAKE_BUILD_PARALLEL_LEVEL=3 "$root/scripts/$script" >/dev/null 2>&1
  if ! grep -qE -- ' -j 3( |$)' "$calls" 2>/dev/null; then
    echo "scripts/$script built with \"$(cat "$calls" 2>/dev/null)\", not with CMAKE_BUILD_PARALLEL_LEVEL=3"
    failed=1
  fi
done
exit $failed
