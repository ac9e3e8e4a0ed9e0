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

# The packages of each stage of scripts/test, in one place: each script installs its own list,
# and scripts/test installs the later stages' lists in the background while the first stage
# builds (install_stage_packages).
build_packages=(ccache cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
                qt6-base-dev libgl-dev xvfb xauth nlohmann-json3-dev appstream libxcb1-dev)
asan_packages=(libclang-rt-dev)
usb_packages=(ccache qemu-system-x86 cpio kmod cmake make g++)
deb_packages=(lintian dpkg-dev)
deb_test_packages=(debootstrap appstream)
# g++ builds the build tools; googletest brings the sources the Windows tests are built from;
# nsis builds the installer. With their recommendations (wine's fonts and the like).
windows_packages=(ccache cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
                  wine googletest nlohmann-json3-dev nsis)
windows_gui_packages=(xvfb xauth)

# install_stage_packages STAGE...: the packages of those stages of scripts/test.
install_stage_packages() {
    local plain=() recommended=() stage
    for stage in "$@"; do
        case "$stage" in
            normal | soak | tsan) plain+=("${build_packages[@]}") ;;
            asan | fuzz) plain+=("${build_packages[@]}" "${asan_packages[@]}") ;;
            usb) plain+=("${usb_packages[@]}") ;;
            package) plain+=("${deb_packages[@]}" "${deb_test_packages[@]}") ;;
            windows) recommended+=("${windows_packages[@]}") ;;
            windows-gui) recommended+=("${windows_packages[@]}"); plain+=("${windows_gui_packages[@]}") ;;
        esac
    done
    [ ${#plain[@]} -eq 0 ] || need_packages "${plain[@]}"
    [ ${#recommended[@]} -eq 0 ] || need_packages --with-recommends "${recommended[@]}"
}
