#!/usr/bin/env bash
# The Windows installer under wine: installs silently, checks what it put where, runs the
# installed program headless against the virtual tablet to "Burn success.", uninstalls silently
# and checks that nothing is left. Uses the wine prefix of the environment (WINEPREFIX).
# Usage: install-run-uninstall.sh Mendrix-VERSION-setup.exe
set -euo pipefail

setup="$1"
wine="${MENDRIX_WINE:-/usr/lib/wine/wine64}"
wineserver="$(dirname "$wine")/wineserver"
prefix="${WINEPREFIX:-$HOME/.wine}"
folder="$prefix/drive_c/Program Files/Mendrix"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Mendrix"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mendrix'
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
registered() { "$wine" reg query "$key" >/dev/null 2>&1; }
absent() { ! "$@"; }

[ -f "$setup" ] || { echo "no installer at $setup"; exit 1; }
if [ -e "$folder" ] || [ -e "$menu" ] || registered; then
    echo "Mendrix is installed in $prefix already: this test needs a prefix without it"
    exit 1
fi

# Installers end before their children: wait for every process of the prefix.
"$wine" "$setup" /S
"$wineserver" -w

for file in Mendrix.exe Tolvane.dll configRepairer.ini libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll Uninstall.exe; do
    check "installed $file" test -f "$folder/$file"
done
check "Start-menu entry" test -f "$menu/Mendrix.lnk"
check "entry in the list of installed programs" registered

out="$("$wine" "$folder/Mendrix.exe" --cli --simulate=boot_delay_ms=0 2>&1)" && status=0 || status=$?
check "the installed program exits 0" test "$status" -eq 0
if grep -q '^Burn success\.' <<<"$(tr -d '\r' <<<"$out")"; then
    echo "ok: the installed program updates the virtual tablet"
else
    fail "the installed program did not say 'Burn success.':"
    echo "$out" | tail -5
fi

"$wine" "$folder/Uninstall.exe" /S
"$wineserver" -w

check "program folder removed" absent test -e "$folder"
check "Start-menu folder removed" absent test -e "$menu"
check "entry in the list of installed programs removed" absent registered

if [ "$failures" -ne 0 ]; then
    echo "installer test: $failures check(s) failed"
    exit 1
fi
echo "installer test: install, run and uninstall all passed"
