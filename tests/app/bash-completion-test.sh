#!/usr/bin/env bash
# The bash completion as bash runs it: writes it with mendrix-make-docs, loads it in a plain bash
# (no bash-completion package) and completes a table of command lines, as bash splits them
# (an "=" is a word of its own). Usage: bash-completion-test.sh MAKE_DOCS
set -euo pipefail
make_docs="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$make_docs" --bash-completion "$dir/mendrix"
mkdir "$dir/files"
touch "$dir/files/fw.hex" "$dir/files/fw2.hex" "$dir/files/trace.txt"
cd "$dir/files"

failed=0
# expect WANTED WORD...: completing the last WORD of "mendrix WORD..." offers WANTED (sorted).
expect() {
    local wanted="$1"
    shift
    local got
    got=$(bash --norc -c '. "$1"; shift
        COMP_WORDS=(mendrix "$@"); COMP_CWORD=$#
        _mendrix mendrix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ "$dir/mendrix" "$@" |
        LC_ALL=C sort | paste -sd ' ')
    if [ "$got" = "$wanted" ]; then
        echo "ok:   mendrix $* -> $got"
    else
        echo "FAIL: mendrix $* -> '$got', wanted '$wanted'"
        failed=1
    fi
}
expect "--verbose --verify --version" --ver
expect "--simulate --simulate=" --sim
expect "--cli" --json --c
expect "--help" --he
expect "fw.hex fw2.hex" --image fw
expect "fw.hex fw2.hex trace.txt" --cli --image ""
expect "trace.txt" --trace = tr
expect "fw.hex fw2.hex trace.txt" --trace =
expect "" --list fw
exit $failed
