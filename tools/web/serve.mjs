// Serves the web page's site (build-web/site) on 127.0.0.1 only: the static
// files as they are, with the types browsers want for modules and WebAssembly.
//   node serve.mjs SITE [PORT]     (PORT 0 or none: a free port)
// Also imported by the page tests (serveSite).
import { createReadStream, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/plain; charset=utf-8',
};

// Resolves to { server, url } once listening. onRequest(url) sees each path asked for.
export function serveSite(root, port = 0, onRequest = () => {}) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    let url;
    try {
      url = decodeURIComponent(request.url.split('?')[0]);
    } catch {
      response.writeHead(400).end();
      return;
    }
    onRequest(url);
    let file = path.normalize(path.join(base, url));
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = path.join(file, 'index.html');
      statSync(file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [root, port = '8033'] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node serve.mjs SITE [PORT]');
    process.exit(2);
  }
  const { url } = await serveSite(root, Number(port));
  console.log(`Serving ${root} at ${url} (127.0.0.1 only); Ctrl-C ends it.`);
}
