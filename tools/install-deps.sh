#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Tarn need.
set -e
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
    g++ cmake make pkg-config \
    qt6-base-dev libqt6opengl6-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri \
    qhull-bin libqhull-dev \
    libopenimageio-dev \
    libbenchmark-dev \
    clang libclang-rt-dev libomp-dev \
    xvfb xauth
