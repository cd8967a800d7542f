// Writes the web page's site as one ZIP for any static host:
//   node package-site.mjs BUILD_WEB   ->  BUILD_WEB/dravosk-web-VERSION.zip
// The files sit in a folder of the same name; fflate from BUILD_WEB/npm.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build-web');
const require = createRequire(path.join(build, 'npm', 'package.json'));
const { zipSync } = require('fflate');
const cache = readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8');
const version = (cache.match(/^CMAKE_PROJECT_VERSION:\w+=(.*)$/m) || [null, '0'])[1];
const name = `dravosk-web-${version}`;

const files = {};
function add(folder, prefix) {
  for (const entry of readdirSync(folder).sort()) {
    const full = path.join(folder, entry);
    if (statSync(full).isDirectory()) add(full, `${prefix}${entry}/`);
    else files[`${prefix}${entry}`] = readFileSync(full);
  }
}
add(path.join(build, 'site'), `${name}/`);
const out = path.join(build, `${name}.zip`);
writeFileSync(out, zipSync(files, { level: 9 }));
console.log(`web: ${out} (${Object.keys(files).length} files)`);
