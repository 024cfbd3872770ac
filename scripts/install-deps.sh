#!/usr/bin/env bash
# Installs what Corvane's build and tests need on Debian 12 or Ubuntu 24.04 (or newer), and
# any further packages named as arguments (scripts/package.sh names its packaging tools).
# Idempotent: asks dpkg first and touches apt only for what is missing.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The one list of packages (docs/dependencies.md says why each is there).
PACKAGES=(
  cmake                  # 3.25 or newer
  ninja-build
  g++
  qt6-base-dev           # Qt Core, Gui, Widgets, Network, Test
  qt6-qpa-plugins        # the offscreen platform the GUI tests use
  qt6-translations-l10n  # Qt's own texts in Hebrew (qtbase_he.qm), also shipped to Windows
  libgl-dev              # Qt6Gui's CMake package looks for OpenGL
  iputils-ping           # `ping`, run by every sweep
  net-tools              # `arp`, read for MAC addresses
  iproute2               # `ip`, which builds the test lab
  nftables               # `nft`: lab hosts that drop ping, as a host firewall does
  util-linux             # unshare and nsenter for the test namespaces
  openssl                # tests make their own certificate authority
  ca-certificates        # the trust store the WAN lookup verifies against
  fonts-noto-core        # Hebrew
  fonts-noto-color-emoji
  fonts-liberation2      # metric-compatible Arial
  fonts-dejavu-core
  xvfb                   # X servers for the starts of the real program (tests/smoke)
  python3-xlib           # ... and what drives its window there, as a technician's hands do
  clang-format           # the style check of .ci/run (scripts/check-format.sh)
  ieee-data              # the IEEE MAC registry, built into the vendor table
  python3                # turns that registry into C++ at build time
  "$@"
)

# The test lab's own name servers, which tests/lab/tst_lan_names runs inside its namespaces
# only: Samba's nmbd, avahi-daemon and the D-Bus it talks to. Where systemd runs, or no
# policy-rc.d keeps services from starting, installing them would start them at once on this
# machine's own network; there they are installed only when asked for (CORVANE_LAB_DAEMONS=1),
# and the test leaves their rows out (under CI=true it fails instead).
if [ "${CORVANE_LAB_DAEMONS:-}" = 1 ] ||
  { [ ! -d /run/systemd/system ] && [ -x /usr/sbin/policy-rc.d ] && ! /usr/sbin/policy-rc.d nmbd start >/dev/null 2>&1; }; then
  PACKAGES+=(samba avahi-daemon dbus)
fi

install_missing "${PACKAGES[@]}"

# The presets need CMake 3.25.
version=$(cmake --version | sed -n '1s/[^0-9]*\([0-9][0-9.]*\).*/\1/p')
if ! printf '3.25\n%s\n' "$version" | sort -V -C; then
  echo "install-deps: CMake $version is older than 3.25; use Debian 12, Ubuntu 24.04 or newer" >&2
  exit 1
fi
