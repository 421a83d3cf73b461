// Regenerates the foreign Parquet fixtures of the unit tests (tests/fixtures/parquet): small files
// written by DuckDB and by parquet-wasm (arrow-rs) in a spread of codecs, page versions and
// encodings, each with the rows its own writer's library reads back, as JSON beside it.
//   node tests/interop/make_parquet_fixtures.mjs tests/fixtures/parquet
import fs from 'node:fs';
import path from 'node:path';
import { duckdb, duckRows, duckTable, sampleRows, wasmRows, writeWasm } from './parquet_peers.mjs';

const dir = process.argv[2];
if (!dir) {
  process.stderr.write('usage: make_parquet_fixtures.mjs DIR\n');
  process.exit(2);
}
fs.mkdirSync(dir, { recursive: true });

const rows = sampleRows(60);
const con = await duckdb();
await con.run('SET threads=1');
await duckTable(con, rows);

const duckCases = [
  ['duckdb-v1-snappy-dict', 'snappy', 'V1', true],
  ['duckdb-v1-gzip-plain', 'gzip', 'V1', false],
  ['duckdb-v2-zstd-plain', 'zstd', 'V2', false],
  ['duckdb-v2-brotli-dict', 'brotli', 'V2', true],
  ['duckdb-v1-lz4raw-dict', 'lz4', 'V1', true],
  ['duckdb-v2-uncompressed-plain', 'uncompressed', 'V2', false],
];
for (const [name, codec, version, dict] of duckCases) {
  const file = path.join(dir, `${name}.parquet`);
  const opts = ['FORMAT parquet', `COMPRESSION '${codec}'`, `PARQUET_VERSION ${version}`, 'ROW_GROUP_SIZE 32'];
  if (!dict) opts.push('DICTIONARY_SIZE_LIMIT 0');
  await con.run(`COPY t TO '${file}' (${opts.join(', ')})`);
  fs.writeFileSync(path.join(dir, `${name}.json`), JSON.stringify(await duckRows(con, file), null, 0) + '\n');
}

const wasmCases = [
  ['wasm-v2-lz4-plain', 'LZ4', true, false],
  ['wasm-v2-gzip-dict', 'GZIP', true, true],
  ['wasm-v1-brotli-dict', 'BROTLI', false, true],
  ['wasm-v2-zstd-plain', 'ZSTD', true, false],
];
for (const [name, codec, v2, dict] of wasmCases) {
  const file = path.join(dir, `${name}.parquet`);
  writeWasm(file, rows, { codec, dict, v2, rowGroupSize: 40, pageRows: 16 });
  fs.writeFileSync(path.join(dir, `${name}.json`), JSON.stringify(wasmRows(file), null, 0) + '\n');
}
