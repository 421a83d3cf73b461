// Parquet files of quillbrook's own layer against independent readers and writers: DuckDB,
// hyparquet and arrow-rs (parquet-wasm) read what we write with the same rows and types, and our
// reader reads what DuckDB and arrow-rs write, in every codec, page version and encoding they use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  decodeArrowSchema, duckdb, duckQuery, duckRows, duckTable, hyparquetMeta, hyparquetRows,
  readOurs, sampleRows, wasmRows, wasmTable, writeOurs, writeWasm,
} from './parquet_peers.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-parquet-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

const STORE_TYPES = {
  item_number: 'uint32', item_version: 'uint32', level: 'uint32',
  credit: 'float64', points_possible: 'float64', score: 'float64',
  bonus: 'boolean', dropped: 'boolean',
};
const storeType = (name) => STORE_TYPES[name] ?? 'string';

test('our files are read by DuckDB, hyparquet and parquet-wasm with the same rows', async () => {
  const con = await duckdb();
  const cases = [
    ['small', []],
    ['groups-and-pages', ['--rows', '3000', '--row-group-rows', '1000', '--page-bytes', '2000']],
  ];
  for (const [name, args] of cases) {
    const file = path.join(tmp, `${name}.parquet`);
    const rows = writeOurs(file, args);
    assert.ok(rows.length > 0);
    assert.deepStrictEqual(await duckRows(con, file), rows, `${name}: DuckDB`);
    assert.deepStrictEqual(await hyparquetRows(file), rows, `${name}: hyparquet`);
    assert.deepStrictEqual(wasmRows(file), rows, `${name}: parquet-wasm`);
    assert.deepStrictEqual(readOurs(file).rows, rows, `${name}: our reader`);
  }
});

test('our files declare REQUIRED columns, the logical types, Snappy and an ARROW:schema', async () => {
  const file = path.join(tmp, 'schema.parquet');
  writeOurs(file, ['--rows', '3000', '--row-group-rows', '1000']);
  const md = hyparquetMeta(file);
  const leaves = md.schema.slice(1);
  assert.equal(leaves.length, 25);
  for (const leaf of leaves) {
    assert.equal(leaf.repetition_type, 'REQUIRED', leaf.name);
    const t = storeType(leaf.name);
    if (t === 'string') {
      assert.equal(leaf.type, 'BYTE_ARRAY');
      assert.equal(leaf.logical_type?.type, 'STRING', leaf.name);
    } else if (t === 'uint32') {
      assert.equal(leaf.type, 'INT32');
      assert.equal(leaf.logical_type?.type, 'INTEGER', leaf.name);
      assert.equal(leaf.logical_type?.bitWidth, 32);
      assert.equal(leaf.logical_type?.isSigned, false);
    } else {
      assert.equal(leaf.type, t === 'float64' ? 'DOUBLE' : 'BOOLEAN');
    }
  }
  assert.equal(md.row_groups.length, 3);
  for (const rg of md.row_groups) {
    for (const c of rg.columns) assert.equal(c.meta_data.codec, 'SNAPPY');
  }

  const con = await duckdb();
  const described = await duckQuery(con, `DESCRIBE SELECT * FROM read_parquet('${file}')`);
  const duckWord = { string: 'VARCHAR', uint32: 'UINTEGER', float64: 'DOUBLE', boolean: 'BOOLEAN' };
  for (const d of described) assert.equal(d.column_type, duckWord[storeType(d.column_name)], d.column_name);
  const kv = await duckQuery(con, `SELECT decode(key) AS k FROM parquet_kv_metadata('${file}')`);
  assert.deepStrictEqual(kv.map((r) => r.k), ['ARROW:schema']);

  const value = md.key_value_metadata.find((e) => e.key === 'ARROW:schema').value;
  const schema = decodeArrowSchema(value);
  const arrowWord = { string: 'Utf8', uint32: 'Uint32', float64: 'Float64', boolean: 'Bool' };
  assert.deepStrictEqual(schema.fields.map((f) => f.name), leaves.map((l) => l.name));
  for (const f of schema.fields) {
    assert.equal(f.nullable, false, f.name);
    assert.equal(String(f.type), arrowWord[storeType(f.name)], f.name);
  }
  // arrow-rs derives the same types from the hint.
  const wasmSchema = wasmTable(file).schema;
  for (const f of wasmSchema.fields) {
    assert.equal(String(f.type), arrowWord[storeType(f.name)], f.name);
    assert.equal(f.nullable, false);
  }
});

test('an empty table is a valid file with the schema and no rows', async () => {
  const file = path.join(tmp, 'empty.parquet');
  assert.deepStrictEqual(writeOurs(file, ['--rows', '0']), []);
  const con = await duckdb();
  assert.deepStrictEqual(await duckRows(con, file), []);
  const described = await duckQuery(con, `DESCRIBE SELECT * FROM read_parquet('${file}')`);
  assert.equal(described.length, 25);
  assert.deepStrictEqual(await hyparquetRows(file), []);
  const table = wasmTable(file);
  assert.equal(table.numRows, 0);
  assert.equal(table.schema.fields.length, 25);
  const ours = readOurs(file);
  assert.deepStrictEqual(ours.rows, []);
  assert.equal(ours.batches, 0);
  assert.equal(ours.columns.length, 25);
});

test('our reader reads what DuckDB writes: every codec, V1 and V2, dictionary on and off', async () => {
  const con = await duckdb();
  await con.run('SET threads=1');
  const rows = sampleRows(300);
  await duckTable(con, rows);
  for (const codec of ['uncompressed', 'snappy', 'gzip', 'brotli', 'lz4', 'zstd']) {
    for (const version of ['V1', 'V2']) {
      for (const dict of [true, false]) {
        const file = path.join(tmp, `duck-${codec}-${version}-${dict ? 'dict' : 'plain'}.parquet`);
        const opts = [`FORMAT parquet`, `COMPRESSION '${codec}'`, `PARQUET_VERSION ${version}`,
                      `ROW_GROUP_SIZE 128`];
        if (!dict) opts.push('DICTIONARY_SIZE_LIMIT 0');
        await con.run(`COPY t TO '${file}' (${opts.join(', ')})`);
        const expected = await duckRows(con, file);
        const ours = readOurs(file);
        assert.deepStrictEqual(ours.rows, expected, file);
        const types = Object.fromEntries(ours.columns.map((c) => [c.name, c.type]));
        assert.deepStrictEqual(types, {
          id: 'uint32', score: 'float64', passed: 'boolean', name: 'string', big: 'int64',
          opt_name: 'string', opt_num: 'int32',
        });
      }
    }
  }
});

test('our reader reads what parquet-wasm writes: every codec, v1 and v2 pages, dictionary on and off', () => {
  const rows = sampleRows(500);
  for (const codec of ['UNCOMPRESSED', 'SNAPPY', 'GZIP', 'BROTLI', 'LZ4', 'LZ4_RAW', 'ZSTD']) {
    for (const v2 of [false, true]) {
      for (const dict of [true, false]) {
        const file = path.join(tmp, `wasm-${codec}-${v2 ? 'v2' : 'v1'}-${dict ? 'dict' : 'plain'}.parquet`);
        writeWasm(file, rows, { codec, dict, v2, rowGroupSize: 200, pageRows: 64 });
        const expected = wasmRows(file);
        assert.equal(expected.length, rows.length);
        const ours = readOurs(file);
        assert.deepStrictEqual(ours.rows, expected, file);
        assert.deepStrictEqual(ours.columns.map((c) => c.type),
                               ['uint32', 'float64', 'boolean', 'string', 'int64']);
        assert.ok(ours.columns.every((c) => !c.nullable));
      }
    }
  }
});

test('our files carry dictionary pages and min, max and null-count statistics that DuckDB reads', async () => {
  const file = path.join(tmp, 'stats.parquet');
  writeOurs(file, ['--rows', '3000']);
  const con = await duckdb();
  const chunks = await duckQuery(con, `SELECT path_in_schema AS name, encodings, stats_min_value AS lo,
      stats_max_value AS hi, stats_null_count AS nulls, dictionary_page_offset AS dict
      FROM parquet_metadata('${file}')`);
  assert.equal(chunks.length, 25);
  for (const c of chunks) {
    const t = storeType(c.name);
    assert.equal(Number(c.nulls), 0, c.name);
    if (t === 'boolean') {
      assert.equal(c.dict, null, c.name);
    } else {
      assert.ok(String(c.encodings).includes('RLE_DICTIONARY'), `${c.name}: ${c.encodings}`);
      assert.notEqual(c.dict, null, c.name);
    }
    const [expected] = await duckQuery(con, `SELECT min("${c.name}")::VARCHAR AS lo, max("${c.name}")::VARCHAR AS hi
        FROM read_parquet('${file}')`);
    if (t === 'float64') {
      assert.equal(Number(c.lo), Number(expected.lo), c.name);
      assert.equal(Number(c.hi), Number(expected.hi), c.name);
    } else {
      assert.equal(c.lo, expected.lo, c.name);
      assert.equal(c.hi, expected.hi, c.name);
    }
  }
  // DuckDB prunes row groups with the statistics and still finds the rows.
  const [{ n }] = await duckQuery(con, `SELECT count(*)::INTEGER AS n FROM read_parquet('${file}') WHERE item_number > 0`);
  assert.equal(n, (await duckRows(con, file)).filter((r) => r.item_number > 0).length);
});
