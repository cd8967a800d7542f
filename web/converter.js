// The whole job on one CD, in a worker that runs the C++ programs as
// WebAssembly: DRAVOSK with the CD as --cd and an in-memory output folder,
// MURLOX on each of the four texture banks, trackview's scene and map of each
// track. Nothing leaves the page: the CD's files are read where they are.
//
//   convertCd(files, { onLine, onProgress }) -> Promise<{ exitStatus, console, files, ... }>
//
// `files`: File objects: one CD image, a cue sheet with its BIN files, or
// every file of a folder holding a copy of the CD (as a folder picker gives
// them, each with its webkitRelativePath), or { path, file } pairs (a dropped
// folder). onLine({ stream: 'out'|'err', text }) gets each console line as it
// comes; onProgress({ name, done, total }) gets MURLOX's progress on the bank
// of track `name`; onStage(text) what runs now.
// The result: exitStatus (0, or the status of the program that failed),
// console (the programs' standard output, as a console shows it), errors
// (their standard error), files (name -> Uint8Array: NAME.TRK, NAME.COL,
// NAME.FSH and NAME.QFS of each track), tracks ([{ name, scene, map }]: the
// glTF scene and the map picture of each track), memory (the module's
// memory in bytes after the run) and timings ([{ command, seconds }], each
// program's run).

let worker = null;
let queue = Promise.resolve();

function entriesOf(files) {
  return Array.from(files, (item) => {
    if (item instanceof Blob) return { path: item.webkitRelativePath || item.name, file: item };
    return { path: item.path, file: item.file };
  });
}

function startWorker() {
  if (!worker) {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.postMessage({ type: 'load' });
  }
}

// Starts the worker and loads the programs before any run, so that the page
// has everything it needs once loaded and then works offline.
export function prepareConverter() {
  startWorker();
}

function runOnce(entries, { onLine, onProgress, onStage }, message = { type: 'run', entries }) {
  startWorker();
  return new Promise((resolve) => {
    const current = worker;
    const finish = (result) => {
      current.onmessage = null;
      current.onerror = null;
      resolve(result);
    };
    current.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'line') onLine?.({ stream: message.stream, text: message.text });
      else if (message.type === 'progress') onProgress?.({ name: message.name, done: message.done, total: message.total });
      else if (message.type === 'stage') onStage?.(message.text);
      else if (message.type === 'done') finish(message.result);
    };
    current.onerror = (event) => {
      // The worker could not start (its script or the module did not load):
      // the next run starts a new one.
      event.preventDefault();
      worker = null;
      current.terminate();
      const text = `The web page could not start its worker: ${event.message || 'the script did not load'}`;
      onLine?.({ stream: 'err', text });
      finish({ exitStatus: 1, console: '', errors: `${text}\n`, files: {}, tracks: [], memory: 0 });
    };
    current.postMessage(message);
  });
}

export function convertCd(files, callbacks = {}) {
  const entries = entriesOf(files);
  if (entries.length === 0) return Promise.reject(new Error('no files given'));
  // One run at a time: a second call waits for the first.
  const run = queue.then(() => runOnce(entries, callbacks));
  queue = run.catch(() => {});
  return run;
}

// For the benchmark: MURLOX -q on one file, `runs` times in a row; resolves
// to { seconds: [each run's], size: the stream's }.
export function timeMurlox(file, runs) {
  const run = queue.then(() => runOnce([], {}, { type: 'time-murlox', file, runs }));
  queue = run.catch(() => {});
  return run;
}
