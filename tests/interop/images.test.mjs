// Image paths through every export, judged by the readers of what is written: the Typst compiler
// (with the course as its root, as the compile hint says) and poppler for the papers, cmark for the
// review, Info-ZIP, Python's zipfile and libxml2 for the QTI package. A path that stays inside the course after its
// "." and ".." parts, and a non-ASCII file name, reach every reader; a path that is missing, leaves
// the course or is absolute is a problem `validate` reports and every export refuses, writing
// nothing.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import YAML from 'yaml';
import { compile, pdfImages, png, qb, qbOk } from './courses.mjs';
import { needs } from './tools.mjs';

// The programs the check of every export runs.
const PROGRAMS = ['cmark', 'unzip', 'xmllint', 'python3'];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-images-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function write(dir, file, content) {
  const target = path.join(dir, file);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, Buffer.isBuffer(content) ? content : YAML.stringify(content));
}

const umlaut = 'figures/Größe.png';

// A course whose images are all files inside it: one named with "." and ".." parts, one with a
// non-ASCII name shown through a passage. Record "ok" places both.
function writeCourse(dir) {
  write(dir, 'course.yaml', {
    schema_version: '1.0',
    course: { code: 'PHY 110', title: 'Optics', term: '2026f' },
    stimuli: { lens: { body: 'A lens of focal length 5 cm.', asset: umlaut, caption: 'The lens' } },
  });
  write(dir, 'figures/plain.png', png(80, 40, [30, 120, 60]));
  write(dir, umlaut, png(50, 50, [200, 60, 60]));
  const item = (id, stem, more) => ({
    id, status: 'draft', level: 2, stem,
    options: [{ id: 'A', text: 'Yes', correct: true }, { id: 'B', text: 'No' }], ...more,
  });
  write(dir, 'banks/optics.yaml', {
    schema_version: '1.0',
    bank: { id: 'optics', title: 'Optics' },
    items: [
      item('dots', 'Is the figure green?', { assets: [{ path: './figures/../figures/plain.png', alt: 'A green bar' }] }),
      item('lens', 'Is the lens converging?', { stimulus: 'lens' }),
    ],
  });
  write(dir, 'assessments/ok.yaml', {
    schema_version: '1.0',
    assessment: { id: 'ok', title: 'Optics quiz' },
    items: [{ number: 1, item: 'optics::dots' }, { number: 2, item: 'optics::lens' }],
  });
  return dir;
}

test('a path with . and .. parts inside the course and a non-ASCII name pass every export', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeCourse(path.join(scratch, 'good'));
  assert.match(qbOk(dir, 'validate'), /no problems found/);

  // The papers compile with the course as the project root and carry both images.
  qbOk(dir, 'export', 'typst', 'ok');
  const exam = compile(path.join(dir, 'build', 'ok-A.typ'), dir);
  const sizes = pdfImages(exam).map((i) => `${i.width}x${i.height}`).sort();
  assert.deepEqual(sizes, ['50x50', '80x40']);
  compile(path.join(dir, 'build', 'ok-A-key.typ'), dir);
  compile(path.join(dir, 'build', 'ok-A-answer-sheet.typ'), dir);

  // The review, rendered by cmark, links each image to the course's file from where it lies.
  qbOk(dir, 'export', 'md', 'ok');
  const html = execFileSync('cmark', ['--unsafe', path.join(dir, 'build', 'ok.md')], { encoding: 'utf8' });
  const sources = [...html.matchAll(/<img src="([^"]*)"/g)].map((m) => decodeURIComponent(m[1]));
  assert.deepEqual(sources.map((src) => path.resolve(dir, 'build', src)).sort(),
    [path.join(dir, umlaut), path.join(dir, 'figures', 'plain.png')].sort());

  // The package stores each file once, under its name in UTF-8 with the flag that says so: both
  // zip readers list the names the manifest gives, and the bytes are the course's files.
  qbOk(dir, 'export', 'qti', 'ok');
  const zip = path.join(dir, 'build', 'ok-A.zip');
  execFileSync('unzip', ['-tq', zip]);
  const unzipNames = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
  const images = unzipNames.filter((n) => n.endsWith('.png')).sort();
  assert.deepEqual(images, [`web_resources/images/${umlaut}`, 'web_resources/images/figures/plain.png']);
  const manifest = execFileSync('unzip', ['-p', zip, 'imsmanifest.xml']);
  assert.equal(spawnSync('xmllint', ['--noout', '-'], { input: manifest }).status, 0);
  const hrefs = [...manifest.toString('utf8').matchAll(/ href="([^"]*)"/g)].map((m) => m[1]);
  assert.ok(hrefs.includes(`web_resources/images/${umlaut}`), hrefs.join('\n'));
  for (const href of hrefs) {
    assert.ok(unzipNames.includes(href), `unzip does not list ${href}`);
  }
  assert.ok(execFileSync('unzip', ['-p', zip, `web_resources/images/${umlaut}`]).equals(
    fs.readFileSync(path.join(dir, umlaut))));

  const python = spawnSync('python3', ['-c',
    'import sys, zipfile\nfor name in zipfile.ZipFile(sys.argv[1]).namelist(): print(name)', zip],
  { encoding: 'utf8' });
  assert.equal(python.status, 0, python.stderr);
  const pythonNames = python.stdout.split('\n').filter(Boolean);
  for (const href of hrefs) {
    assert.ok(pythonNames.includes(href), `Python's zipfile does not list ${href}`);
  }
});

test('missing, outside and absolute image paths are problems of their item, and every export refuses them', () => {
  const dir = writeCourse(path.join(scratch, 'bad', 'course'));
  // The file outside the course exists: leaving the course is refused whatever lies there.
  write(path.join(scratch, 'bad'), 'shared/figure.png', png(10, 10, [0, 0, 0]));
  const absolute = path.join(dir, 'figures', 'plain.png');
  const bank = YAML.parse(fs.readFileSync(path.join(dir, 'banks', 'optics.yaml'), 'utf8'));
  const broken = [['typo', 'figures/typo.png'], ['shared', '../shared/figure.png'], ['absolute', absolute]];
  for (const [id, asset] of broken) {
    bank.items.push({ ...bank.items[0], id, assets: [{ path: asset, alt: id }] });
  }
  write(dir, 'banks/optics.yaml', bank);
  write(dir, 'assessments/bad.yaml', {
    schema_version: '1.0',
    assessment: { id: 'bad', title: 'Broken images' },
    items: [{ number: 1, item: 'optics::dots' }, ...broken.map(([id], i) => ({ number: i + 2, item: `optics::${id}` }))],
  });

  const validate = qb(dir, 'validate');
  assert.equal(validate.status, 2, validate.stdout + validate.stderr);
  assert.equal(validate.stdout, '3 problem(s):\n\n' +
    '  - optics.yaml: typo: image `figures/typo.png` does not exist in the course directory\n' +
    '  - optics.yaml: shared: image `../shared/figure.png` leads out of the course directory\n' +
    `  - optics.yaml: absolute: image \`${absolute}\` is an absolute path; images are named relative to the course directory\n`);

  const expected = 'error: 3 problem(s) found:\n' +
    '  - question 2 (optics::typo): image `figures/typo.png` does not exist in the course directory\n' +
    '  - question 3 (optics::shared): image `../shared/figure.png` leads out of the course directory\n' +
    `  - question 4 (optics::absolute): image \`${absolute}\` is an absolute path; images are named relative to the course directory\n`;
  for (const args of [['typst', 'bad'], ['md', 'bad'], ['qti', 'bad']]) {
    const run = qb(dir, 'export', ...args);
    assert.equal(run.status, 1, `export ${args.join(' ')}: ${run.stdout}${run.stderr}`);
    assert.equal(run.stderr, expected, `export ${args.join(' ')}`);
    assert.equal(run.stdout, '');
  }
  assert.ok(!fs.existsSync(path.join(dir, 'build')), 'no export wrote anything');
});
