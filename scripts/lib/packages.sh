# Debian packages the project's scripts need. Sourced by scripts/test and scripts/demo.
#
# ensure_packages PKG...: installs what is missing when running as root; otherwise prints
# the exact apt-get line to run and exits non-zero. A name with ":i386" needs the i386
# architecture, which is added first.

package_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

ensure_packages() {
  local missing=() package
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local needs_i386=0
  for package in "${missing[@]}"; do
    case $package in *:i386) needs_i386=1 ;; esac
  done
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    [ $needs_i386 -eq 1 ] && echo "  sudo dpkg --add-architecture i386" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing Debian packages: ${missing[*]}" >&2
  if [ $needs_i386 -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building and testing natively needs.
NATIVE_PACKAGES=(cmake ninja-build g++ clang clang-tidy clang-format make binutils googletest libgtest-dev gfortran git
                 python3)
# The sanitizer runtimes of the asan and tsan presets (g++ normally brings them).
NATIVE_PACKAGES+=(libasan8 libubsan1 libtsan2)

# What the win32 and win64 cross builds and their tests under Wine need (googletest's sources
# come with the native list).
WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 gfortran-mingw-w64-i686
                  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386)

# What chainhost, the reference host, needs: header-only libraries to build it, and gnuplot
# to draw its pictures (optional at run time; the tests and the demo use it).
HOST_PACKAGES=(nlohmann-json3-dev libboost-dev libcli11-dev libeigen3-dev gnuplot-nox)
NATIVE_PACKAGES+=("${HOST_PACKAGES[@]}")
# Google Benchmark for bench/ (built by default, smoke-run by the tests) and valgrind for
# bench/callgrind.sh.
NATIVE_PACKAGES+=(libbenchmark-dev valgrind)
# What scripts/bench needs beyond that: perf, to sample where chainhost's time goes, and
# the peers chainhost is measured against (bench/peers/): SUNDIALS (CVODE), and scipy's
# solve_ivp for Debian's own python3 (the one bench/peers/scipy_peer.sh runs).
BENCH_PACKAGES=(linux-perf libsundials-dev python3-scipy python3-numpy)
