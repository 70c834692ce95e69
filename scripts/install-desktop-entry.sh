#!/usr/bin/env bash
# Installs Orvantix's desktop entry and icon for the current user, so that the
# desktop lists the program and opens orvantix:// links with it.
#   install-desktop-entry.sh [path to the orvantix program]
# Without an argument the entry starts "orvantix" from the PATH.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
applications="$data_home/applications"
icons="$data_home/icons/hicolor/scalable/apps"

program="orvantix"
if [[ $# -ge 1 ]]; then
  program=$(realpath "$1")
  [[ -x "$program" ]] || { echo "Not a program: $program" >&2; exit 1; }
fi

# Exec takes the program as one argument. The desktop entry format quotes an
# argument only when it holds a reserved character; a plain path stays
# unquoted, as the xdg-open of Debian 12 (1.1.3) runs no quoted program at all.
reserved=$' \t\n"\'\\><~|&;$*?#()`'
needs_quotes=0
for ((i = 0; i < ${#program}; i++)); do
  [[ "$reserved" == *"${program:i:1}"* ]] && needs_quotes=1
done
argument="$program"
if ((needs_quotes)); then
  # Inside quotes the format escapes these four with a backslash.
  argument="\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g')\""
fi
# A percent sign would start a field code.
argument="${argument//%/%%}"
# The value is a string: its own escapes apply before the quoting is read.
argument="${argument//\\/\\\\}"
argument="${argument//$'\n'/\\n}"
argument="${argument//$'\t'/\\t}"
mkdir -p "$applications" "$icons"
tmp=$(mktemp "$applications/.orvantix.desktop.XXXXXX")
while IFS= read -r line; do
  if [[ "$line" == Exec=* ]]; then
    printf 'Exec=%s %%u\n' "$argument"
  else
    printf '%s\n' "$line"
  fi
done <"$root/orvantix/resources/orvantix.desktop" >"$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$applications/orvantix.desktop"
install -m 644 "$root/orvantix/resources/icons/orvantix.svg" "$icons/orvantix.svg"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" || true
fi
# Make it the handler of orvantix:// links (in the user's mimeapps.list).
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default orvantix.desktop x-scheme-handler/orvantix || true
elif command -v gio >/dev/null 2>&1; then
  gio mime x-scheme-handler/orvantix orvantix.desktop >/dev/null || true
fi
echo "Installed $applications/orvantix.desktop"
