#!/usr/bin/env bash
# Fetches the lavapipe Vulkan driver of Debian's bookworm-backports (Mesa 25)
# into build/mesa-backports/, beside the system's Mesa 22 and without
# installing it: the terrain program tests run their bindless program on it,
# since it offers texture binding arrays and Mesa 22's lavapipe does not.
# Every other test keeps the system driver, so their pictures do not change.
# Leaves build/mesa-backports/lvp_icd.json, an ICD file for VK_DRIVER_FILES;
# when anything fails it says so and leaves no ICD file, and those tests skip.
# Quick when done: it only checks that the library is there and that the ICD
# file is whole and names it where it is now (a build folder moved or copied
# keeps the old absolute path; a fetch starts again then).
set -uo pipefail
cd "$(dirname "$0")/.."
DEST="$PWD/build/mesa-backports"
ICD="$DEST/lvp_icd.json"
LIB="$DEST/lib/libvulkan_lvp.so"
LIBRARY_LINE="        \"library_path\": \"$LIB\","

if [ -f "$LIB" ] && [ -f "$ICD" ] && grep -qxF "$LIBRARY_LINE" "$ICD" && [ "$(tail -n 1 "$ICD")" = "}" ]; then
  exit 0
fi

skip() {
  echo "[setup] skipped the backports lavapipe (the bindless terrain program tests will skip): $*"
  rm -f "$ICD" "$ICD.partial"
  exit 0
}

# Runs apt-get with a bound on its time: where the package proxy or its name
# lookup is slow, apt's own waits would hold setup for many minutes.
bounded_apt_get() {
  timeout -k 10 300 apt-get "$@"
}

# Why an apt-get run failed: its last line, or that it ran out of time.
apt_failure() {
  if [ "$1" -eq 124 ] || [ "$1" -eq 137 ]; then
    echo "it took more than 300 s"
  else
    tail -1 "$2"
  fi
}

echo "[setup] fetching the backports lavapipe into build/mesa-backports"
APT="$DEST/apt"
rm -rf "$DEST"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/debs" "$DEST/lib" || skip "cannot make $DEST"
# A source list of its own: the machine's apt sources and lists stay as they are.
cat > "$APT/backports.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
options=(-qq
  -o Dir::Etc::sourcelist="$APT/backports.sources" -o Dir::Etc::sourceparts=/dev/null
  -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache"
  -o APT::Sandbox::User=root
  -o Acquire::Retries=0 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20)
bounded_apt_get "${options[@]}" update >"$APT/update.log" 2>&1 ||
  skip "apt-get update failed: $(apt_failure $? "$APT/update.log")"
# Only the driver: with its other dependencies at Debian 12's versions, its
# library still resolves every symbol (checked below), and the newer libdrm
# its package asks for serves the display paths, which lavapipe without a
# window never takes.
(cd "$APT/debs" && bounded_apt_get "${options[@]}" download mesa-vulkan-drivers/bookworm-backports) \
  >"$APT/download.log" 2>&1 || skip "apt-get download failed: $(apt_failure $? "$APT/download.log")"
deb=$(ls "$APT"/debs/mesa-vulkan-drivers_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || skip "no mesa-vulkan-drivers package was downloaded"
dpkg -x "$deb" "$APT/root" || skip "dpkg -x failed on $deb"
cp "$APT/root/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so" "$LIB" || skip "the package has no libvulkan_lvp.so"
version=$(dpkg-deb -f "$deb" Version)
api=$(sed -n 's/.*"api_version": *"\([^"]*\)".*/\1/p' "$APT/root/usr/share/vulkan/icd.d/lvp_icd.json")
rm -rf "$APT/root" "$APT/debs" "$APT/cache"
missing=$(LD_LIBRARY_PATH="$DEST/lib" ldd -r "$LIB" 2>&1 | grep -E 'not found|undefined symbol')
[ -z "$missing" ] || skip "libvulkan_lvp.so lacks: $missing"
# Written whole or not at all: an interrupted run leaves no half ICD file.
cat > "$ICD.partial" <<EOF || skip "cannot write $ICD"
{
    "file_format_version": "1.0.0",
    "ICD": {
$LIBRARY_LINE
        "api_version": "${api:-1.3.0}"
    }
}
EOF
mv -f "$ICD.partial" "$ICD" || skip "cannot write $ICD"
echo "$version" > "$DEST/version"
echo "[setup] backports lavapipe $version ready: $ICD"
