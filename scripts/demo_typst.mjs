// Compiles Typst documents to PDF for the demo with the Typst compiler that the interop checks
// install (tests/interop/node_modules, by `make test`), like `typst compile --root ROOT FILE.typ`:
// the course directory is the root, so images named by their path in the course are found.
// Exits 3 without printing anything when that compiler is not installed (the demo then says how to
// get one); a document that does not compile prints its diagnostics and exits 1.
//
// Usage: node scripts/demo_typst.mjs ROOT FILE.typ...
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const interop = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'interop', 'package.json');
let NodeCompiler;
try {
  ({ NodeCompiler } = createRequire(interop)('@myriaddreamin/typst-ts-node-compiler'));
} catch {
  process.exit(3);
}

const [root, ...files] = process.argv.slice(2);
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
