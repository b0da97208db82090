#!/usr/bin/env bash
# The image tool's figures: build and list of 1 GiB of modules against cat and md5sum.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 bench/image_tool.py
