#!/usr/bin/env bash
# tests/package/check-package.sh BUILD_DIR
# Builds the Debian package from BUILD_DIR (cpack -G DEB, into a folder of
# its own) and checks it as the distribution's tools do: lintian, the
# desktop entry, the AppStream data, the manual pages, the programs'
# hardening, and the bash
# completion, scripted through COMP_WORDS as bash calls it.
set -euo pipefail
# The programs' texts are read in English below, whatever the caller's language.
unset LANGUAGE
export LC_ALL=C.UTF-8
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- the package -------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/ombrel_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsystemd0 libqt6widgets6; do
  [[ $depends == *"$library "* || $depends == *"$library," ]] || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
# Both programs carry Debian's hardening: PIE, stack protector, fortified
# functions, full RELRO, BIND_NOW. hardening-check's control flow check
# wants the IBT/SHSTK note, which no program linked on Debian 12 has (its
# C start files lack it); the code built with -fcf-protection shows instead
# as the endbr64 landing pads at its functions' entries (the start files
# bring two).
hardening-check --nocfprotection "$root/usr/bin/ombrel" "$root/usr/bin/ombrel-cli" || fail "hardening-check"
for program in ombrel ombrel-cli; do
  pads=$(objdump -d --no-show-raw-insn "$root/usr/bin/$program" | grep -c endbr64 || true)
  [ "$pads" -gt 100 ] || fail "$program has $pads endbr64 landing pads: built without -fcf-protection?"
done
for file in usr/bin/ombrel usr/bin/ombrel-cli usr/share/doc/ombrel/copyright \
            usr/share/doc/ombrel/changelog.Debian.gz usr/share/icons/hicolor/scalable/apps/ombrel.svg \
            usr/share/ombrel/translations/ombrel_de.qm usr/share/locale/de/LC_MESSAGES/ombrel-cli.mo; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/ombrel.png
  if [ ! -f "$icon" ]; then
    fail "the package lacks the ${size}x${size} icon"
  elif [ "$(file -b "$icon" | grep -o '[0-9]* x [0-9]*')" != "$size x $size" ]; then
    fail "the ${size}x${size} icon is $(file -b "$icon")"
  fi
done
# Both programs tell the package's version, without a display.
upstream=$(dpkg-deb -f "$deb" Version)
upstream=${upstream%-*}
for program in ombrel ombrel-cli; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version 2>&1) || fail "$program --version failed: $said"
  [ "$said" = "$program $upstream" ] || fail "$program --version says '$said', the package is $upstream"
done
# The command line finds its catalogue where the package puts it, relative
# to the program (here: the unpacked tree).
said=$(LANGUAGE=de "$root/usr/bin/ombrel-cli" burn 2>&1) && fail "ombrel-cli burn without PATH succeeded"
[[ $said == *"PATH ist erforderlich"* ]] || fail "the packaged ombrel-cli does not speak German: $said"
if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x"' | grep .; then
  fail "folders that are not 0755"
fi

# ---- desktop entry, AppStream data -------------------------------------------
desktop=$root/usr/share/applications/ombrel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for type in application/x-cd-image x-content/blank-cd x-content/blank-dvd x-content/blank-bd; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not declare $type"
done
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"

# ---- manual pages -------------------------------------------------------------
for page in ombrel ombrel-cli; do
  file=$root/usr/share/man/man1/$page.1.gz
  if [ ! -f "$file" ]; then
    fail "no manual page $page(1)"
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $page(1): $warnings"
  lexgrog "$file" | grep -q "\"$page - " || fail "lexgrog finds no NAME line in $page(1)"
done
# The page of the command line lists, in each command's part, every option
# that command's --help shows, and the global options in theirs.
cli=$root/usr/bin/ombrel-cli
cli_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/ombrel-cli.1.gz" 2>/dev/null)
# part HEADING: the lines of the page under HEADING, up to the next heading.
part() {
  awk -v heading="$1" '$0 == heading {on = 1; next} on && /^ {0,3}[^ ]/ {exit} on' <<<"$cli_page"
}
# check_options WHAT PART HELP...: every long option HELP shows is in PART
# (each command's --help is said once, in the synopsis).
check_options() {
  local what=$1 text=$2 option
  shift 2
  for option in $("$cli" "$@" --help | awk '/^  -/ {print $1}' | grep -oE -- '--[a-z0-9-]+'); do
    [[ $option == --help && $# -gt 0 ]] && continue
    grep -qE -- "(^ *|, )$option( |$)" <<<"$text" || fail "ombrel-cli(1) lacks $what $option"
  done
}
check_options "the global option" "$(part "GLOBAL OPTIONS")"
commands=$("$cli" --help | awk '/^Subcommands:/ {on = 1; next} on && NF {print $1}')
[ -n "$commands" ] || fail "ombrel-cli --help lists no commands"
for command in $commands; do
  text=$(part "   $command")
  [ -n "$text" ] || fail "ombrel-cli(1) has no part for $command"
  check_options "$command" "$text" "$command"
done
for section in "EXIT STATUS" ENVIRONMENT "VIRTUAL DRIVE" EXAMPLES; do
  grep -q "^$section" <<<"$cli_page" || fail "ombrel-cli(1) has no $section"
done

# The application's page is written by hand: it must still name every
# option the application's --help shows.
app_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/ombrel.1.gz" 2>/dev/null)
for option in $("$root/usr/bin/ombrel" --help | grep -oE '^ +--[a-z0-9-]+'); do
  grep -qE -- "(^ *|, )$option( |$)" <<<"$app_page" || fail "ombrel(1) lacks $option"
done

# ---- bash completion ------------------------------------------------------------
completion=$root/usr/share/bash-completion/completions/ombrel-cli
bash -n "$completion" || fail "bash -n on the completion"
export COMPLETION=$completion
bash "$(dirname "$0")/completion-check.sh" || fail "the completion"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "The package passed every check."
