// Shared helpers of the Parquet interop checks: the three independent readers (DuckDB, hyparquet,
// parquet-wasm / arrow-rs), two independent writers (DuckDB, parquet-wasm), the decoding of the
// "ARROW:schema" footer entry with apache-arrow, and a normaliser so rows from every reader
// compare as plain JSON values.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import * as arrow from 'apache-arrow';
import { parquetMetadata, parquetReadObjects } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { DuckDBInstance } from '@duckdb/node-api';

const require = createRequire(import.meta.url);
const pw = require('parquet-wasm');

// The helper program built beside the quillbrook binary.
export function toolPath() {
  const bin = process.env.QB_BIN;
  if (!bin) throw new Error('QB_BIN is not set');
  return path.join(path.dirname(bin), 'qb_parquet_tool');
}

export function normalize(v) {
  if (typeof v === 'bigint') {
    return v >= -(2n ** 53n) && v <= 2n ** 53n ? Number(v) : v.toString();
  }
  if (typeof v === 'number') {
    if (Number.isNaN(v)) return 'NaN';
    if (v === Infinity) return 'Infinity';
    if (v === -Infinity) return '-Infinity';
    if (Object.is(v, -0)) return 0;
    return v;
  }
  if (v instanceof Uint8Array) return { $hex: Buffer.from(v).toString('hex') };
  if (v === undefined) return null;
  return v;
}

export function normalizeRows(rows) {
  return rows.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, normalize(v)])));
}

// Writes our sample table; returns the rows the tool says it wrote.
export function writeOurs(file, args = []) {
  const out = execFileSync(toolPath(), ['write', file, ...args], { maxBuffer: 1 << 30 });
  return normalizeRows(JSON.parse(out.toString('utf8')));
}

// Reads a file with our reader: { columns, batches, rows }.
export function readOurs(file) {
  const out = execFileSync(toolPath(), ['read', file], { maxBuffer: 1 << 30 });
  const doc = JSON.parse(out.toString('utf8'));
  doc.rows = normalizeRows(doc.rows);
  return doc;
}

export async function duckdb() {
  const inst = await DuckDBInstance.create(':memory:', {
    autoinstall_known_extensions: 'false',
    autoload_known_extensions: 'false',
  });
  return inst.connect();
}

export async function duckRows(con, file) {
  const r = await con.runAndReadAll(`SELECT * FROM read_parquet('${file.replaceAll("'", "''")}')`);
  return normalizeRows(r.getRowObjectsJS());
}

export async function duckQuery(con, sql) {
  const r = await con.runAndReadAll(sql);
  return r.getRowObjectsJS();
}

export function hyparquetMeta(file) {
  const bytes = fs.readFileSync(file);
  return parquetMetadata(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

export async function hyparquetRows(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const rows = await parquetReadObjects({ file: buffer, compressors, utf8: false });
  return normalizeRows(rows);
}

export function wasmTable(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  return arrow.tableFromIPC(pw.readParquet(bytes).intoIPCStream());
}

export function wasmRows(file) {
  const table = wasmTable(file);
  return normalizeRows(table.toArray().map((r) => r.toJSON()));
}

// Decodes an "ARROW:schema" value as a stream holding only the schema message.
export function decodeArrowSchema(b64) {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(b64) || b64.length % 4 !== 0) {
    throw new Error('ARROW:schema is not padded standard base64');
  }
  const msg = Buffer.from(b64, 'base64');
  if (msg.readUInt32LE(0) !== 0xffffffff) throw new Error('ARROW:schema lacks the continuation marker');
  if (msg.readUInt32LE(4) + 8 !== msg.length) throw new Error('ARROW:schema length does not match');
  const stream = Buffer.concat([msg, Buffer.from([0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0])]);
  return arrow.tableFromIPC(stream).schema;
}

// A small table written by parquet-wasm with the given codec and options.
export function writeWasm(file, rows, { codec, dict, v2, rowGroupSize, pageRows }) {
  const schema = new arrow.Schema([
    new arrow.Field('id', new arrow.Uint32(), false),
    new arrow.Field('score', new arrow.Float64(), false),
    new arrow.Field('passed', new arrow.Bool(), false),
    new arrow.Field('name', new arrow.Utf8(), false),
    new arrow.Field('big', new arrow.Int64(), false),
  ]);
  const cols = {
    id: arrow.vectorFromArray(rows.map((r) => r.id), new arrow.Uint32()),
    score: arrow.vectorFromArray(rows.map((r) => r.score), new arrow.Float64()),
    passed: arrow.vectorFromArray(rows.map((r) => r.passed), new arrow.Bool()),
    name: arrow.vectorFromArray(rows.map((r) => r.name), new arrow.Utf8()),
    big: arrow.vectorFromArray(rows.map((r) => BigInt(r.big)), new arrow.Int64()),
  };
  const batch = new arrow.RecordBatch(schema, arrow.makeData({
    type: new arrow.Struct(schema.fields),
    length: rows.length,
    nullCount: 0,
    children: schema.fields.map((f) => cols[f.name].data[0]),
  }));
  const table = new arrow.Table(schema, [batch]);
  const wasm = pw.Table.fromIPCStream(arrow.tableToIPC(table, 'stream'));
  let b = new pw.WriterPropertiesBuilder()
    .setCompression(pw.Compression[codec])
    .setDictionaryEnabled(dict)
    .setWriterVersion(v2 ? pw.WriterVersion.V2 : pw.WriterVersion.V1);
  if (rowGroupSize) b = b.setMaxRowGroupSize(rowGroupSize);
  if (pageRows) b = b.setWriteBatchSize(pageRows).setDataPageSizeLimit(1);
  fs.writeFileSync(file, pw.writeParquet(wasm, b.build()));
}

const NAMES = ['', 'Zoë «ü» 日本', 'comma, "quote"\nnewline', 'alpha', 'alpha', 'beta'];
const SCORES = [-1.5, 1e-300, 0.1, 2.5, 1.7976931348623157e308, 0];

// Rows with edge values, repeated so that writers choose dictionaries.
export function sampleRows(n) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    rows.push({
      id: i % 7 === 0 ? 4294967295 : i,
      score: SCORES[i % SCORES.length],
      passed: i % 3 === 0,
      name: NAMES[i % NAMES.length] + (i % 11 === 0 ? `-${i}` : ''),
      big: i % 5 === 0 ? -9007199254740991 : i * 1000,
    });
  }
  return rows;
}

// Creates DuckDB table t from sample rows, with two nullable columns that hold NULLs.
export async function duckTable(con, rows) {
  await con.run('DROP TABLE IF EXISTS t');
  await con.run(`CREATE TABLE t (id UINTEGER NOT NULL, score DOUBLE NOT NULL, passed BOOLEAN NOT NULL,
                 name VARCHAR NOT NULL, big BIGINT NOT NULL, opt_name VARCHAR, opt_num INTEGER)`);
  const app = await con.createAppender('t');
  rows.forEach((r, i) => {
    app.appendUInteger(r.id);
    app.appendDouble(r.score);
    app.appendBoolean(r.passed);
    app.appendVarchar(r.name);
    app.appendBigInt(BigInt(r.big));
    if (i % 4 === 1) app.appendNull(); else app.appendVarchar(`o${i % 9}`);
    if (i % 3 === 2) app.appendNull(); else app.appendInteger(i - 50);
    app.endRow();
  });
  app.closeSync();
}
