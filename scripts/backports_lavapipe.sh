#!/usr/bin/env bash
# Fetches the lavapipe Vulkan driver of Debian's bookworm-backports (Mesa 25)
# into build/mesa-backports/, beside the system's Mesa 22 and without
# installing it: the terrain program tests run their bindless program on it,
# since it offers texture binding arrays and Mesa 22's lavapipe does not.
# Every other test keeps the system driver, so their pictures do not change.
# Leaves build/mesa-backports/lvp_icd.json, an ICD file for VK_DRIVER_FILES;
# when anything fails it says so and leaves no ICD file, and those tests skip.
# Quick when done: it only checks that the ICD file and its library are there.
set -uo pipefail
cd "$(dirname "$0")/.."
DEST="$PWD/build/mesa-backports"
ICD="$DEST/lvp_icd.json"
LIB="$DEST/lib/libvulkan_lvp.so"

if [ -f "$ICD" ] && [ -f "$LIB" ]; then
  exit 0
fi

skip() {
  echo "[setup] skipped the backports lavapipe (the bindless terrain program tests will skip): $*"
  rm -f "$ICD"
  exit 0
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
  -o APT::Sandbox::User=root)
apt-get "${options[@]}" update >"$APT/update.log" 2>&1 || skip "apt-get update failed: $(tail -1 "$APT/update.log")"
# Only the driver: with its other dependencies at Debian 12's versions, its
# library still resolves every symbol (checked below), and the newer libdrm
# its package asks for serves the display paths, which lavapipe without a
# window never takes.
(cd "$APT/debs" && apt-get "${options[@]}" download mesa-vulkan-drivers/bookworm-backports) \
  >"$APT/download.log" 2>&1 || skip "apt-get download failed: $(tail -1 "$APT/download.log")"
deb=$(ls "$APT"/debs/mesa-vulkan-drivers_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || skip "no mesa-vulkan-drivers package was downloaded"
dpkg -x "$deb" "$APT/root" || skip "dpkg -x failed on $deb"
cp "$APT/root/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so" "$LIB" || skip "the package has no libvulkan_lvp.so"
version=$(dpkg-deb -f "$deb" Version)
api=$(sed -n 's/.*"api_version": *"\([^"]*\)".*/\1/p' "$APT/root/usr/share/vulkan/icd.d/lvp_icd.json")
rm -rf "$APT/root" "$APT/debs" "$APT/cache"
missing=$(LD_LIBRARY_PATH="$DEST/lib" ldd -r "$LIB" 2>&1 | grep -E 'not found|undefined symbol')
[ -z "$missing" ] || skip "libvulkan_lvp.so lacks: $missing"
cat > "$ICD" <<EOF
{
    "file_format_version": "1.0.0",
    "ICD": {
        "library_path": "$LIB",
        "api_version": "${api:-1.3.0}"
    }
}
EOF
echo "$version" > "$DEST/version"
echo "[setup] backports lavapipe $version ready: $ICD"
