#!/usr/bin/env bash
# Checks the layout's rules:
#  - nothing under orvantix/platform includes a folder above the platform
#    layer, and orvantix/core includes no other folder;
#  - the libraries that must stay free of widgets (ai, the TODO records and
#    store, recognition, telemetry, core) bring no Qt Widgets into a program;
#  - only the journal's library brings libsystemd;
#  - the tray program's library (app) brings neither the web engine nor
#    text recognition: those run in the result process.
#   layout-check.sh SOURCE_DIR LINK_CLOSURES_FILE
set -uo pipefail
source_dir=$1
closures=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

above='ai|app|recognition|resources|results|settings|telemetry|todo|updates|windows'
if found=$(grep -rnE "#include \"($above)/" "$source_dir/orvantix/platform"); then
  fail "the platform layer includes a folder above it:"$'\n'"$found"
fi
if found=$(grep -rnE '#include "[A-Za-z_]+/' "$source_dir/orvantix/core" | grep -v '#include "core/'); then
  fail "core includes another folder:"$'\n'"$found"
fi

closure() { sed -n "s/^$1: //p" "$closures"; }
for target in orvantix_core orvantix_ai orvantix_todo orvantix_todo_store orvantix_recognition orvantix_telemetry; do
  line=$(closure "$target")
  [[ -n $line || $target == orvantix_core ]] || fail "no link closure for $target in $closures"
  [[ ";$line;" == *";Qt6::Widgets;"* ]] && fail "$target brings Qt Widgets: $line"
done
while IFS= read -r entry; do
  target=${entry%%:*}
  [[ $target == orvantix_platform_journal ]] && continue
  [[ "${entry#*: };" == *"PkgConfig::SYSTEMD;"* ]] && fail "$target brings libsystemd"
done <"$closures"
grep -q '^orvantix_platform_journal: .*PkgConfig::SYSTEMD' "$closures" || fail "the journal does not link libsystemd"
app=$(closure orvantix_app)
[[ -n $app ]] || fail "no link closure for orvantix_app in $closures"
for heavy in Qt6::WebEngineCore Qt6::WebEngineWidgets PkgConfig::TESSERACT orvantix_recognition orvantix_windows; do
  [[ ";$app;" == *";$heavy;"* ]] && fail "the tray program brings $heavy"
done
grep -q '^orvantix_results: .*Qt6::WebEngineWidgets' "$closures" || fail "the result process does not bring the web engine"

((failures == 0)) || exit 1
echo "layout rules hold"
