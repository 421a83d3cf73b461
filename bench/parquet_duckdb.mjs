// Times DuckDB (one thread) writing and reading the table parquet_bench left in the directory
// given as the first argument, and prints the ratios of our times to DuckDB's. Uses the npm
// packages installed for the interop checks (tests/interop/node_modules).
//   node bench/parquet_duckdb.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { connect, q, results, bestTime } from './lib/duckdb.mjs';

const dir = process.argv[2];
const ours = results(dir, 'parquet_bench', 'parquet_duckdb');
if (ours === null) process.exit(0);
const con = await connect();
const oursFile = path.join(dir, 'parquet_bench.parquet');
const duckFile = path.join(dir, 'parquet_bench_duckdb.parquet');
await con.run(`CREATE TABLE t AS SELECT * FROM read_parquet('${q(oursFile)}')`);

const best = (sql) => bestTime(con, sql);

const write = await best(`COPY t TO '${q(duckFile)}' (FORMAT parquet, COMPRESSION snappy)`);
const read = await best(`CREATE OR REPLACE TABLE r AS SELECT * FROM read_parquet('${q(duckFile)}')`);
const readOurs = await best(`CREATE OR REPLACE TABLE r AS SELECT * FROM read_parquet('${q(oursFile)}')`);
const rows = ours.rows;
const fmt = (s) => `${s.toFixed(3)} s (${Math.round(rows / s).toLocaleString('en-US')} rows/s)`;
console.log(`DuckDB (1 thread), ${rows} rows of the store shape:`);
console.log(`  write: quillbrook ${fmt(ours.write_seconds)}, DuckDB ${fmt(write)}, ratio ${(ours.write_seconds / write).toFixed(2)}`);
console.log(`  read:  quillbrook ${fmt(ours.read_seconds)}, DuckDB ${fmt(read)}, ratio ${(ours.read_seconds / read).toFixed(2)}`);
console.log(`  DuckDB reading quillbrook's file: ${fmt(readOurs)}`);
console.log(`  file size: quillbrook ${ours.file_bytes} bytes, DuckDB ${fs.statSync(duckFile).size} bytes`);
console.log('  (ratio = our time / DuckDB time; the store write, with its target, is in store_duckdb)');
