#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job: a bootable-looking USB drive image is backed up
# into an image, which is checked and restored onto a blank drive image of another size (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
scripts/demo.sh
