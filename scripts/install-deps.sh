#!/bin/sh
# Installs everything the program and its tests need (Debian, as root).
# desktop-file-utils and appstream validate the installed desktop entry and
# AppStream data (tests/install); dpkg-dev's dpkg-shlibdeps gives the Debian
# package its dependencies and file finds the programs for it (cpack -G DEB);
# man-db reads the manual page.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config git ca-certificates \
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5sql5-sqlite libsqlite3-dev libqt5svg5-dev \
  libquazip1-qt5-dev libplist-dev libcurl4-openssl-dev libssl-dev \
  qtkeychain-qt5-dev libexif-dev zlib1g-dev kimageformat-plugins \
  libimobiledevice-dev libirecovery-1.0-dev libusbmuxd-dev libimobiledevice-utils usbmuxd \
  fonts-dejavu-core fonts-noto-color-emoji xvfb xauth zip unzip \
  desktop-file-utils appstream dpkg-dev file man-db
