// The response store against DuckDB and the other Parquet readers: store files that DuckDB writes
// (every codec, pages v1 and v2) are listed by `quillbrook data` with the right counts, and the
// store's own Parquet and CSV files, written from them, read back in DuckDB, hyparquet and
// parquet-wasm as the same rows; store files merged by ingests of several forms, in both file
// forms, hold in DuckDB exactly one response per student and question; nulls of a DuckDB copy read
// as empty only where a response may be empty.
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
  writeCourse(course, 1);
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

// A course of `questions` questions (A keyed) and a Gradescope export in which every listed student
// chose `letter`.
function writeCourse(dir, questions) {
  fs.mkdirSync(path.join(dir, 'banks'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'assessments'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'course.yaml'),
    'schema_version: "1.0"\ncourse: {code: BIO 101, title: Cells, term: 2026s}\n');
  let bank = 'schema_version: "1.0"\nbank: {id: b, title: B}\nitems:\n';
  let record = 'schema_version: "1.0"\nassessment: {id: midterm, title: Midterm, kind: exam, date: 2026-03-02}\n' +
    'items:\n';
  for (let i = 1; i <= questions; i++) {
    bank += `- id: q${i}\n  status: draft\n  stem: Question ${i}?\n  level: 1\n  options:\n` +
      `  - {id: A, text: Alpha, correct: true}\n  - {id: B, text: Beta}\n  - {id: C, text: Gamma}\n` +
      `  - {id: D, text: Delta}\n`;
    record += `- {number: ${i}, item: b::q${i}}\n`;
  }
  fs.writeFileSync(path.join(dir, 'banks', 'b.yaml'), bank);
  fs.writeFileSync(path.join(dir, 'assessments', 'midterm.yaml'), record);
}

function writeExport(dir, questions, letter, students) {
  fs.mkdirSync(dir, { recursive: true });
  for (let q = 1; q <= questions; q++) {
    let text = 'First Name,Last Name,SID,Email,Sections,Score,Submission Time,A,B,C,D,Adjustment\n' +
      'Point Values,,,,,1.0,,1.0,0.0,0.0,0.0,\n';
    for (const s of students) {
      const marks = ['A', 'B', 'C', 'D'].map((o) => (o === letter ? 'true' : 'false')).join(',');
      text += `Stu${s},Dent,${s},s${s}@x.org,S1,${letter === 'A' ? '1.0' : '0.0'},2026-03-02 10:00:00,${marks},\n`;
    }
    fs.writeFileSync(path.join(dir, `${q}.csv`), text);
  }
}

test('merged store files, in either form, hold one response per student and question in DuckDB', async () => {
  const con = await duckdb();
  await con.run('SET threads=1');
  const course = path.join(tmp, 'merge');
  writeCourse(course, 4);
  const e1 = path.join(tmp, 'e1');
  const e2 = path.join(tmp, 'e2');
  const e3 = path.join(tmp, 'e3');
  writeExport(e1, 4, 'A', [1001, 1002, 1003]);
  writeExport(e2, 4, 'B', [1001, 1002, 1004]);
  writeExport(e3, 4, 'C', [3001, 3002]);
  run(['ingest', 'gradescope', e1, '--assessment', 'midterm'], course);
  const second = run(['ingest', 'gradescope', e2, '--assessment', 'midterm', '--form', 'A'], course);
  assert.match(second, /^! replaced 8 stored response\(s\) of 2 student\(s\) from an earlier ingest \(no form, 2026-03-02\)$/m);
  const parquet = path.join(course, 'data', 'bio_101_2026s_midterm.parquet');
  const held = (source) => duckQuery(con, `SELECT student_key, coalesce(form, '') AS form, selected,
      count(*)::INTEGER AS n, count(DISTINCT item_number)::INTEGER AS items FROM ${source}
      GROUP BY ALL ORDER BY student_key`);
  const merged = [
    { student_key: '1001', form: 'A', selected: 'B', n: 4, items: 4 },
    { student_key: '1002', form: 'A', selected: 'B', n: 4, items: 4 },
    { student_key: '1003', form: '', selected: 'A', n: 4, items: 4 },
    { student_key: '1004', form: 'A', selected: 'B', n: 4, items: 4 },
  ];
  assert.deepStrictEqual(await held(`read_parquet('${q(parquet)}')`), merged);

  // A CSV ingest of another form takes the Parquet file's responses over and removes it.
  const third = run(['ingest', 'gradescope', e3, '--assessment', 'midterm', '--form', 'C', '--format', 'csv'], course);
  assert.match(third, /^removed .*bio_101_2026s_midterm\.parquet: its responses are now in .*\.csv$/m);
  assert.deepStrictEqual(fs.readdirSync(path.join(course, 'data')), ['bio_101_2026s_midterm.csv']);
  const csv = path.join(course, 'data', 'bio_101_2026s_midterm.csv');
  assert.deepStrictEqual(await held(`read_csv('${q(csv)}', header = true, all_varchar = true)`), [
    ...merged,
    { student_key: '3001', form: 'C', selected: 'C', n: 4, items: 4 },
    { student_key: '3002', form: 'C', selected: 'C', n: 4, items: 4 },
  ]);
});

test('nulls of a DuckDB copy read as empty where a response may leave a value empty, and stop reads elsewhere', async () => {
  const con = await duckdb();
  await con.run('SET threads=1');
  await con.run(TABLE);
  const course = path.join(tmp, 'nulls');
  const data = path.join(course, 'data');
  writeCourse(course, 1);
  fs.mkdirSync(data, { recursive: true });
  const texts = ['date', 'form', 'sid', 'email', 'section', 'item_ref', 'selected', 'eliminated', 'correct',
    'response_time_seconds', 'learning_objectives', 'topics'].map((c) => `NULL::VARCHAR AS ${c}`).join(', ');
  await con.run(`COPY (SELECT * REPLACE (${texts}, NULL::UINTEGER AS item_version, NULL::UINTEGER AS level)
    FROM s) TO '${q(path.join(data, 'empty-fields.parquet'))}' (FORMAT parquet)`);
  const listed = run(['data'], course);
  assert.match(listed, /^BIO 1\/Hiver 2025\/é-1 +12 +3 +4  empty-fields\.parquet$/m);
  assert.doesNotMatch(listed, /skipping/);

  // Row 3 is student 0's third question.
  await con.run(`COPY (SELECT * REPLACE (CASE WHEN student_key = 's-0' AND item_number = 3 THEN NULL
      ELSE student_key END AS student_key) FROM s) TO '${q(path.join(data, 'no-key.parquet'))}' (FORMAT parquet)`);
  const fault = `./data/no-key.parquet cannot be read: row 3 has a null \`student_key\`; every stored response needs one`;
  const skipped = run(['data'], course);
  assert.ok(skipped.startsWith(`! skipping ./data/no-key.parquet: ${fault}\n`), skipped);
  assert.doesNotMatch(skipped, /no-key\.parquet$/m);
  assert.throws(() => execFileSync(process.env.QB_BIN, ['calibrate'], { cwd: course, encoding: 'utf8', stdio: 'pipe' }),
    (e) => e.status === 1 && e.stderr === `error: ${fault}\n`);
});
