// Runs the glTF validator over each file named on the command line. One line
// per file: its counts of errors, warnings, infos and hints; then every error
// and warning on a line of its own. Exits 1 when any file has an error or a
// warning, 2 when the validator cannot be loaded.
//   node validate.mjs NODE_MODULES FILE...
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, ...files] = process.argv.slice(2);
let validator;
try {
  validator = createRequire(path.join(path.resolve(modules), 'x.js'))('gltf-validator');
} catch (error) {
  console.log(`cannot load gltf-validator from ${modules}: ${error.message}`);
  process.exit(2);
}
let failed = false;
for (const file of files) {
  const bytes = new Uint8Array(await readFile(file));
  const report = await validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0,
    externalResourceFunction: (uri) => Promise.reject(new Error(`no external resource: ${uri}`)),
  });
  const issues = report.issues;
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
              `${issues.numInfos} infos, ${issues.numHints} hints`);
  for (const message of issues.messages) {
    if (message.severity <= 1) {
      console.log(`  ${message.severity === 0 ? 'error' : 'warning'} ${message.code} at ${message.pointer}: ${message.message}`);
    }
  }
  failed = failed || issues.numErrors > 0 || issues.numWarnings > 0;
}
process.exit(failed ? 1 : 0);
