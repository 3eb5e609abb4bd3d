#!/usr/bin/env bash
# COMPLETION=FILE tests/package/completion-check.sh
# Calls the completion of ombrel-cli as bash does on Tab: COMP_LINE,
# COMP_POINT and COMP_WORDS split at blanks and at the word-break
# characters, for a table of lines; each must offer what it lists and leave
# out what it rules out.
set -uo pipefail
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$COMPLETION"

here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
cd "$here" || exit 1
mkdir photos
touch disc.iso notes.txt

failures=0

# complete LINE: COMPREPLY as the completion leaves it for the end of LINE.
complete_line() {
  local line=$1 word="" c i
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=""
    elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      COMP_WORDS+=("$c")
      word=""
    else
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _ombrel_cli ombrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# expect LINE OFFERED RULED_OUT: every word of OFFERED is offered, none of
# RULED_OUT.
expect() {
  local line=$1 offered=$2 ruled_out=${3-} word
  complete_line "$line"
  local got=" ${COMPREPLY[*]} "
  for word in $offered; do
    [[ $got == *" $word "* ]] || { echo "'$line' does not offer '$word': got${got% }" >&2; failures=$((failures + 1)); }
  done
  for word in $ruled_out; do
    [[ $got != *" $word "* ]] || { echo "'$line' offers '$word'" >&2; failures=$((failures + 1)); }
  done
}

COMP_WORDBREAKS=${COMP_WORDBREAKS:-$' \t\n"\'><=;|&(:'}

# Commands, and the options of the command on the line with the global ones.
expect "ombrel-cli " "burn burn-iso check drives eject erase image info load speeds" "photos"
expect "ombrel-cli bu" "burn burn-iso" "erase"
expect "ombrel-cli --no-system-drives er" "erase"
expect "ombrel-cli burn --no-" "--no-joliet --no-import --no-rock-ridge --no-burnproof --no-system-drives" "--full"
expect "ombrel-cli erase --f" "--full" "--finalize"
expect "ombrel-cli image --" "--output --verify --udf --volume-id --virtual-drive" "--speed --drive"
# Files for PATH and FILE arguments and for options that take a file.
expect "ombrel-cli burn " "photos disc.iso notes.txt"
expect "ombrel-cli burn-iso d" "disc.iso" "notes.txt"
expect "ombrel-cli image -o " "disc.iso photos"
expect "ombrel-cli --trace n" "notes.txt"
expect "ombrel-cli burn --speed " "max 4x"
expect "ombrel-cli check -V " "" "photos disc.iso"
# The virtual drive: its medium file, then profiles, then options.
expect "ombrel-cli --virtual-drive di" "disc.iso"
expect "ombrel-cli --virtual-drive /tmp/x.img:dvd+" "dvd+r dvd+rw dvd+r-dl" "dvd-r cdr"
expect "ombrel-cli --virtual-drive /tmp/x.img:" "none cdr bd-re dvd-rw-seq"
expect "ombrel-cli --virtual-drive /tmp/x.img:cdr:wri" "write-error=" "cdr"
expect "ombrel-cli --virtual-drive /tmp/x.img:cdr:4x,sync" "4x,sync-error 4x,sync-error="
expect "ombrel-cli --virtual-drive /tmp/x.img:bd-r:e" "empty-tray" "bd-re"
# Drives: the numbers of the drives on the line, the devices and the media.
devices=$(compgen -G '/dev/sr[0-9]*' | wc -l)
expect "ombrel-cli --virtual-drive /tmp/a.img:cdr --virtual-drive=/tmp/b.img:dvd+rw burn -d " \
  "$((devices)) $((devices + 1)) /tmp/a.img /tmp/b.img" "$((devices + 2)) photos"
expect "ombrel-cli --no-system-drives --virtual-drive /tmp/a.img:cdr info --drive " "0 /tmp/a.img" "1 /dev/sr0"

if [ $failures -ne 0 ]; then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "completion: every case offered what it should"
