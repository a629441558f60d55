#!/usr/bin/env bash
# Fails when one of the product's shared libraries leaves a call to a function it defines itself to be
# bound when it is loaded. The programs export their symbols, and a test program defines, compiled
# without optimisation, many of the inline and template functions a library defines too: such a call
# would run the program's copy. Linked with -Bsymbolic-functions, a library binds those calls to its
# own copies, and none of its dynamic relocations names one of its own functions.
# Run as: LibrariesBindTheirOwnFunctions.sh <shared library>...
set -uo pipefail

failed=0
for library in "$@"; do
  # From the dynamic symbols, the functions the library defines (a "DF" symbol in a section of its
  # own); from the dynamic relocations, those of them a relocation names.
  own=$(objdump -T -R "$library" | awk '
    { for (i = 1; i < NF; ++i) if ($i == "DF" && $(i + 1) != "*UND*") { defined[$NF] = 1; ++functions } }
    $2 ~ /^R_/ { name = $3; sub(/[@+].*/, "", name); if (name in defined) named[name] = 1 }
    END {
      if (!functions) exit 2
      for (name in named) print name
    }')
  if (($? != 0)); then
    echo "$library: no function found in its dynamic symbols"
    failed=1
  elif [[ -n $own ]]; then
    echo "$(basename "$library"): $(wc -l <<<"$own") of the functions it defines are bound when it is loaded, such as"
    sort <<<"$own" | head -n 5 | c++filt | cut -c 1-160 | sed 's/^/  /'
    failed=1
  fi
done
exit $failed
