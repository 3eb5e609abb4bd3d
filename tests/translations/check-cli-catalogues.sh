#!/usr/bin/env bash
# tests/translations/check-cli-catalogues.sh SOURCE_DIR
#   Every catalogue of the command line (po/LANG.po) translates every text
#   marked in cli/ as it is now: none missing, untranslated or fuzzy, and
#   each translation keeps its format's placeholders (msgfmt -c).
set -euo pipefail
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same extraction as the ombrel-update-po target.
mapfile -t sources < <(ls cli/*.h cli/*.cpp | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --output="$work/now.pot" "${sources[@]}"
status=0
for po in po/*.po; do
  if ! stats=$(LC_ALL=C msgfmt -c --statistics -o /dev/null "$po" 2>&1); then
    echo "$po: $stats"
    status=1
    continue
  fi
  case $stats in
    *untranslated* | *fuzzy*) echo "$po: $stats"; status=1 ;;
  esac
  if ! msgcmp "$po" "$work/now.pot"; then
    echo "$po: texts of cli/ without a translation (cmake --build BUILD --target ombrel-update-po, then translate)"
    status=1
  fi
done
[ "$status" = 0 ] && echo "command-line catalogues complete: $(ls po/*.po | tr '\n' ' ')"
exit "$status"
