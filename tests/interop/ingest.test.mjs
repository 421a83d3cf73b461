// An ingested Canvas export as DuckDB reads the Parquet store file it leaves: one attempt per
// student (the higher total of two), a multiple-answers cell stored as its letters, and an
// essay column left out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { duckdb, duckQuery } from './parquet_peers.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-ingest-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

const files = {
  'course.yaml': `schema_version: "1.0"
course:
  code: BIO 101
  title: Cell Biology
  term: 2026s
`,
  'banks/cells.yaml': `schema_version: "1.0"
bank:
  id: cells
  title: Cells
items:
- id: atp
  status: draft
  level: 1
  stem: Which organelle makes ATP?
  options:
  - {id: A, text: Nucleus}
  - {id: B, text: Mitochondrion, correct: true}
- id: plant
  status: draft
  level: 2
  format: multiple_response
  stem: Which parts does a plant cell have?
  options:
  - {id: A, text: Cell wall, correct: true}
  - {id: B, text: Centrioles}
  - {id: C, text: "Starch, in plastids", correct: true}
`,
  'assessments/q1.yaml': `schema_version: '1.0'
assessment:
  id: q1
  title: Quiz 1
  kind: quiz
  platform: canvas
items:
- {number: 1, item: cells::atp, version: 1, points: 1.0, key: [B]}
- {number: 2, item: cells::plant, version: 1, points: 2.0, key: [A, C]}
`,
  'export.csv': `name,id,attempt,11: Which organelle makes ATP?,1.0,90: Describe a cell.,3.0,12: Which parts does a plant cell have?,2.0
Ada,1001,2,Nucleus,0,"A ""box"", mostly",1,Cell wall,1
Ada,1001,1,Mitochondrion,1,A box,2,"Cell wall,Starch\\, in plastids",2
Bob,1002,1,Nucleus,0,,0,"Centrioles,Cell wall",0
`,
};

test('a Canvas ingest reads back in DuckDB as one attempt per student', async () => {
  const course = path.join(tmp, 'course');
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(course, name)), { recursive: true });
    fs.writeFileSync(path.join(course, name), text);
  }
  const out = execFileSync(process.env.QB_BIN, ['ingest', 'canvas', 'export.csv', '--assessment', 'q1'],
    { cwd: course, encoding: 'utf8' });
  assert.match(out, /^! question column\(s\) 90 match no question/m);
  assert.match(out, /^! 1 other attempt\(s\) of 1 student\(s\) were set aside/m);
  assert.match(out, /^4 response\(s\): 2 student\(s\) x 2 item\(s\)$/m);
  const con = await duckdb();
  const file = path.join(course, 'data', 'bio_101_2026s_q1.parquet').replaceAll("'", "''");
  const rows = await duckQuery(con, `SELECT student_key, item_number::INTEGER AS item, selected,
      correct::VARCHAR AS correct, score FROM read_parquet('${file}') ORDER BY student_key, item`);
  assert.deepStrictEqual(rows, [
    { student_key: '1001', item: 1, selected: 'B', correct: '1', score: 1 },
    { student_key: '1001', item: 2, selected: 'A,C', correct: '1', score: 2 },
    { student_key: '1002', item: 1, selected: 'A', correct: '0', score: 0 },
    { student_key: '1002', item: 2, selected: 'A,B', correct: '0', score: 0 },
  ]);
});
