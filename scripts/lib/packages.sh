# shellcheck shell=bash
# Shared by the scripts (source it): installs the Debian packages a script needs when they are
# missing, as root or through sudo, and runs `apt-get update` at most once per script run.
#
#   need_packages [--with-recommends] PACKAGE...   installs those of PACKAGE not yet installed
#   as_root COMMAND...                             runs COMMAND as root (directly, or with sudo)
#   update_package_lists                           `apt-get update`, once per script run
#
# Packages come without their recommendations unless --with-recommends is given.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages_updated=0
update_package_lists() {
    [ "$packages_updated" -eq 0 ] || return 0
    as_root apt-get update -qq
    packages_updated=1
}

need_packages() {
    local recommends=(--no-install-recommends)
    if [ "${1:-}" = "--with-recommends" ]; then
        recommends=()
        shift
    fi
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "${0##*/}: installing ${missing[*]}" >&2
    update_package_lists
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${recommends[@]}" \
        "${missing[@]}" >/dev/null
}
