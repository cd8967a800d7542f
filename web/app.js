// The page: choose or drop a CD, watch the run, download the files, look at
// the tracks. The work itself is convertCd's (converter.js).
import { zipSync } from 'fflate';
import { convertCd, prepareConverter } from './converter.js';
import { TrackViewer } from './viewer.js';

const $ = (id) => document.getElementById(id);
const fileInput = $('cd-input');
const folderInput = $('cd-folder-input');
const convertButton = $('convert');
const state = $('state');
const log = $('log');
const progressBox = $('progress');
const fileList = $('files');
const downloadAll = $('download-all');
const tabs = $('track-tabs');
const map = $('map');

let chosen = [];        // the CD: File objects or { path, file } pairs
let urls = [];          // the object URLs of the last run, freed by the next
let viewer = null;

function setState(name, text) {
  state.dataset.state = name;
  state.textContent = text;
}

function addLine(text, kind) {
  const line = document.createElement('span');
  if (kind) line.className = kind;
  line.textContent = `${text}\n`;
  log.append(line);
  log.scrollTop = log.scrollHeight;
}

function sizeText(bytes) {
  return `${bytes.toLocaleString('en')} bytes`;
}

function choose(files, how) {
  chosen = files;
  const count = files.length;
  const first = files[0] && (files[0].path || files[0].webkitRelativePath || files[0].name);
  const folder = first && first.includes('/') ? first.split('/')[0] : null;
  $('chosen').textContent = count === 0 ? 'No CD chosen yet.'
    : folder ? `Folder ${folder} (${count} files), ${how}.`
    : `${Array.from(files, (f) => f.name || f.path).join(', ')}, ${how}.`;
  convertButton.disabled = count === 0 || state.dataset.state === 'running';
  const names = Array.from(files, (f) => f.path || f.name || '');
  $('chosen').classList.toggle('hint', names.length === 1 && /\.cue$/i.test(names[0]));
  if (names.length === 1 && /\.cue$/i.test(names[0])) {
    $('chosen').textContent += ' A cue sheet needs its BIN files: choose them together with it.';
  }
}

function objectUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  urls.push(url);
  return url;
}

function clearResults() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  log.textContent = '';
  progressBox.textContent = '';
  fileList.textContent = '';
  downloadAll.hidden = true;
  downloadAll.removeAttribute('href');
  tabs.textContent = '';
  map.removeAttribute('src');
}

const bars = new Map();
function showProgress({ name, done, total }) {
  let bar = bars.get(name);
  if (!bar) {
    const label = document.createElement('span');
    label.textContent = `${name}.FSH → ${name}.QFS`;
    const meter = document.createElement('progress');
    meter.max = total || 1;
    const figure = document.createElement('span');
    progressBox.append(label, meter, figure);
    bar = { meter, figure };
    bars.set(name, bar);
  }
  bar.meter.value = done;
  bar.figure.textContent = `${Math.floor((100 * done) / (total || 1))} %`;
}

function showFiles(files) {
  for (const [name, bytes] of Object.entries(files)) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = objectUrl(bytes, 'application/octet-stream');
    link.download = name;
    link.textContent = name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = sizeText(bytes.length);
    item.append(link, size);
    fileList.append(item);
  }
  const zip = zipSync(Object.fromEntries(Object.entries(files).map(([n, b]) => [n, [b, { level: 6 }]])));
  downloadAll.href = objectUrl(zip, 'application/zip');
  downloadAll.download = 'tracks.zip';
  downloadAll.textContent = `Download all (ZIP, ${sizeText(zip.length)})`;
  downloadAll.hidden = false;
}

async function showTrack(track, button) {
  for (const other of tabs.children) other.setAttribute('aria-selected', String(other === button));
  map.src = objectUrl(track.map, 'image/png');
  if (!viewer) viewer = new TrackViewer($('scene-view'));
  await viewer.show(track.scene);
  document.body.dataset.track = track.name;
}

function showTracks(tracks) {
  for (const track of tracks) {
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'tab');
    button.textContent = track.name;
    button.dataset.track = track.name;
    button.addEventListener('click', () => showTrack(track, button));
    tabs.append(button);
  }
  if (tracks.length > 0) return showTrack(tracks[0], tabs.children[0]);
  return null;
}

async function run() {
  if (chosen.length === 0 || state.dataset.state === 'running') return;
  clearResults();
  bars.clear();
  delete document.body.dataset.track;
  convertButton.disabled = true;
  setState('running', 'Converting…');
  const started = performance.now();
  let result;
  try {
    result = await convertCd(chosen, {
      onLine: ({ stream, text }) => addLine(text, stream === 'err' ? 'err' : ''),
      onProgress: showProgress,
      onStage: (text) => addLine(`$ ${text}`, 'stage'),
    });
  } catch (error) {
    result = { exitStatus: 1, files: {}, tracks: [], errors: String(error) };
    addLine(String(error), 'err');
  }
  window.lastResult = { ...result, seconds: (performance.now() - started) / 1000 };
  if (result.exitStatus === 0) {
    showFiles(result.files);
    setState('done', `Done: ${Object.keys(result.files).length} files in ${window.lastResult.seconds.toFixed(1)} s.`);
    try {
      await showTracks(result.tracks);
    } catch (error) {
      addLine(`The 3D view could not be drawn: ${error.message || error}`, 'err');
    }
  } else {
    setState('failed', 'Failed: the log says why. Choose another CD or try again.');
  }
  convertButton.disabled = chosen.length === 0;
  // How many runs this page has finished (for scripts that drive it).
  document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
}

fileInput.addEventListener('change', () => choose(Array.from(fileInput.files), 'chosen'));
folderInput.addEventListener('change', () => choose(Array.from(folderInput.files), 'chosen'));
convertButton.addEventListener('click', run);

// Dropping: files as they are, folders walked into { path, file } pairs.
function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}
async function walk(entry, into) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    into.push({ path: entry.fullPath.replace(/^\//, ''), file });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (let batch = await readEntries(reader); batch.length > 0; batch = await readEntries(reader)) {
      for (const child of batch) await walk(child, into);
    }
  }
}
const drop = $('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const items = Array.from(event.dataTransfer.items || []).map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
  let files = [];
  if (items.length > 0 && items.every(Boolean)) {
    for (const entry of items) await walk(entry, files);
  } else {
    files = Array.from(event.dataTransfer.files);
  }
  choose(files, 'dropped');
  run();
});

setState('idle', 'Ready: choose or drop your CD.');
prepareConverter();
// A copy of the site's files for opening the page offline, where the browser
// allows it (a secure origin: https, or this machine).
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('./sw.js').catch(() => {});
}
