// The response store against DuckDB and the other Parquet readers: store files that DuckDB writes
// (every codec, pages v1 and v2) are listed by `quillbrook data` with the right counts, and the
// store's own Parquet and CSV files, written from them, read back in DuckDB, hyparquet and
// parquet-wasm as the same rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { duckdb, duckQuery, hyparquetRows, toolPath, wasmRows, normalizeRows } from './parquet_peers.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-store-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const q = (s) => s.replaceAll("'", "''");

// 3 students x 4 items of one administration, with the texts a store holds (lists, quotes,
// non-ASCII, empty fields) and the store's column types.
const TABLE = `CREATE OR REPLACE TABLE s AS SELECT
    'BIO 1/Hiver 2025/é-1' AS administration_id, 'BIO 1' AS course, 'Hiver 2025' AS term,
    'é-1' AS assessment_id, '2025-01-0' || (st % 9 + 1)::VARCHAR AS date,
    CASE WHEN st = 2 THEN '' ELSE 'A' END AS form, 's-' || st::VARCHAR AS student_key,
    CASE WHEN st = 1 THEN '' ELSE '90' || st::VARCHAR END AS sid, '' AS email,
    'say "hi", L0' || st::VARCHAR AS section, (it + 1)::UINTEGER AS item_number,
    'bank::q-cell-00' || it::VARCHAR AS item_ref, (it % 2)::UINTEGER AS item_version,
    CASE WHEN it = 3 THEN 'A,C' ELSE 'B' END AS selected, '' AS eliminated,
    CASE WHEN (st + it) % 3 = 0 THEN '0' ELSE '1' END AS correct,
    ((st + it) % 3 / 2)::DOUBLE AS credit, 2.0::DOUBLE AS points_possible,
    ((st + it) % 3)::DOUBLE AS score, CASE WHEN it = 0 THEN '12.5' ELSE '' END AS response_time_seconds,
    (it + 1)::UINTEGER AS level, 'lo-1,lo-2' AS learning_objectives, 'cellule,«mitose»' AS topics,
    it = 3 AS bonus, false AS dropped
  FROM range(3) a(st), range(4) b(it) ORDER BY st, it`;

function run(args, cwd) {
  return execFileSync(process.env.QB_BIN, args, { cwd, encoding: 'utf8' });
}

test('store files DuckDB writes, in every codec and page version, are listed by data', async () => {
  const con = await duckdb();
  await con.run('SET threads=1');
  await con.run(TABLE);
  const course = path.join(tmp, 'course');
  const data = path.join(course, 'data');
  fs.mkdirSync(data, { recursive: true });
  const expected = [];
  for (const codec of ['uncompressed', 'snappy', 'gzip', 'brotli', 'lz4', 'zstd']) {
    for (const version of ['V1', 'V2']) {
      const name = `duck-${codec}-${version.toLowerCase()}.parquet`;
      await con.run(`COPY s TO '${q(path.join(data, name))}' (FORMAT parquet, COMPRESSION '${codec}',
          PARQUET_VERSION ${version}, ROW_GROUP_SIZE 5)`);
      expected.push(`${'BIO 1/Hiver 2025/é-1'.padEnd(40)}      12         3       4  ${name}`);
    }
  }
  const lines = run(['data'], course).trimEnd().split('\n');
  assert.equal(lines[0], `${'ADMINISTRATION'.padEnd(40)}    ROWS  STUDENTS   ITEMS  FILE`);
  assert.deepStrictEqual(lines.slice(1), expected.sort((a, b) => (a.slice(62) < b.slice(62) ? -1 : 1)));
});

test('our Parquet and CSV store files read back in DuckDB and the Parquet readers as the same rows', async () => {
  const con = await duckdb();
  await con.run('SET threads=1');
  await con.run(TABLE);
  const source = path.join(tmp, 'source.parquet');
  await con.run(`COPY s TO '${q(source)}' (FORMAT parquet)`);
  const want = normalizeRows(await duckQuery(con, 'SELECT * FROM s'));
  const asText = (rows) => rows.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, String(v)])));

  const [parquet] = execFileSync(toolPath(), ['store-copy', source, path.join(tmp, 'pq')], { encoding: 'utf8' })
    .trim().split('\n');
  assert.equal(path.basename(parquet), 'bio_1_hiver_2025_-1.parquet');
  const duckParquet = normalizeRows(await duckQuery(con, `SELECT * FROM read_parquet('${q(parquet)}')`));
  assert.deepStrictEqual(duckParquet, want, 'DuckDB');
  assert.deepStrictEqual(await hyparquetRows(parquet), want, 'hyparquet');
  assert.deepStrictEqual(wasmRows(parquet), want, 'parquet-wasm');

  const [csv] = execFileSync(toolPath(), ['store-copy', source, path.join(tmp, 'csv'), '--csv'], { encoding: 'utf8' })
    .trim().split('\n');
  const text = fs.readFileSync(csv, 'utf8');
  assert.ok(text.startsWith('administration_id,course,term,assessment_id,date,form,student_key,'));
  const duckCsv = await duckQuery(con, `SELECT * FROM read_csv('${q(csv)}', header = true, all_varchar = true)`);
  const wantText = await duckQuery(con, `SELECT * REPLACE (
      credit::VARCHAR AS credit, points_possible::VARCHAR AS points_possible, score::VARCHAR AS score)
    FROM s`);
  assert.deepStrictEqual(asText(duckCsv).map((r) => ({ ...r, email: r.email === 'null' ? '' : r.email,
    sid: r.sid === 'null' ? '' : r.sid, form: r.form === 'null' ? '' : r.form,
    eliminated: r.eliminated === 'null' ? '' : r.eliminated,
    response_time_seconds: r.response_time_seconds === 'null' ? '' : r.response_time_seconds })), asText(wantText));
});
