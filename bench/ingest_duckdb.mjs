// Times DuckDB (one thread) parsing the grading exports that ingest_bench left in the directory
// given as the first argument, all columns as text, and prints the ratios of our ingest times to
// those bare parses. Uses the npm packages installed for the interop checks.
//   node bench/ingest_duckdb.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const dir = process.argv[2];
if (!fs.existsSync(path.join(dir, 'ingest_bench.json'))) {
  console.log('ingest_duckdb: no ingest_bench results to compare with');
  process.exit(0);
}
const ours = JSON.parse(fs.readFileSync(path.join(dir, 'ingest_bench.json'), 'utf8'));
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'interop', 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const inst = await DuckDBInstance.create(':memory:', {
  autoinstall_known_extensions: 'false', autoload_known_extensions: 'false',
});
const con = await inst.connect();
await con.run('SET threads=1');
const q = (s) => s.replaceAll("'", "''");

async function best(sql) {
  let bestTime = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    await con.run(sql);
    bestTime = Math.min(bestTime, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return bestTime;
}

const options = "header=true, all_varchar=true, null_padding=true, quote='\"', escape='\"'";
const canvasFile = path.join(dir, 'ingest_canvas.csv');
const canvas = await best(`CREATE OR REPLACE TABLE c AS SELECT * FROM read_csv('${q(canvasFile)}', ${options})`);
const files = fs.readdirSync(path.join(dir, 'ingest_gradescope')).map((f) => path.join(dir, 'ingest_gradescope', f));
const list = files.map((f) => `'${q(f)}'`).join(', ');
const gradescope = await best(`CREATE OR REPLACE TABLE g AS SELECT * FROM read_csv([${list}], ${options})`);
const line = (name, mine, theirs, rows) =>
  `  ${name}: quillbrook ${mine.toFixed(3)} s, DuckDB read_csv ${theirs.toFixed(3)} s, ratio ${(mine / theirs).toFixed(2)} (${rows} responses)`;
console.log('Grading-export ingest against a bare CSV parse (DuckDB, 1 thread):');
console.log(line('canvas    ', ours.canvas_seconds, canvas, ours.canvas_responses));
console.log(line('gradescope', ours.gradescope_seconds, gradescope, ours.gradescope_responses));
console.log('  (ratio = our time / DuckDB time; the target is at most 3)');
