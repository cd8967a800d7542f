// Renders a glTF scene with three.js in headless chromium and writes the
// picture as a PNG. Chromium gets its pages from a server of this script on
// 127.0.0.1 only; the page sends the picture back to it.
//   node render.mjs NODE_MODULES SCENE.glb OUT.png [WIDTH HEIGHT [overview|start]]
// The materials are drawn unlit, with the bitmaps' pixels as they are
// (nearest pixel, no mipmaps), so that the picture holds the bitmaps' own
// colours. "start" looks along the road from behind road node 0 (a scene made
// with --col); "overview" (the default) shows the whole track from above at a
// slant. Exits 1 on any failure, with one line on standard output.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [modules, scenePath, outPath, width = '800', height = '500', view = 'overview'] = process.argv.slice(2);
const threeRoot = path.join(path.resolve(modules), 'three');
const chromium = process.env.CHROMIUM || 'chromium';

function fail(message) {
  console.log(message);
  process.exit(1);
}

const page = `<!doctype html><html><head><meta charset="utf-8">
<script type="importmap">{"imports": {"three": "/three/build/three.module.js"}}</script></head>
<body style="margin:0"><script type="module">
import * as THREE from 'three';
import { GLTFLoader } from '/three/examples/jsm/loaders/GLTFLoader.js';
const report = (path, body) => fetch(path, { method: 'POST', body });
try {
  const width = ${Number(width)}, height = ${Number(height)};
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setSize(width, height);
  document.body.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x87a8c8);
  const gltf = await new GLTFLoader().loadAsync('/scene.glb');
  let centre = null;
  gltf.scene.traverse((object) => {
    if (object.isMesh) {
      const map = object.material.map;
      if (map) {
        map.minFilter = THREE.NearestFilter;
        map.magFilter = THREE.NearestFilter;
        map.generateMipmaps = false;
      }
      object.material = new THREE.MeshBasicMaterial({ map, color: map ? 0xffffff : object.material.color,
                                                      side: THREE.DoubleSide });
    }
    if (object.isLine && !object.isLineSegments) centre = object;
  });
  scene.add(gltf.scene);
  const box = new THREE.Box3().setFromObject(gltf.scene);
  const size = box.getSize(new THREE.Vector3());
  const middle = box.getCenter(new THREE.Vector3());
  const camera = new THREE.PerspectiveCamera(50, width / height, 0.5, 20 * Math.max(size.x, size.y, size.z) + 100);
  if ('${view}' === 'start' && centre) {
    const p = centre.geometry.attributes.position;
    const at = (i) => new THREE.Vector3().fromBufferAttribute(p, i);
    const ahead = at(4).sub(at(0)).normalize();
    camera.position.copy(at(0)).addScaledVector(ahead, -14).add(new THREE.Vector3(0, 9, 0));
    camera.lookAt(at(10));
  } else {
    const reach = Math.max(size.x, size.z);
    camera.position.set(middle.x, middle.y + 0.75 * reach, middle.z + 0.75 * reach);
    camera.lookAt(middle);
  }
  renderer.render(scene, camera);
  const blob = await new Promise((resolve) => renderer.domElement.toBlob(resolve, 'image/png'));
  await report('/picture', blob);
} catch (error) {
  await report('/failure', String(error && error.stack || error));
}
</script></body></html>`;

const files = {
  '/render.html': () => [page, 'text/html'],
  '/scene.glb': () => [readFileSync(scenePath), 'model/gltf-binary'],
};
function threeFile(url) {
  const file = path.normalize(path.join(threeRoot, url.slice('/three/'.length)));
  if (!file.startsWith(threeRoot + path.sep)) return null;
  return [readFileSync(file), 'text/javascript'];
}

const profile = mkdtempSync(path.join(os.tmpdir(), 'trackview-render-'));
let browser = null;
let result = null;
// Ends chromium's whole process group (it was started as the leader of its
// own) and waits for it before the profile folder is removed.
function finish(code, message) {
  if (result) return;
  result = { code, message };
  server.close();
  if (browser) {
    try { process.kill(-browser.pid, 'SIGKILL'); } catch {}
  } else {
    leave();
  }
}
function leave() {
  rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  if (result.message) console.log(result.message);
  process.exit(result.code);
}

const server = http.createServer((request, response) => {
  const url = request.url.split('?')[0];
  if (request.method === 'POST') {
    const parts = [];
    request.on('data', (part) => parts.push(part));
    request.on('end', () => {
      response.end();
      const body = Buffer.concat(parts);
      if (url === '/picture') {
        writeFileSync(outPath, body);
        finish(0);
      } else {
        finish(1, `the page failed: ${body.toString().split('\n')[0]}`);
      }
    });
    return;
  }
  try {
    const found = files[url] ? files[url]() : url.startsWith('/three/') ? threeFile(url) : null;
    if (!found) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': found[1] });
    response.end(found[0]);
  } catch {
    response.writeHead(404);
    response.end();
  }
});

try {
  readFileSync(path.join(threeRoot, 'build', 'three.module.js'));
  readFileSync(scenePath);
} catch (error) {
  fail(`cannot read ${error.path}`);
}
server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}/render.html`;
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  browser = spawn(chromium, [...flags, url], { stdio: 'ignore', detached: true });
  browser.on('error', (error) => { browser = null; finish(1, `cannot start ${chromium}: ${error.message}`); });
  browser.on('exit', (code) => {
    browser = null;
    if (!result) finish(1, `${chromium} ended (status ${code}) before the picture came`);
    else setTimeout(leave, 200);
  });
});
setTimeout(() => finish(1, 'no picture within 90 seconds'), 90000);
