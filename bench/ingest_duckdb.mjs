// Times DuckDB (one thread) parsing the grading exports that ingest_bench left in the directory
// given as the first argument, all columns as text, and prints the ratios of our ingest times to
// those bare parses. Uses the npm packages installed for the interop checks.
//   node bench/ingest_duckdb.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { connect, q, results, bestTime } from './lib/duckdb.mjs';

const dir = process.argv[2];
const ours = results(dir, 'ingest_bench', 'ingest_duckdb');
if (ours === null) process.exit(0);
const con = await connect();

const best = (sql) => bestTime(con, sql);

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
console.log('  (ratio = our time / DuckDB time; the target for the Canvas export is at most 1.5)');
