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
  assert.match(out, /^! question column\(s\) 90 were skipped: their text matches no question/m);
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

// Exports of part of a class (two sections of one Canvas quiz, a Gradescope batch and a late one),
// with a question file that lacks the SID column and e-mail addresses spelled in several ways, and
// downloads cut off: DuckDB finds every student once and no student answering a question twice.
test('partial and cut-off exports leave one response per student and question in DuckDB', async () => {
  const course = path.join(tmp, 'partial');
  for (const [name, text] of Object.entries(files)) {
    if (name.includes('/') || name === 'course.yaml') {
      fs.mkdirSync(path.dirname(path.join(course, name)), { recursive: true });
      fs.writeFileSync(path.join(course, name), text);
    }
  }
  const ingest = (...args) => {
    try {
      return { status: 0, out: execFileSync(process.env.QB_BIN, ['ingest', ...args, '--assessment', 'q1'],
        { cwd: course, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }) };
    } catch (e) {
      return { status: e.status, out: e.stdout, err: e.stderr };
    }
  };
  // Canvas's own layout: a byte-order mark, CRLF line ends, section columns and the closing totals.
  const canvas = (rows) => '\ufeff' + ['name,id,sis_id,section,section_id,section_sis_id,submitted,attempt,'
    + '11: Which organelle makes ATP?,1.0,12: Which parts does a plant cell have?,2.0,n correct,n incorrect,score',
  ...rows].join('\r\n') + '\r\n';
  const section1 = canvas([
    'Ada,1,1001,BIO 101 01,11,S01,2026-03-02 10:00:00 UTC,1,Mitochondrion,1,"Cell wall,Starch\\, in plastids",2,2,0,3',
    'Bob,2,1002,BIO 101 01,11,S01,2026-03-02 10:02:00 UTC,1,Nucleus,0,Centrioles,0,0,2,0',
    'Cy,3,1003,BIO 101 01,11,S01,2026-03-02 10:04:00 UTC,1,Mitochondrion,1,Cell wall,1,1,1,2',
  ]);
  const section2 = canvas([
    'Dee,4,2001,BIO 101 02,12,S02,2026-03-02 11:00:00 UTC,1,Nucleus,0,"Cell wall,Centrioles",0,0,2,0',
    'Eve,5,2002,BIO 101 02,12,S02,2026-03-02 11:03:00 UTC,1,Mitochondrion,1,Cell wall,1,1,1,2',
  ]);
  fs.writeFileSync(path.join(course, 's01.csv'), section1);
  fs.writeFileSync(path.join(course, 's02.csv'), section2);
  fs.writeFileSync(path.join(course, 'cut.csv'), section2.slice(0, section2.length - 20));
  assert.equal(ingest('canvas', 's01.csv').status, 0);
  const second = ingest('canvas', 's02.csv');
  assert.equal(second.status, 0);
  assert.match(second.out, /^! kept 3 stored student\(s\) of this sitting \(no form, no date\) that this export does not hold, and no student of this export matched a stored one; to replace the sitting with this export alone, remove \.\/data\/bio_101_2026s_q1\.parquet and ingest again$/m);
  const file = path.join(course, 'data', 'bio_101_2026s_q1.parquet');
  const before = fs.readFileSync(file);
  const cut = ingest('canvas', 'cut.csv');
  assert.equal(cut.status, 1);
  assert.match(cut.err, /^error: cut\.csv is not valid CSV: line 3 has \d+ of 15 fields; the export may have been cut off/m);
  assert.ok(before.equals(fs.readFileSync(file)), 'a refused export leaves the store as it was');

  const con = await duckdb();
  const facts = async (parquet) => (await duckQuery(con, `SELECT
      (SELECT count(*) FROM read_parquet('${parquet}'))::INTEGER AS rows,
      (SELECT count(DISTINCT student_key) FROM read_parquet('${parquet}'))::INTEGER AS students,
      (SELECT count(*) FROM (SELECT student_key, item_number FROM read_parquet('${parquet}')
         GROUP BY ALL HAVING count(*) > 1))::INTEGER AS doubled`))[0];
  assert.deepStrictEqual(await facts(file.replaceAll("'", "''")), { rows: 10, students: 5, doubled: 0 });

  // Gradescope: question 1's file has no SID column and spells two addresses otherwise; a late
  // batch of two more students follows.
  const gradescope = (dir, sidColumn, people) => {
    fs.mkdirSync(path.join(course, dir), { recursive: true });
    for (const [q, keyed] of [[1, 'B'], [2, 'A']]) {
      const columns = ['First Name', 'Last Name', ...(sidColumn || q === 2 ? ['SID'] : []), 'Email', 'Sections',
        'Score', 'Submission Time', 'A', 'B', 'C', 'Adjustment', 'Comments', 'Grader'];
      const line = (cells) => columns.map((c) => cells[c] ?? '').join(',');
      const lines = [columns.join(',')];
      for (const [first, sid, email, letter] of people) {
        const cells = { 'First Name': first, 'Last Name': 'Dent', SID: sid, Sections: 'S1', Grader: 'TA',
          Email: q === 1 ? `"${email[0].toUpperCase()}${email.slice(1)} "` : email,
          Score: letter === keyed ? '1.0' : '0.0', 'Submission Time': '2026-03-02 10:00:00 -0500' };
        for (const option of ['A', 'B', 'C']) cells[option] = option === letter ? 'true' : 'false';
        lines.push(line(cells));
      }
      lines.push(line({ 'First Name': 'Point Values', Score: '1.0', A: keyed === 'A' ? '1.0' : '0.0',
        B: keyed === 'B' ? '1.0' : '0.0', C: '0.0' }));
      fs.writeFileSync(path.join(course, dir, `${q}_Question ${q}.csv`), lines.join('\n') + '\n');
    }
  };
  fs.rmSync(path.join(course, 'data'), { recursive: true });
  gradescope('gs1', false, [['Ann', '3001', 'ann@u.edu', 'B'], ['Bea', '3002', 'bea@u.edu', 'A'],
    ['Cal', '3003', 'cal@u.edu', 'B']]);
  gradescope('gs2', true, [['Dan', '3004', 'dan@u.edu', 'B'], ['Eli', '3005', 'eli@u.edu', 'C']]);
  const first = ingest('gradescope', 'gs1');
  assert.equal(first.status, 0, first.err);
  assert.match(first.out, /^6 response\(s\): 3 student\(s\) x 2 item\(s\)$/m);
  assert.equal(ingest('gradescope', 'gs2').status, 0);
  assert.deepStrictEqual(await facts(file.replaceAll("'", "''")), { rows: 10, students: 5, doubled: 0 });
  const keys = await duckQuery(con, `SELECT DISTINCT student_key FROM read_parquet('${file.replaceAll("'", "''")}')
      ORDER BY 1`);
  assert.deepStrictEqual(keys.map((r) => r.student_key), ['3001', '3002', '3003', '3004', '3005']);
});
