#!/usr/bin/env bash
# Makes Corvane's packages in dist/, each with the version in its name:
#   corvane_VERSION_ARCH.deb        Debian package, from the release build (CPack)
#   Corvane-VERSION-win64-setup.exe Windows installer (NSIS), from the deployed Windows folder
#   Corvane-VERSION-win64.zip       the same folder as a portable zip
# Usage: scripts/package.sh [deb|windows]... (default: all). Installs the tools it needs,
# builds what is missing (the release preset; the Windows program with
# scripts/build-windows.sh, deployed into build/windows/deploy) and checks the .deb with
# lintian, desktop-file-validate and appstreamcli; it stops at the first failure.
# CORVANE_WINDOWS_DEPLOY=FOLDER packages that deployed Windows folder instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(deb windows)
for target in "${targets[@]}"; do
  case $target in deb | windows) ;; *) echo "package: unknown package kind '$target' (deb, windows)" >&2; exit 2 ;; esac
done

version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
dist=$root/dist
mkdir -p "$dist"
jobs=$(nproc)

# Value of a cache variable of a configured build folder.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

package_deb() {
  ./scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream
  [ -f build/release/build.ninja ] || cmake --preset release
  cmake --build --preset release -j "$jobs"
  rm -rf build/release/cpack
  (cd build/release && cpack -G DEB -B "$PWD/cpack")
  local deb
  deb=build/release/cpack/corvane_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }

  local contents=build/release/cpack/contents
  dpkg-deb -x "$deb" "$contents"
  echo "package: desktop-file-validate"
  desktop-file-validate "$contents"/usr/share/applications/*.desktop
  echo "package: appstreamcli validate"
  # --no-net: the validator would otherwise fetch every URL in the file.
  appstreamcli validate --no-net --pedantic --explain "$contents"/usr/share/metainfo/*.metainfo.xml
  echo "package: lintian"
  lintian --fail-on error --display-info --pedantic "$deb"
  cp "$deb" "$dist/"
  echo "package: made dist/$(basename "$deb")"
}

# NSIS include files for the deployed folder: File lines for the installer; Delete lines and
# the folders deepest first for the uninstaller, so it removes exactly what was installed.
write_nsis_file_lists() { # FOLDER INSTALL_NSH UNINSTALL_NSH
  local folder=$1 dir file path
  : >"$2"
  : >"$3"
  # %P: the path below FOLDER, empty for FOLDER itself.
  while IFS= read -r -d '' dir; do
    echo "SetOutPath \"\$INSTDIR${dir:+\\${dir//\//\\}}\"" >>"$2"
    while IFS= read -r -d '' file; do
      path=${dir:+$dir/}$file
      echo "File \"$folder/$path\"" >>"$2"
      echo "Delete \"\$INSTDIR\\${path//\//\\}\"" >>"$3"
    done < <(find "$folder/$dir" -mindepth 1 -maxdepth 1 -type f -printf '%P\0' | sort -z)
  done < <(find "$folder" -type d -printf '%P\0' | sort -z)
  while IFS= read -r -d '' dir; do
    echo "RMDir \"\$INSTDIR\\${dir//\//\\}\"" >>"$3"
  done < <(find "$folder" -mindepth 1 -type d -printf '%P\0' | sort -rz)
}

package_windows() {
  ./scripts/install-deps.sh nsis zip
  local deployed=${CORVANE_WINDOWS_DEPLOY:-}
  if [ -z "$deployed" ]; then
    # The Windows program against the cached Qt for Windows (built on first use), deployed
    # afresh into build/windows/deploy, so that nothing of an earlier build is packaged.
    ./scripts/build-windows.sh
    deployed=build/windows/deploy
  fi
  [ -f "$deployed/corvane.exe" ] || { echo "package: no corvane.exe in $deployed" >&2; exit 1; }
  if find "$deployed" -name '*[$"]*' | grep -q .; then
    echo "package: a file name in $deployed holds \$ or \", which NSIS would misread" >&2
    exit 1
  fi
  # The website the program links to, for the Apps & features entry.
  local website_host=""
  [ ! -f build/windows/CMakeCache.txt ] || website_host=$(cache_value build/windows CORVANE_WEBSITE_HOST)
  [ -n "$website_host" ] || website_host=$(sed -n 's/^set(CORVANE_WEBSITE_HOST "\([^"]*\)".*/\1/p' CMakeLists.txt)

  local work=build/package-windows
  rm -rf "$work"
  mkdir -p "$work"

  local zip=$dist/Corvane-$version-win64.zip
  mkdir -p "$work/zip"
  cp -a "$deployed" "$work/zip/Corvane-$version"
  rm -f "$zip"
  (cd "$work/zip" && zip -q -r -9 -X "$zip" "Corvane-$version")
  echo "package: made dist/$(basename "$zip")"

  local setup=$dist/Corvane-$version-win64-setup.exe
  write_nsis_file_lists "$(cd "$deployed" && pwd)" "$work/install.nsh" "$work/uninstall.nsh"
  local quad=$version
  while [ "$(tr -cd . <<<"$quad" | wc -c)" -lt 3 ]; do quad=$quad.0; done
  makensis -V2 -NOCD \
    "-DVERSION=$version" "-DVERSION_QUAD=$quad" "-DWEBSITE=https://$website_host/" \
    "-DFILES=$root/$work/install.nsh" "-DUNFILES=$root/$work/uninstall.nsh" "-DOUTFILE=$setup" \
    packaging/windows/corvane.nsi
  echo "package: made dist/$(basename "$setup")"
}

for target in "${targets[@]}"; do
  start=$(date +%s)
  "package_$target"
  echo "package: $target took $(($(date +%s) - start)) s"
done
ls -l "$dist"
