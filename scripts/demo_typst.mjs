// Compiles Typst documents to PDF for the demo with the Typst compiler that the interop checks
// install (tests/interop/node_modules). Prints nothing and exits 0 when that compiler is not
// installed; a document that does not compile is an error.
//
// Usage: node scripts/demo_typst.mjs FILE.typ...
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const interop = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'interop', 'package.json');
let NodeCompiler;
try {
  ({ NodeCompiler } = createRequire(interop)('@myriaddreamin/typst-ts-node-compiler'));
} catch {
  process.exit(0);
}

for (const file of process.argv.slice(2)) {
  const compiler = NodeCompiler.create({ workspace: dirname(file) });
  const result = compiler.compile({ mainFilePath: file });
  result.takeDiagnostics();
  if (result.hasError() || !result.result) {
    console.error(`${basename(file)} does not compile`);
    process.exit(1);
  }
  const pdf = file.replace(/\.typ$/, '.pdf');
  writeFileSync(pdf, compiler.pdf(result.result, { creationTimestamp: 0 }));
  console.log(`compiled ${pdf}`);
}
