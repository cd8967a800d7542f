#!/usr/bin/env bash
# Lays out the web page's site in BUILD_WEB/site: the page (web/), the
# WebAssembly module built in BUILD_WEB/module, and the npm libraries it
# loads (three.js, fflate) from BUILD_WEB/npm/node_modules, so that the site
# loads nothing from elsewhere.
#   tools/web/build-site.sh BUILD_WEB
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
modules=$build/npm/node_modules
site=$build/site
rm -rf "$site"
mkdir -p "$site/vendor/three/build" "$site/vendor/three/examples/jsm/loaders" \
  "$site/vendor/three/examples/jsm/controls" "$site/vendor/three/examples/jsm/utils" "$site/vendor/fflate"
cp web/index.html web/style.css web/*.js "$site/"
cp "$build/module/programs.mjs" "$build/module/programs.wasm" "$site/"
cp "$modules/three/build/three.module.js" "$modules/three/build/three.core.js" "$modules/three/LICENSE" \
  "$site/vendor/three/build/"
cp "$modules/three/examples/jsm/loaders/GLTFLoader.js" "$site/vendor/three/examples/jsm/loaders/"
cp "$modules/three/examples/jsm/controls/OrbitControls.js" "$site/vendor/three/examples/jsm/controls/"
cp "$modules/three/examples/jsm/utils/BufferGeometryUtils.js" "$modules/three/examples/jsm/utils/SkeletonUtils.js" \
  "$site/vendor/three/examples/jsm/utils/"
cp "$modules/fflate/esm/browser.js" "$modules/fflate/LICENSE" "$site/vendor/fflate/"
cp LICENSE "$site/LICENSE.txt"
# The list the service worker keeps a copy of: every file, and the folder itself.
(cd "$site" && find . -type f ! -name files.json | sort |
  awk 'BEGIN { printf "[\"./\"" } { printf ",\n\"%s\"", $0 } END { print "]" }') >"$site/files.json"
echo "web: the site is in $site"
