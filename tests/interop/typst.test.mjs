// The Typst documents of the export against the Typst compiler itself (typst-ts-node-compiler,
// Typst 0.14): the built-in templates compile as shipped and filled for a small course (stimulus,
// true/false, multiple response, non-ASCII text, a dropped and a bonus question), in both content
// modes, a dumped template edited by hand still compiles after a re-export, and the documents of the
// export command itself compile for every form. The first page of every document is rendered to PNG
// with pdftoppm; when a check fails the scratch directory is kept and named so the pages can be
// looked at.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, '..', 'fixtures', 'typst-course');
const tool = path.join(path.dirname(process.env.QB_BIN ?? '.'), 'qb_typst_tool');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-typst-'));
let failed = false;
after(() => {
  if (failed) {
    console.log(`typst: documents and page images kept in ${scratch}`);
  } else {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

function checked(name, body) {
  test(name, async () => {
    try {
      await body();
    } catch (error) {
      failed = true;
      throw error;
    }
  });
}

function runTool(...args) {
  return execFileSync(tool, args, { encoding: 'utf8' });
}

// Compiles a document to PDF (errors collected, warnings ignored), renders its first page to PNG
// and returns the PDF's text.
function compile(file) {
  const compiler = NodeCompiler.create({ workspace: path.dirname(file) });
  const result = compiler.compile({ mainFilePath: file });
  const diagnostics = result.takeDiagnostics();
  // In this release hasError() can be false for a failed compile; a missing result is the signal.
  if (result.hasError() || !result.result) {
    let messages = [];
    try {
      messages = compiler.fetchDiagnostics(diagnostics).map(
        (d) => `${d.path ?? ''}:${(d.range?.start?.line ?? -1) + 1}: ${d.message}`);
    } catch {
      messages = ['compilation failed without diagnostics'];
    }
    assert.fail(`${path.basename(file)} does not compile:\n${messages.join('\n')}`);
  }
  const pdf = file.replace(/\.typ$/, '.pdf');
  fs.writeFileSync(pdf, compiler.pdf(result.result, { creationTimestamp: 0 }));
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', pdf, pdf.replace(/\.pdf$/, '')]);
  assert.ok(fs.readdirSync(path.dirname(pdf)).some((f) => f.startsWith(path.basename(pdf, '.pdf')) && f.endsWith('.png')));
  return execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
}

// A copy of the fixture course that a check may change.
function course(name) {
  const dir = path.join(scratch, name);
  fs.cpSync(fixture, dir, { recursive: true });
  return dir;
}

// Fills the three documents of a form into `out`; returns their paths and the tool's report.
function fill(dir, form, out) {
  fs.mkdirSync(out, { recursive: true });
  const report = runTool('fill', dir, 'final', form, out);
  const suffixes = { exam: '', key: '-key', 'answer-sheet': '-answer-sheet' };
  const files = Object.fromEntries(
    Object.entries(suffixes).map(([variant, suffix]) => [variant, path.join(out, `final-${form}${suffix}.typ`)]));
  return { files, report };
}

checked('the built-in templates compile as shipped, with their sample values', () => {
  const dir = path.join(scratch, 'samples');
  runTool('dump', dir);
  for (const name of ['exam', 'key', 'answer-sheet']) {
    const text = compile(path.join(dir, `${name}.typ`));
    assert.match(text, /Sample assessment/, name);
  }
});

checked('the built-in templates filled for a course compile for every item kind', () => {
  const dir = course('filled');
  for (const form of ['A', 'B']) {
    const { files, report } = fill(dir, form, path.join(dir, 'build'));
    assert.doesNotMatch(report, /warning/);
    assert.match(report, new RegExp(`final-${form}\\.typ built-in`));

    const exam = compile(files.exam);
    for (const expected of ['Chimie générale', 'Final examination', 'Select all that apply.', 'Effusion rates',
                            'Ünïcödé', '(bonus, 0.5 points)', 'Form ' + form]) {
      assert.ok(exam.includes(expected), `form ${form} exam: ${expected}\n${exam}`);
    }
    assert.ok(!exam.includes('dropped after the exam'), 'the dropped question is not printed');

    const key = compile(files.key);
    for (const expected of ['answer key (form ' + form + ')', 'Partial credit', 'Dropped', 'Rationale',
                            'gases::rate', 'Heaviest of the three.']) {
      assert.ok(key.includes(expected), `form ${form} key: ${expected}\n${key}`);
    }
    const sheet = compile(files['answer-sheet']);
    assert.ok(sheet.includes('answer sheet (form ' + form + ')'), sheet);
    assert.ok(sheet.includes('bonus'), sheet);

    const json = JSON.parse(fs.readFileSync(files.key.replace(/\.typ$/, '.json'), 'utf8'));
    assert.equal(json.questions.length, 6);
    assert.deepEqual(json.dropped, [5]);
  }
  // Form A keeps the bank's option order, so its key is known.
  const key = compile(path.join(dir, 'build', 'final-A-key.typ'));
  assert.match(key, /Question 3: A = 100%, D = 50%/);
});

checked('string content, shared stimuli and odd extra keys compile too', () => {
  const dir = course('strings');
  fs.mkdirSync(path.join(dir, 'templates'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'templates', 'typst.yaml'), [
    'defaults:',
    '  content: str',
    '  stimulus: shared',
    '  letters: roman',
    '  fields: {design: true, calibration: true}',
    '  extra:',
    '    font-size: 12pt',
    '    show: true',
    '    none: 1',
    '    "2nd": [a, {b: ~}]',
    '    name-block: false',
    '',
  ].join('\n'));
  const { files } = fill(dir, 'B', path.join(dir, 'build'));
  const exam = compile(files.exam);
  assert.ok(exam.includes('Select all that apply.'), exam);
  assert.ok(!exam.includes('Student ID'), 'name-block off');
  assert.ok(compile(files.key).includes('Rationale'));
  compile(files['answer-sheet']);
});

checked('a dumped template edited by hand still compiles after a re-export', () => {
  const dir = course('edited');
  const templates = path.join(dir, 'templates');
  runTool('dump', templates);
  const edit = (name, from, to) => {
    const file = path.join(templates, name);
    const text = fs.readFileSync(file, 'utf8');
    assert.ok(text.includes(from), `${name}: ${from}`);
    fs.writeFileSync(file, text.replace(from, to));
  };
  edit('exam.typ', 'Select all that apply.', 'Choose every correct option.');
  edit('exam.typ', '// ── Page', '#set text(fill: rgb("#202020"))\n// ── Page');
  edit('key.typ', '— answer key (form', '— corrected key (form');
  edit('answer-sheet.typ', '#set text(size: 10pt)', '#set text(size: 11pt)');

  const first = fill(dir, 'A', path.join(dir, 'build'));
  assert.match(first.report, new RegExp(`final-A\\.typ ${templates.replaceAll('\\', '\\\\')}/exam\\.typ`));
  const exam = compile(first.files.exam);
  assert.ok(exam.includes('Choose every correct option.'), exam);
  assert.ok(exam.includes('Chimie générale'), exam);
  assert.ok(compile(first.files.key).includes('corrected key (form A)'));
  compile(first.files['answer-sheet']);

  // An exported document keeps its markers: used as the template of the next export it gets its
  // regions replaced and comes out the same.
  const exported = fs.readFileSync(first.files.exam, 'utf8');
  fs.writeFileSync(path.join(templates, 'final-exam.typ'), exported);
  const again = fill(dir, 'A', path.join(dir, 'again'));
  assert.equal(fs.readFileSync(again.files.exam, 'utf8'), exported);
  compile(again.files.exam);
});

checked('export typst writes documents that compile, for every form and document', () => {
  const dir = course('command');
  const report = execFileSync(process.env.QB_BIN, ['-C', dir, 'export', 'typst', 'final', '--form', 'all', '--json'],
    { encoding: 'utf8' });
  assert.equal((report.match(/^wrote /gm) ?? []).length, 12, report);
  for (const form of ['A', 'B']) {
    for (const suffix of ['', '-key', '-answer-sheet']) {
      const text = compile(path.join(dir, 'build', `final-${form}${suffix}.typ`));
      assert.ok(text.includes('Final examination'), `final-${form}${suffix}\n${text}`);
    }
  }
});
