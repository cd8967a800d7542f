// The page's worker: runs DRAVOSK, MURLOX and trackview (the C++ programs,
// built as one WebAssembly module) on a CD the user chose, without copying
// it into memory: the files are mounted with WORKERFS, which reads the slices
// the converter asks for straight from the File objects.
//
// Messages in:  { type: 'load' }                                  load the module ahead of a run
//               { type: 'run', entries: [{ path, file }] }        the whole job on one CD
//               { type: 'time-murlox', file, runs }               the benchmark's MURLOX runs
// Messages out: { type: 'line', stream: 'out'|'err', text }       a console line
//               { type: 'progress', name, done, total }           MURLOX's numbers
//               { type: 'stage', text }                           what runs now
//               { type: 'done', result }                          the run's end
import createPrograms from './programs.mjs';

const CD = '/cd';
const OUT = '/out';
// The files DRAVOSK writes for each track (MURLOX adds NAME.QFS).
const TRACK_FILES = ['TRK', 'COL', 'FSH'];

let programs = null;    // the module, once loaded
let transcript = null;  // the bytes of the current run's console: { out, err }
let progress = null;    // the bank MURLOX works on: { name, total }

// The programs' standard output and error arrive a byte at a time. Lines go
// to the page as they end; MURLOX's progress numbers (no line break, each
// followed by a space) become progress messages.
const decoder = new TextDecoder();
const pending = { out: [], err: [] };  // the bytes of each stream's unfinished line
function consoleBytes(stream) {
  let sinceProgress = 0;
  return (byte) => {
    let bytes = pending[stream];
    if (byte === null || byte === undefined) return;
    transcript[stream].push(byte);
    if (byte === 10) {
      const text = decoder.decode(new Uint8Array(bytes));
      // The progress numbers that a message of MURLOX ends are the bar's.
      if (!(progress && stream === 'out' && /^[0-9 ]*$/.test(text))) self.postMessage({ type: 'line', stream, text });
      pending[stream] = [];
      return;
    }
    bytes.push(byte);
    if (stream === 'out' && progress && byte === 32) {
      // "0 256 512 ": the number just ended; the page needs a few per second.
      const text = String.fromCharCode(...bytes.slice(Math.max(0, bytes.length - 12)));
      const number = Number(text.trim().split(' ').pop());
      if (++sinceProgress >= 16 || number + 256 >= progress.total) {
        sinceProgress = 0;
        self.postMessage({ type: 'progress', name: progress.name, done: number, total: progress.total });
      }
      if (bytes.length > 4096) pending[stream] = bytes.slice(bytes.length - 16);
    }
  };
}

// The module, loaded once; after a failure (it did not load, or aborted) the
// next call loads it again.
let loading = null;
async function loadPrograms() {
  if (!loading) loading = instantiate().catch((error) => {
    loading = null;
    throw error;
  });
  programs = await loading;
  return programs;
}

async function instantiate() {
  const module = await createPrograms({
    preRun: [(module) => {
      module.FS.init(() => null, consoleBytes('out'), consoleBytes('err'));
    }],
    // The console goes through FS.init; anything the runtime itself prints
    // (an abort) goes to the page's log.
    print: (text) => self.postMessage({ type: 'line', stream: 'err', text }),
    printErr: (text) => self.postMessage({ type: 'line', stream: 'err', text }),
  });
  module.FS.mkdir(CD);
  module.FS.mkdir(OUT);
  return module;
}

// Ends a program's unfinished lines: text (a prompt) goes to the page as a
// line; MURLOX's progress numbers, shown as a bar, do not.
function endLines(showOut) {
  for (const stream of ['out', 'err']) {
    if (pending[stream].length > 0 && (stream === 'err' || showOut)) {
      self.postMessage({ type: 'line', stream, text: decoder.decode(new Uint8Array(pending[stream])) });
    }
    pending[stream] = [];
  }
}

// Runs one program with its arguments; the exit status its main returns.
// Each run's time goes into `timings` ({ command, seconds }).
let timings = [];
function run(args) {
  const list = new TextEncoder().encode(args.join('\0'));
  const at = programs._malloc(list.length + 1);
  programs.HEAPU8.set(list, at);
  const started = performance.now();
  try {
    return programs._web_run(at, list.length);
  } finally {
    timings.push({ command: args.join(' '), seconds: (performance.now() - started) / 1000 });
    programs._free(at);
    endLines(args[0] !== 'MURLOX');
  }
}

function removeTree(path) {
  const { FS } = programs;
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const child = `${path}/${name}`;
    if (FS.isDir(FS.stat(child).mode)) {
      removeTree(child);
      FS.rmdir(child);
    } else {
      FS.unlink(child);
    }
  }
}

// What --cd names: the folder the user chose (or the CD root above a chosen
// SIMDATA folder), a cue sheet among the files, or the image.
function cdPath(entries) {
  const folders = entries.filter((e) => e.path.includes('/'));
  if (folders.length > 0) {
    const top = folders[0].path.split('/')[0];
    return top.toLowerCase() === 'simdata' ? CD : `${CD}/${top}`;
  }
  const cue = entries.find((e) => /\.cue$/i.test(e.path));
  if (cue) return `${CD}/${cue.path}`;
  const largest = entries.reduce((a, b) => (b.file.size > a.file.size ? b : a));
  return `${CD}/${largest.path}`;
}

// Each read of WORKERFS is a synchronous read of the file's slice, whose
// cost is mostly the call: the converter's many small reads (a record, a
// directory) took 40 times the native run. So they are served from pieces of
// kPiece bytes read whole, the last kPiecesKept of them kept: a few MiB at
// most, whatever the image's size.
const kPiece = 256 * 1024;
const kPiecesKept = 16;
let pieces = new Map();  // "file number:piece number" -> bytes, the least recently used first
const fileNumbers = new WeakMap();
let filesNumbered = 0;
function readPiece(blob, index) {
  if (!fileNumbers.has(blob)) fileNumbers.set(blob, ++filesNumbered);
  const key = `${fileNumbers.get(blob)}:${index}`;
  let bytes = pieces.get(key);
  if (bytes) {
    pieces.delete(key);
  } else {
    bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(index * kPiece, (index + 1) * kPiece)));
    if (pieces.size >= kPiecesKept) pieces.delete(pieces.keys().next().value);
  }
  pieces.set(key, bytes);
  return bytes;
}
function readInPieces(stream, buffer, offset, length, position) {
  const blob = stream.node.contents;
  const end = Math.min(blob.size, position + length);
  let at = position;
  while (at < end) {
    const index = Math.floor(at / kPiece);
    let piece;
    try {
      piece = readPiece(blob, index);
    } catch {
      // The file can no longer be read (moved, removed, a disc taken out):
      // an I/O error of this read (EIO, 29 in emscripten's numbering), which
      // the converter reports as its own.
      throw new programs.FS.ErrnoError(29);
    }
    const within = at - index * kPiece;
    const n = Math.min(piece.length - within, end - at);
    if (n <= 0) break;
    buffer.set(piece.subarray(within, within + n), offset + (at - position));
    at += n;
  }
  return at > position ? at - position : 0;
}

function mountCd(entries) {
  const { FS } = programs;
  FS.filesystems.WORKERFS.stream_ops.read = readInPieces;
  pieces = new Map();
  try { FS.unmount(CD); } catch { /* nothing mounted yet */ }
  FS.mount(FS.filesystems.WORKERFS, { blobs: entries.map((e) => ({ name: e.path, data: e.file })) }, CD);
}

function readOut(name) {
  return programs.FS.readFile(`${OUT}/${name}`);
}

async function convert(entries) {
  await loadPrograms();
  transcript = { out: [], err: [] };
  timings = [];
  const { FS } = programs;
  removeTree(OUT);
  FS.chdir(OUT);
  mountCd(entries);
  const result = { exitStatus: 0, console: '', errors: '', files: {}, tracks: [], memory: 0 };
  const finish = () => {
    result.console = decoder.decode(new Uint8Array(transcript.out));
    result.errors = decoder.decode(new Uint8Array(transcript.err));
    result.memory = programs.HEAPU8.length;
    result.timings = timings;
    return result;
  };

  self.postMessage({ type: 'stage', text: 'DRAVOSK' });
  // Run in the output folder, as in a console: the hint lines then name the
  // banks as the page's MURLOX runs take them.
  result.exitStatus = run(['DRAVOSK', '--cd', cdPath(entries)]);
  if (result.exitStatus !== 0) return finish();
  // The tracks in the order DRAVOSK wrote them.
  const names = FS.readdir(OUT).filter((n) => n.endsWith('.TRK')).map((n) => n.slice(0, -4));
  for (const name of names) {
    for (const kind of TRACK_FILES) result.files[`${name}.${kind}`] = readOut(`${name}.${kind}`);
  }

  for (const name of names) {
    self.postMessage({ type: 'stage', text: `MURLOX ${name}.FSH ${name}.QFS` });
    progress = { name, total: result.files[`${name}.FSH`].length };
    self.postMessage({ type: 'progress', name, done: 0, total: progress.total });
    const status = run(['MURLOX', `${name}.FSH`, `${name}.QFS`]);
    self.postMessage({ type: 'progress', name, done: progress.total, total: progress.total });
    progress = null;
    if (status !== 0) {
      result.exitStatus = status;
      return finish();
    }
    result.files[`${name}.QFS`] = readOut(`${name}.QFS`);
  }

  for (const name of names) {
    self.postMessage({ type: 'stage', text: `trackview scene and map of ${name}` });
    const scene = run(['trackview', 'scene', `${name}.TRK`, '--fsh', `${name}.QFS`, '--col', `${name}.COL`,
                       '-o', `${name}.glb`]);
    const map = run(['trackview', 'map', `${name}.TRK`, '--col', `${name}.COL`, '--fsh', `${name}.QFS`,
                     '-o', `${name}-map.png`]);
    if (scene !== 0 || map !== 0) {
      result.exitStatus = scene || map;
      return finish();
    }
    result.tracks.push({ name, scene: readOut(`${name}.glb`), map: readOut(`${name}-map.png`) });
    FS.unlink(`${OUT}/${name}.glb`);
    FS.unlink(`${OUT}/${name}-map.png`);
  }
  return finish();
}

// For the benchmark: MURLOX -q on one file, `runs` times; the seconds of each run.
async function timeMurlox(file, runs) {
  await loadPrograms();
  transcript = { out: [], err: [] };
  timings = [];
  removeTree(OUT);
  mountCd([{ path: 'input.FSH', file }]);
  for (let i = 0; i < runs; ++i) run(['MURLOX', '-q', `${CD}/input.FSH`, `${OUT}/input.QFS`]);
  return { seconds: timings.map((t) => t.seconds), size: programs.FS.stat(`${OUT}/input.QFS`).size };
}

self.onmessage = async (event) => {
  if (event.data.type === 'load') {
    // Loaded ahead of the first run; a failure shows when a run needs it.
    loadPrograms().catch(() => {});
    return;
  }
  if (event.data.type === 'time-murlox') {
    self.postMessage({ type: 'done', result: await timeMurlox(event.data.file, event.data.runs) });
    return;
  }
  if (event.data.type !== 'run') return;
  let result;
  try {
    result = await convert(event.data.entries);
  } catch (error) {
    // The module itself failed (it could not load, or aborted): the next
    // run loads it again.
    programs = null;
    loading = null;
    progress = null;
    const text = `The web page could not run the programs: ${error && error.message || error}`;
    self.postMessage({ type: 'line', stream: 'err', text });
    result = { exitStatus: 1, console: '', errors: `${text}\n`, files: {}, tracks: [], memory: 0 };
  }
  const buffers = [...Object.values(result.files), ...result.tracks.flatMap((t) => [t.scene, t.map])]
    .map((bytes) => bytes.buffer);
  self.postMessage({ type: 'done', result }, buffers);
};
