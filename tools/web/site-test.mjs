// The web page tested in headless chromium against the native programs, on
// the project's demo CD:
//   node site-test.mjs BUILD BUILD_WEB [--bench] [--screenshot PATH]
// BUILD holds the native programs (bin/DRAVOSK, MURLOX, trackview,
// make_demo_cd), BUILD_WEB the site (make web) and its npm packages
// (playwright-core drives Debian's chromium, fflate reads the page's ZIP).
// The site is served on 127.0.0.1. The cases run in one page, one after the
// other: the demo CD as a folder; as an ISO dropped on the page, offline, in
// the page opened again from its service worker; as MODE1 and MODE2 BINs with
// their cue sheets; an image removed once chosen and a damaged image (the
// converter's message), then a good run; a large sparse image whose files lie
// 700 MiB in, with the memory measured. The sixteen files from the page's ZIP
// must equal the native programs' byte for byte, and the console text must
// too; the 3D view and the map must be shown; no request may leave the
// page's origin. --bench times the whole job in the page against the native
// programs instead; --screenshot saves a picture of the page after a run.
import { execFileSync, spawnSync as spawnTimed } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { serveSite } from './serve.mjs';

const [buildArg, webArg, ...flags] = process.argv.slice(2);
if (!buildArg || !webArg) {
  console.error('usage: node site-test.mjs BUILD BUILD_WEB [--bench]');
  process.exit(2);
}
const bench = flags.includes('--bench');
// --screenshot PATH: a picture of the page after the ISO's run.
const screenshot = flags.includes('--screenshot') ? path.resolve(flags[flags.indexOf('--screenshot') + 1]) : null;
const build = path.resolve(buildArg);
const web = path.resolve(webArg);
const require = createRequire(path.join(web, 'npm', 'package.json'));
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');
const bin = (name) => path.join(build, 'bin', name);
const work = path.join(web, 'test');

let failures = 0;
let passes = 0;
function check(ok, what) {
  if (ok) {
    passes += 1;
  } else {
    failures += 1;
    console.log(`FAILED: ${what}`);
  }
  return ok;
}

// ---- The CD in every form the page takes ---------------------------------------------

rmSync(work, { recursive: true, force: true });
mkdirSync(work, { recursive: true });
const cd = path.join(work, 'cd');
execFileSync(bin('make_demo_cd'), [cd]);
const iso = path.join(work, 'demo.iso');
execFileSync('xorriso', ['-no_rc', '-report_about', 'FAILURE', '-outdev', iso, '-volid', 'CD', '-padding', '0',
                         '-map', cd, '/'], { stdio: 'ignore' });

// Raw 2352-byte sectors: sync pattern, BCD address, mode, (in mode 2 the
// subheader of a data sector), the 2048 bytes, and filler for the rest.
function rawImage(isoBytes, mode) {
  const sectors = Math.ceil(isoBytes.length / 2048);
  const out = Buffer.alloc(sectors * 2352, 0x55);
  const bcd = (v) => Math.floor(v / 10) * 16 + (v % 10);
  for (let s = 0; s < sectors; ++s) {
    const at = s * 2352;
    const a = s + 150;
    out.fill(0, at, at + 16);
    out.fill(0xff, at + 1, at + 11);
    out.set([bcd(Math.floor(a / 4500)), bcd(Math.floor(a / 75) % 60), bcd(a % 75), mode], at + 12);
    let data = at + 16;
    if (mode === 2) {
      out.set([0, 0, 8, 0, 0, 0, 8, 0], data);
      data += 8;
    }
    out.fill(0, data, data + 2048);
    isoBytes.copy(out, data, s * 2048, Math.min(isoBytes.length, (s + 1) * 2048));
  }
  return out;
}
const isoBytes = readFileSync(iso);
const cues = [];
for (const mode of [1, 2]) {
  const name = `demo-mode${mode}`;
  writeFileSync(path.join(work, `${name}.bin`), rawImage(isoBytes, mode));
  writeFileSync(path.join(work, `${name}.cue`), `FILE "${name}.bin" BINARY\r\n  TRACK 01 MODE${mode}/2352\r\n    INDEX 01 00:00:00\r\n`);
  cues.push([path.join(work, `${name}.cue`), path.join(work, `${name}.bin`)]);
}

// Cut short after its volume descriptors: the converter finds no track file.
const damaged = path.join(work, 'damaged.iso');
writeFileSync(damaged, isoBytes.subarray(0, 20 * 2048));

// The demo ISO with every file's data moved SHIFT sectors further in, the
// space between left a hole: hundreds of MiB that no run may read whole.
const SHIFT = 700 * 512;  // sectors: 700 MiB
const large = path.join(work, 'large.iso');
function writeLargeImage() {
  const image = Buffer.from(isoBytes);
  const u32 = (at) => image.readUInt32LE(at);
  const put32 = (at, value) => {
    image.writeUInt32LE(value, at);
    image.writeUInt32BE(value, at + 4);
  };
  const moved = [];
  const visit = (extent, size, seen) => {
    if (seen.has(extent)) return;
    seen.add(extent);
    for (let at = extent * 2048; at < extent * 2048 + size;) {
      const length = image[at];
      if (length === 0) {
        at = (Math.floor(at / 2048) + 1) * 2048;
        continue;
      }
      const childExtent = u32(at + 2);
      const childSize = u32(at + 10);
      const nameLength = image[at + 32];
      const self = nameLength === 1 && image[at + 33] <= 1;
      if (!self) {
        if (image[at + 25] & 2) {
          visit(childExtent, childSize, seen);
        } else if (childSize > 0) {
          moved.push([childExtent, childSize]);
          put32(at + 2, childExtent + SHIFT);
        }
      }
      at += length;
    }
  };
  visit(u32(16 * 2048 + 156 + 2), u32(16 * 2048 + 156 + 10), new Set());
  const total = Math.ceil(isoBytes.length / 2048) + SHIFT;
  put32(16 * 2048 + 80, total);
  const fd = openSync(large, 'w');
  writeSync(fd, image, 0, image.length, 0);
  for (const [extent, size] of moved) writeSync(fd, isoBytes, extent * 2048, size, (extent + SHIFT) * 2048);
  writeSync(fd, Buffer.alloc(2048), 0, 2048, (total - 1) * 2048);
  closeSync(fd);
  return { files: moved.length, bytes: total * 2048 };
}
const largeImage = writeLargeImage();

// ---- The native programs' run ----------------------------------------------------------

function nativeJob(cdPath, out) {
  mkdirSync(out, { recursive: true });
  const timings = [];
  const spawnSync = (program, args, options) => {
    const started = process.hrtime.bigint();
    const done = spawnTimed(program, args, options);
    timings.push({ command: [path.basename(program), ...args].join(' '), seconds: Number(process.hrtime.bigint() - started) / 1e9 });
    return done;
  };
  const started = process.hrtime.bigint();
  const dravosk = spawnSync(bin('DRAVOSK'), ['--cd', cdPath], { cwd: out, encoding: 'utf8' });
  let console = dravosk.stdout;
  // DRAVOSK names the folder it writes into; the page's is /out.
  let errors = dravosk.stderr.replaceAll(path.resolve(out), '/out');
  const names = [...dravosk.stdout.matchAll(/^Creating (\w+)\.TRK$/gm)].map((m) => m[1]);
  for (const name of names) {
    const murlox = spawnSync(bin('MURLOX'), [`${name}.FSH`, `${name}.QFS`], { cwd: out, encoding: 'utf8' });
    console += murlox.stdout;
    errors += murlox.stderr;
  }
  for (const name of names) {
    spawnSync(bin('trackview'), ['scene', `${name}.TRK`, '--fsh', `${name}.QFS`, '--col', `${name}.COL`,
                                 '-o', `${name}.glb`], { cwd: out });
    spawnSync(bin('trackview'), ['map', `${name}.TRK`, '--col', `${name}.COL`, '--fsh', `${name}.QFS`,
                                 '-o', `${name}-map.png`], { cwd: out });
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const files = {};
  const maps = {};
  for (const file of readdirSync(out)) {
    if (/\.(TRK|COL|FSH|QFS)$/.test(file)) files[file] = readFileSync(path.join(out, file));
    if (file.endsWith('-map.png')) maps[file.slice(0, -'-map.png'.length)] = readFileSync(path.join(out, file));
  }
  return { status: dravosk.status, console, errors, files, maps, names, seconds, timings };
}
const native = nativeJob(cd, path.join(work, 'native'));
const nativeDamaged = nativeJob(damaged, path.join(work, 'native-damaged'));
if (!check(native.status === 0 && Object.keys(native.files).length === 16, 'the native run writes 16 files')) {
  process.exit(1);
}

// ---- The page --------------------------------------------------------------------------

const requests = [];
const { server, url } = await serveSite(path.join(web, 'site'), 0);
const flagsForChromium = ['--disable-quic', '--no-first-run', '--disable-background-networking',
                          '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader'];
if (process.getuid && process.getuid() === 0) flagsForChromium.push('--no-sandbox');
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: flagsForChromium,
});
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 1500 } });
// Every request of the page and its worker, wherever it goes; none may leave the origin.
await context.route('**/*', (route) => {
  const target = route.request().url();
  requests.push(target);
  if (target.startsWith(url) || target.startsWith('blob:') || target.startsWith('data:')) route.continue();
  else route.abort();
});
const page = await context.newPage();
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(String(error)));
page.on('request', (request) => requests.push(request.url()));
await page.goto(url);

// The resident memory of the browser's processes (every descendant of this
// one), summed, in bytes (Linux /proc).
function browserMemory() {
  const parent = new Map();
  const rss = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      parent.set(pid, (status.match(/^PPid:\s+(\d+)/m) || [])[1]);
      rss.set(pid, Number((status.match(/^VmRSS:\s+(\d+) kB/m) || [0, 0])[1]) * 1024);
    } catch { /* gone */ }
  }
  const self = String(process.pid);
  let total = 0;
  for (const pid of parent.keys()) {
    let up = parent.get(pid);
    for (let hops = 0; up && up !== '0' && up !== self && hops < 64; ++hops) up = parent.get(up);
    if (up === self) total += rss.get(pid);
  }
  return total;
}

// One run: the files chosen with the picker INPUT, then the Convert button
// clicked, or (drop) the same files dropped on the page.
async function runPage(input, files, { sample = false, drop = false, chosen = () => {} } = {}) {
  await page.setInputFiles(input, files);
  chosen();
  const runs = await page.evaluate(() => Number(document.body.dataset.runs || 0));
  const before = browserMemory();
  let peak = before;
  const timer = sample ? setInterval(() => { peak = Math.max(peak, browserMemory()); }, 50) : null;
  const started = process.hrtime.bigint();
  if (drop) {
    await page.evaluate((selector) => {
      const data = new DataTransfer();
      for (const file of document.querySelector(selector).files) data.items.add(file);
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, input);
  } else {
    await page.click('#convert');
  }
  // A run that never ends fails the test here rather than holding up CI.
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, runs, { timeout: 300000, polling: 20 });
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  if (timer) clearInterval(timer);
  const result = await page.evaluate(() => ({
    state: document.getElementById('state').dataset.state,
    exitStatus: window.lastResult.exitStatus,
    console: window.lastResult.console,
    errors: window.lastResult.errors,
    memory: window.lastResult.memory,
    timings: window.lastResult.timings,
    seconds: window.lastResult.seconds,
    log: document.getElementById('log').textContent,
    listed: Array.from(document.querySelectorAll('#files li'), (li) => li.textContent),
    bars: Array.from(document.querySelectorAll('#progress progress'), (bar) => [bar.value, bar.max]),
  }));
  return { ...result, wall: seconds, memoryBefore: before, memoryPeak: peak };
}

async function zipFromPage() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
  const saved = path.join(work, `page-${Date.now()}.zip`);
  await download.saveAs(saved);
  return unzipSync(readFileSync(saved));
}

function sameFiles(got, want, what) {
  const names = Object.keys(want).sort();
  check(JSON.stringify(Object.keys(got).sort()) === JSON.stringify(names), `${what}: the ZIP holds the 16 files (${Object.keys(got).sort().join(' ')})`);
  for (const name of names) {
    check(got[name] && Buffer.compare(Buffer.from(got[name]), want[name]) === 0, `${what}: ${name} equals the native file`);
  }
}

async function goodRun(input, files, what, options) {
  const run = await runPage(input, files, options);
  if (!check(run.state === 'done' && run.exitStatus === 0, `${what}: the run ends done (${run.state}, ${run.exitStatus})`)) {
    console.log(run.log);
    return run;
  }
  check(run.console === native.console, `${what}: the console text equals the native programs'`);
  check(run.errors === native.errors, `${what}: standard error equals the native programs'`);
  check(run.listed.length === 16, `${what}: 16 files listed`);
  const banks = native.names.map((name) => native.files[`${name}.FSH`].length);
  check(JSON.stringify(run.bars) === JSON.stringify(banks.map((size) => [size, size])),
        `${what}: a full progress bar for each bank (${JSON.stringify(run.bars)})`);
  sameFiles(await zipFromPage(), native.files, what);
  return run;
}

// The 3D view and the map of the track shown.
async function checkViews(what, track = native.names[0]) {
  if (track !== native.names[0]) await page.click(`#track-tabs button[data-track="${track}"]`);
  await page.waitForFunction((name) => document.body.dataset.track === name && document.getElementById('map').complete,
                             track, { timeout: 30000 });
  const view = await page.evaluate(async () => {
    // The RGBA pixels of a canvas or an image.
    const pixelsOf = (picture, width, height) => {
      const copy = document.createElement('canvas');
      copy.width = width;
      copy.height = height;
      const context = copy.getContext('2d');
      context.drawImage(picture, 0, 0);
      return context.getImageData(0, 0, width, height).data;
    };
    const canvas = document.querySelector('#scene-view canvas');
    const pixels = pixelsOf(canvas, canvas.width, canvas.height);
    // The road's colours: those of the map's road polygons (the bitmaps' mean
    // colours), compared by their shares of r, g and b, which light and shade
    // leave nearly as they are.
    const map = document.getElementById('map');
    const mapPixels = pixelsOf(map, map.naturalWidth, map.naturalHeight);
    const counts = new Map();
    for (let i = 0; i < mapPixels.length; i += 4) {
      const key = (mapPixels[i] << 16) | (mapPixels[i + 1] << 8) | mapPixels[i + 2];
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    const roadColours = [...counts.entries()].filter(([key, n]) => key !== background && n > 200).map(([key]) => key);
    const share = (r, g, b) => { const s = r + g + b + 1; return [r / s, g / s, b / s]; };
    const roadShares = roadColours.map((key) => share(key >> 16, (key >> 8) & 255, key & 255));
    let drawn = 0;
    let road = 0;
    const total = pixels.length / 4;
    for (let i = 0; i < pixels.length; i += 4) {
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      if (Math.abs(r - 0x9d) + Math.abs(g - 0xb7) + Math.abs(b - 0xd0) > 24) drawn += 1;
      else continue;
      const s = share(r, g, b);
      if (roadShares.some((t) => Math.abs(t[0] - s[0]) + Math.abs(t[1] - s[1]) + Math.abs(t[2] - s[2]) < 0.04)) road += 1;
    }
    return { drawn: drawn / total, road: road / total, colours: roadColours.length,
             map: [map.naturalWidth, map.naturalHeight] };
  });
  check(view.map[0] > 0 && view.map[1] > 0, `${what}: the map is shown (${view.map})`);
  check(view.drawn > 0.5, `${what}: the 3D view is not mostly background (${(100 * view.drawn).toFixed(1)}% drawn)`);
  check(view.road > 0.1, `${what}: the road's colours appear in the 3D view (${(100 * view.road).toFixed(1)}% of the view, ${view.colours} colours)`);
  return view;
}

if (bench) {
  // The page's whole job timed against the native programs', the module
  // loaded once before (as it is after the first run of a visit), in turns.
  // The page's figure is convertCd's (worker messages, mounting, copies
  // included); the programs' lines are each program's runs, summed.
  const runs = 7;
  await runPage('#cd-input', [iso]);
  const pageRuns = [];
  const nativeRuns = [];
  for (let i = 0; i < runs; ++i) {
    pageRuns.push(await runPage('#cd-input', [iso]));
    nativeRuns.push(nativeJob(iso, path.join(work, `native-bench-${i}`)));
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = (x) => (1000 * x).toFixed(1).padStart(7);
  const figures = (xs) => `${ms(median(xs))} ms (${ms(Math.min(...xs)).trim()}-${ms(Math.max(...xs)).trim()})`;
  const part = (run, prefix) => run.timings.filter((t) => t.command.startsWith(prefix)).reduce((a, t) => a + t.seconds, 0);
  const parts = [['DRAVOSK', 'DRAVOSK'], ['MURLOX x 4', 'MURLOX'], ['trackview scene x 4', 'trackview scene'],
                 ['trackview map x 4', 'trackview map']];
  console.log(`web bench: the whole job on the demo ISO, median (min-max) of ${runs} runs in turns; ` +
              `chromium ${browser.version()}, module built ${path.basename(web)}`);
  console.log(`${'part'.padEnd(22)} | ${'page (WebAssembly)'.padEnd(26)} | ${'native'.padEnd(26)} | page/native`);
  for (const [name, prefix] of parts) {
    const p = pageRuns.map((r) => part(r, prefix));
    const n = nativeRuns.map((r) => part(r, prefix));
    console.log(`${name.padEnd(22)} | ${figures(p).padEnd(26)} | ${figures(n).padEnd(26)} | ${(median(p) / median(n)).toFixed(2)}`);
  }
  const p = pageRuns.map((r) => r.seconds);
  const n = nativeRuns.map((r) => r.seconds);
  console.log(`${'whole job'.padEnd(22)} | ${figures(p).padEnd(26)} | ${figures(n).padEnd(26)} | ${(median(p) / median(n)).toFixed(2)}`);

  // MURLOX alone on a larger input, where the compressor's own loops (and
  // their SSE2 or portable paths) take the time: the four demo banks one
  // after another, 32 times (each bank lies farther back than the window).
  const banks = Buffer.concat(native.names.map((name) => native.files[`${name}.FSH`]));
  const bankFile = path.join(work, 'banks.FSH');
  writeFileSync(bankFile, Buffer.concat(Array(32).fill(banks)));
  await page.setInputFiles('#cd-input', [bankFile]);
  const pageMurlox = await page.evaluate(async (runs) => {
    const { timeMurlox } = await import('./converter.js');
    return timeMurlox(document.getElementById('cd-input').files[0], runs);
  }, runs);
  const nativeMurlox = [];
  for (let i = 0; i < runs; ++i) {
    const started = process.hrtime.bigint();
    spawnTimed(bin('MURLOX'), ['-q', bankFile, path.join(work, 'banks.QFS')]);
    nativeMurlox.push(Number(process.hrtime.bigint() - started) / 1e9);
  }
  const mb = (banks.length * 32) / 1e6;
  const rate = (xs) => `${(mb / median(xs)).toFixed(1)} MB/s`;
  console.log(`${`MURLOX -q ${(mb).toFixed(1)} MB`.padEnd(22)} | ${`${figures(pageMurlox.seconds)} ${rate(pageMurlox.seconds)}`.padEnd(26)} | ` +
              `${`${figures(nativeMurlox)} ${rate(nativeMurlox)}`.padEnd(26)} | ${(median(pageMurlox.seconds) / median(nativeMurlox)).toFixed(2)}`);
  check(pageMurlox.size === readFileSync(path.join(work, 'banks.QFS')).length, 'bench: the page\'s stream has the native stream\'s size');
} else {
  await goodRun('#cd-folder-input', cd, 'folder');
  await checkViews('folder');
  await checkViews('folder, the last track', native.names[native.names.length - 1]);
  // The web build's PNG files are deflated otherwise, their pictures the same.
  const maps = await page.evaluate(async (natives) => {
    const pixels = async (bytes) => {
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                             { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    };
    const same = {};
    for (const track of window.lastResult.tracks) {
      const native = Uint8Array.from(atob(natives[track.name]), (c) => c.charCodeAt(0));
      const [a, b] = [await pixels(track.map), await pixels(native)];
      same[track.name] = a.length === b.length && a.every((value, i) => value === b[i]);
    }
    return same;
  }, Object.fromEntries(Object.entries(native.maps).map(([name, png]) => [name, png.toString('base64')])));
  for (const name of native.names) check(maps[name] === true, `folder: the map of ${name} has the native map's pixels`);
  // Loaded, the page needs nothing more from its site: the rest runs
  // offline, the page opened again from its service worker's copy.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await context.setOffline(true);
  await page.reload();
  check(await page.evaluate(() => navigator.serviceWorker.controller !== null && !navigator.onLine),
        'offline, the page opened again from its service worker');
  await goodRun('#cd-input', [iso], 'ISO dropped, offline, in the page opened again', { drop: true });
  if (screenshot) {
    await checkViews('ISO');
    await page.screenshot({ path: screenshot, fullPage: true });
  }
  for (const files of cues) await goodRun('#cd-input', files, path.basename(files[0]));

  // An image removed from the disk once chosen: its reads fail, and the
  // converter says so in its own words.
  const gone = path.join(work, 'gone.iso');
  writeFileSync(gone, isoBytes);
  const lost = await runPage('#cd-input', [gone], { chosen: () => rmSync(gone) });
  check(lost.state === 'failed' && lost.exitStatus === 1 && /^Error : .*\.$/m.test(lost.console) &&
        lost.log.includes(lost.console.trim().split('\n').pop()),
        `an image removed once chosen: the converter's message (${JSON.stringify(lost.console)}, ${lost.state})`);

  const bad = await runPage('#cd-input', [damaged]);
  check(bad.state === 'failed' && bad.exitStatus === 1, `damaged image: the run fails (${bad.state}, ${bad.exitStatus})`);
  // The explanation names the image where the page mounted it.
  const explanation = nativeDamaged.errors.replaceAll(damaged, '/cd/damaged.iso');
  check(bad.console === nativeDamaged.console && /^Error : track file .* not found\.$/m.test(bad.console),
        `damaged image: the converter's message (${JSON.stringify(bad.console)})`);
  check(bad.errors === explanation && explanation.length > 0, `damaged image: its explanation line (${JSON.stringify(bad.errors)})`);
  const message = bad.console.trim().split('\n').pop();
  check(bad.log.includes(message) && bad.log.includes(explanation.trim()), 'damaged image: the log shows the message and the explanation');
  await goodRun('#cd-input', [iso], 'ISO after the damaged image');
  await checkViews('ISO after the damaged image');

  const big = await goodRun('#cd-input', [large], `large image (${(largeImage.bytes / 2 ** 20).toFixed(0)} MiB)`, { sample: true });
  check(big.memory < largeImage.bytes / 4, `large image: the module's memory (${big.memory} bytes) is not the image's`);
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  console.log(`large image: ${mib(largeImage.bytes)} MiB, ${largeImage.files} files moved ${SHIFT / 512} MiB in; ` +
              `module memory after the run ${mib(big.memory)} MiB; chromium's resident memory ${mib(big.memoryBefore)} MiB ` +
              `before, at most ${mib(big.memoryPeak)} MiB during the run (+${mib(big.memoryPeak - big.memoryBefore)} MiB)`);

  const outside = requests.filter((r) => !r.startsWith(url) && !r.startsWith('blob:') && !r.startsWith('data:'));
  // The worker's own requests are seen too: its script and the module.
  check(['worker.js', 'programs.mjs', 'programs.wasm'].every((name) => requests.includes(url + name)),
        `the worker's requests are recorded (${[...new Set(requests)].join(' ')})`);
  check(outside.length === 0, `every request goes to the page's origin (${outside.join(' ') || `${requests.length} requests`})`);
  check(pageErrors.length === 0, `no errors in the page (${pageErrors.join('; ')})`);
}

await browser.close();
server.close();
if (!bench) {
  console.log(`${passes} passed, ${failures} failed`);
  rmSync(work, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
