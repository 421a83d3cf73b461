// Compiles Typst documents to PDF for the demo with the Typst compiler of the interop checks
// (typst-ts-node-compiler, installed by the demo into LIBRARY), like `typst compile --root ROOT
// FILE.typ`: the course directory is the root, so images named by their path in the course are
// found. A document that does not compile prints its diagnostics and the script exits 1.
//
// Usage: node scripts/demo_typst.mjs LIBRARY ROOT FILE.typ...
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const [library, root, ...files] = process.argv.slice(2);
const { NodeCompiler } = createRequire(join(resolve(library), 'package.json'))(
  '@myriaddreamin/typst-ts-node-compiler');

let failed = false;
for (const file of files) {
  const compiler = NodeCompiler.create({ workspace: resolve(root) });
  const result = compiler.compile({ mainFilePath: resolve(file) });
  const diagnostics = result.takeDiagnostics();
  if (result.hasError() || !result.result) {
    let shown = [];
    try {
      shown = compiler.fetchDiagnostics(diagnostics).map((d) => `${d.path ?? ''} ${d.message}`.trim());
    } catch {
      // No structured diagnostics: the file name alone says which document failed.
    }
    console.error(`${file} does not compile${shown.length ? `:\n  ${shown.join('\n  ')}` : ''}`);
    failed = true;
    continue;
  }
  const pdf = file.replace(/\.typ$/, '.pdf');
  writeFileSync(pdf, compiler.pdf(result.result, { creationTimestamp: 0 }));
  console.log(`compiled ${pdf}`);
}
process.exit(failed ? 1 : 0);
