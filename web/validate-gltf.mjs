// Checks glTF files with the Khronos glTF validator. Prints one line per file with the numbers
// of errors and warnings, then every error; exits with 1 when any file has an error or cannot
// be read, 2 when it is run without files.
//   node validate-gltf.mjs FILE.glb...
import { readFile } from 'node:fs/promises';
import validator from 'gltf-validator';

const paths = process.argv.slice(2);
if (paths.length === 0) {
  console.error('usage: node validate-gltf.mjs FILE.glb...');
  process.exit(2);
}

let failed = false;
for (const path of paths) {
  try {
    const bytes = new Uint8Array(await readFile(path));
    // A .glb carries everything it uses; an outside reference is an error of its own.
    const report = await validator.validateBytes(bytes, {
      uri: path,
      maxIssues: 0,
      externalResourceFunction: (uri) => Promise.reject(new Error(`outside reference ${uri}`)),
    });
    const { numErrors, numWarnings } = report.issues;
    console.log(`${path}: ${numErrors} errors, ${numWarnings} warnings`);
    for (const message of report.issues.messages) {
      if (message.severity === 0) {
        console.log(`  ${message.code} at ${message.pointer ?? message.offset ?? ''}: ${message.message}`);
      }
    }
    failed ||= numErrors > 0;
  } catch (error) {
    console.log(`${path}: cannot be validated: ${error.message ?? error}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
