#!/usr/bin/env bash
# The hand-written manual pages against the programs: the options the page's OPTIONS section
# describes are exactly those --help lists (both ways), the exit statuses too, every section
# a reader looks for is there, the window's KEYS are the keys its --help lists (both ways),
# man renders the page without a warning, and the desktop entry's commands use only options
# the page describes.
#
# Options that a page describes before the program has them are listed in PLANNED below.
# When a program gains one, --help lists it and this test says to take it off PLANNED; when
# an option is added, renamed or removed, the page must follow.
# Usage: manual_pages.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
failures=0
fail() { echo "manual pages: $*" >&2; failures=$((failures + 1)); }

declare -A PLANNED=(
  [vortalo]=""
  [vortalo-capture]=""
)
declare -A SECTIONS=(
  [vortalo]="NAME SYNOPSIS DESCRIPTION OPTIONS KEYS EXIT_STATUS ENVIRONMENT FILES EXAMPLES SEE_ALSO"
  [vortalo-capture]="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT FILES EXAMPLES SEE_ALSO"
)

# The lines of one section (.SH NAME up to the next .SH) of a roff page.
section() { awk -v want="$2" '/^\.SH /{on = ($0 == ".SH " want || $0 == ".SH \"" want "\"")} on' "$1"; }
# The term of every .TP paragraph of a section: the line after .TP, with roff's \- as -.
terms() { awk 'prev == ".TP" {print} {prev = $1}' | sed 's/\\-/-/g'; }
# Differences between two sorted lists: "only in A" and "only in B".
only_in() { comm -23 <(tr ' ' '\n' <<< "$1" | sed '/^$/d' | sort -u) <(tr ' ' '\n' <<< "$2" | sed '/^$/d' | sort -u) | xargs; }

for program in vortalo vortalo-capture; do
  page="$build/man/$program.6"
  [[ -f "$page" ]] || { fail "$page is missing"; continue; }
  # The window program is asked with no display, so that asking never opens a window.
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$build/show/$program" --help) ||
    { fail "$program --help failed"; continue; }

  for name in ${SECTIONS[$program]}; do
    grep -qx "\.SH \"\?${name//_/ }\"\?" "$page" || fail "$program.6 has no ${name//_/ } section"
  done
  grep -q '^\.TH [^ ]* 6 ' "$page" || fail "$program.6 is not in section 6"

  page_options=$(section "$page" OPTIONS | terms | grep -oE '^\.[BIR]+ --[a-z0-9-]+' | awk '{print $2}' | xargs)
  help_options=$(grep -oE '^ +--[a-z0-9-]+' <<< "$help" | xargs)
  planned=${PLANNED[$program]}
  landed=$(only_in "$planned" "$(only_in "$planned" "$help_options")")
  [[ -z "$landed" ]] || fail "$program --help lists $landed now: take it off PLANNED in $0"
  missing=$(only_in "$help_options $planned" "$page_options")
  [[ -z "$missing" ]] || fail "$program.6 does not describe $missing (in --help or PLANNED)"
  extra=$(only_in "$page_options" "$help_options $planned")
  [[ -z "$extra" ]] || fail "$program.6 describes $extra, which --help does not list (a planned option? add it to PLANNED)"

  page_codes=$(section "$page" "EXIT STATUS" | terms | grep -oE '^\.B [0-9]+$' | awk '{print $2}' | xargs)
  help_codes=$(sed -n '/^exit codes:/,$p' <<< "$help" | grep -oE '^ +[0-9]+ ' | xargs)
  [[ -n "$help_codes" ]] || fail "$program --help lists no exit codes"
  [[ "$page_codes" == "$help_codes" ]] ||
    fail "$program.6 has the exit statuses '$page_codes', --help '$help_codes'"

  # Keys: in the page, the bold words (\fB...\fR) of each KEYS term; in --help, the names
  # before the description in its "keys:" list, split at commas.
  if [[ $program == vortalo ]]; then
    page_keys=$(section "$page" KEYS | terms | grep -oE '\\fB[^\\]*\\fR' | sed 's/^\\fB//; s/\\fR$//' | sort -u)
    help_keys=$(sed -n '/^keys:/,/^[^ ]/p' <<< "$help" | grep '^  ' | sed -E 's/^  (.*[^ ]) {2,}.*/\1/' |
      sed 's/, /\n/g' | sort -u)
    [[ -n "$help_keys" ]] || fail "vortalo --help lists no keys"
    missing=$(comm -23 <(echo "$help_keys") <(echo "$page_keys") | paste -sd' ')
    [[ -z "$missing" ]] || fail "vortalo.6 KEYS does not name: $missing"
    extra=$(comm -13 <(echo "$help_keys") <(echo "$page_keys") | paste -sd' ')
    [[ -z "$extra" ]] || fail "vortalo.6 KEYS names keys --help does not list: $extra"
  fi

  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$warnings" ]] || fail "man warns about $program.6: $warnings"
  if [[ $program == vortalo ]]; then
    for option in $(sed -n 's/^Exec=//p' "$source/dist/vortalo.desktop" | grep -oE -- '--[a-z0-9-]+'); do
      grep -qw -- "$option" <<< "$page_options" || fail "the desktop entry uses $option, which vortalo.6 does not describe"
    done
  fi
done
((failures == 0)) || exit 1
echo "manual pages: both pages match --help"
