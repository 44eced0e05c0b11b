#!/usr/bin/env bash
# The README's capture examples run as written: every command of the sh block between the
# "capture section: start" and "capture section: end" marks runs in a scratch folder, from
# a link to the program there (as `cd build/show` would have it). Each must end with exit
# code 0, or the one its comment names ("# exit 7: ..."), and write every file it names.
# Usage: readme_capture.sh README SHOW_DIR
set -euo pipefail
readme="$1"
show="$(cd "$2" && pwd)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ln -s "$show/vortalo-capture" "$out/vortalo-capture"

awk '/capture section: start/ { on = 1 } /capture section: end/ { on = 0 }
     on && /^```sh/ { block = 1; next } on && /^```/ { block = 0 }
     block && /^\.\/vortalo-capture/ { print }' "$readme" > "$out/commands"
[ "$(wc -l < "$out/commands")" -ge 5 ] || { echo "no capture commands found in $readme"; exit 1; }
have_ffmpeg=$(command -v ffmpeg > /dev/null && echo yes || echo no)

while IFS= read -r line; do
  command="${line%%#*}"
  comment="${line#"$command"}"
  expected=0
  if [[ "$comment" =~ ^#\ exit\ ([0-9]+) ]]; then expected="${BASH_REMATCH[1]}"; fi
  if [[ "$command" =~ --video|--lossless ]] && [ "$have_ffmpeg" = no ]; then
    echo "ffmpeg not installed, not run: $command"
    continue
  fi
  set +e
  (cd "$out" && bash -c "$command" > "$out/stdout" 2> "$out/stderr")
  code=$?
  set -e
  [ "$code" = "$expected" ] ||
    { echo "README: '$command' ended with exit code $code, not $expected"; cat "$out/stderr"; exit 1; }
  # The files it names: after --png (past the position), --png-every, --wav, --video,
  # --lossless and a redirection.
  read -r -a words <<< "$command"
  for ((i = 0; i < ${#words[@]} - 1; i++)); do
    value="${words[i + 1]}"
    case "${words[i]}" in
      --png) file="${value##*:}" ;;
      --png-every) file="${value#*:}" ;;
      --wav | --video | --lossless | '>') file="$value" ;;
      *) continue ;;
    esac
    if [ -d "$out/$file" ]; then
      [ -n "$(ls -A "$out/$file")" ] || { echo "README: '$command' left $file empty"; exit 1; }
    else
      [ -s "$out/$file" ] || { echo "README: '$command' did not write $file"; exit 1; }
    fi
  done
done < "$out/commands"
echo "README capture commands: $(wc -l < "$out/commands") run as written"
