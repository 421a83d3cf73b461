// The Typst documents of the export against the Typst compiler itself (typst-ts-node-compiler,
// Typst 0.14): the built-in templates compile as shipped and filled for a small course (stimulus,
// true/false, multiple response, non-ASCII text, a dropped and a bonus question), in both content
// modes, a dumped template edited by hand still compiles after a re-export, and the documents of the
// export command itself compile for every form. The papers of the export command are then read
// back from their PDFs by poppler: stimuli and images on the page of their question, no question
// split by a page break on the paper or the key and none taller than a page cut off, words longer
// than a line printed whole, every symbol and every plain text as written (line breaks of every
// kind included), strong and emphasis in bold and italic runs, credit overrides under the
// printed letters of the key, points and totals as written, option labels of every style clear of
// their texts (word boxes by pdftotext -bbox) and inside their answer-sheet bubbles (circles from
// pdftocairo's SVG), and the key's keyed labels joined so that they read apart. The first page of
// every document is rendered to PNG with pdftoppm; when a check fails the scratch directory is kept
// and named so the pages can be looked at.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { compile as compileIn, escaped, longWords, names, pageCount, pdfFontRuns, pdfImages, pdfText, probes, qb, qbOk,
         river, separatedShown, separators, symbols, ward, writeBreaks, writeLong, writeLongWords, writeNames,
         writeProbe, writeQuestions, writeRiver, writeSymbols, writeWard, labels, pdfCircles, pdfWords,
         writeLabels } from './courses.mjs';
import { needs } from './tools.mjs';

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

// Poppler's programs, which read the papers back.
const PROGRAMS = ['pdftotext', 'pdfinfo', 'pdfimages', 'pdftohtml', 'pdftoppm', 'pdftocairo'];

function checked(name, body) {
  test(name, async (t) => {
    if (!needs(t, ...PROGRAMS)) {
      return;
    }
    try {
      await body();
    } catch (error) {
      failed = true;
      throw error;
    }
  });
}

// make demo installs its own copy of this compiler from scripts/typst's lockfile, so that a newcomer
// gets PDFs without the test packages: both pins name the same packages with the same hashes.
test('the demo installs the Typst compiler these checks use', () => {
  const demo = JSON.parse(fs.readFileSync(path.join(here, '..', '..', 'scripts', 'typst', 'package-lock.json')));
  const ours = JSON.parse(fs.readFileSync(path.join(here, 'package-lock.json')));
  const names = Object.keys(demo.packages).filter((name) => name !== '');
  assert.ok(names.includes('node_modules/@myriaddreamin/typst-ts-node-compiler'));
  for (const name of names) {
    assert.equal(demo.packages[name].version, ours.packages[name]?.version, name);
    assert.equal(demo.packages[name].integrity, ours.packages[name]?.integrity, name);
  }
});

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

// ---- The paper of the export command, read back from its PDF ---------------------------------
// Courses written on the fly (courses.mjs), exported by quillbrook, compiled with the course as the
// project root, and read page by page with pdftotext, pdfimages and pdftohtml.

// Exports documents of a course and compiles each with the course as the root; returns the PDFs.
function exported(dir, record, ...args) {
  const report = qbOk(dir, 'export', 'typst', record, ...args);
  const pdfs = {};
  for (const [, file] of report.matchAll(/^wrote (.*\.typ) /gm)) {
    const typ = path.resolve(dir, file);
    const pdf = compileIn(typ, dir);
    pageTexts.delete(pdf);
    pdfs[path.basename(typ, '.typ')] = pdf;
  }
  return pdfs;
}

// The text of each page of a PDF, read once per file.
const pageTexts = new Map();
function pagesOf(pdf) {
  if (!pageTexts.has(pdf)) {
    pageTexts.set(pdf, Array.from({ length: pageCount(pdf) }, (_, k) => pdfText(pdf, k + 1)));
  }
  return pageTexts.get(pdf);
}

// The first page of a PDF whose text holds `text`.
function pageOf(pdf, text) {
  const page = pagesOf(pdf).findIndex((onPage) => onPage.includes(text));
  assert.ok(page >= 0, `${path.basename(pdf)}: no page holds ${text}`);
  return page + 1;
}

checked('a shared stimulus is printed before each question that uses it, on that question\'s page', () => {
  for (const mode of ['shared', 'inline']) {
    const dir = writeRiver(path.join(scratch, `river-${mode}`));
    fs.mkdirSync(path.join(dir, 'templates'));
    fs.writeFileSync(path.join(dir, 'templates', 'typst.yaml'), `variants: {exam: {stimulus: ${mode}}}\n`);
    const { 'q1-A': paper } = exported(dir, 'q1', '--form', 'A', '--variant', 'exam');
    const text = pdfText(paper);
    assert.equal(text.split(river.passage).length - 1, 2, `${mode}: the passage once per question\n${text}`);
    assert.equal(text.split(river.caption).length - 1, 2, `${mode}: the caption once per question`);
    for (const question of ['1. (4 points) According', '2. (4 points) According']) {
      const page = pageOf(paper, question);
      const onPage = pdfText(paper, page);
      const at = onPage.indexOf(question);
      assert.ok(onPage.lastIndexOf(river.passage, at) >= 0 && onPage.lastIndexOf(river.caption, at) >= 0,
        `${mode}: the passage and its caption precede "${question}" on page ${page}\n${onPage}`);
    }
  }
});

checked('the paper shows the stimulus image with the passage and the item image with its caption', () => {
  const dir = writeRiver(path.join(scratch, 'river-images'));
  const { 'q1-A': paper } = exported(dir, 'q1', '--form', 'A', '--variant', 'exam');
  const images = pdfImages(paper);
  const delta = images.filter((i) => i.width === 120 && i.height === 60).map((i) => i.page);
  const map = images.filter((i) => i.width === 90 && i.height === 90).map((i) => i.page);
  assert.deepEqual(delta, [pageOf(paper, '1. (4 points)'), pageOf(paper, '2. (4 points)')], JSON.stringify(images));
  const question3 = pageOf(paper, 'Which colour is the basin on the map?');
  assert.deepEqual(map, [question3], JSON.stringify(images));
  assert.ok(pdfText(paper, question3).includes(river.mapCaption));
});

checked('no question is split by a page break, on the paper or in the key', () => {
  const dir = writeLong(path.join(scratch, 'long'));
  const { 'long-A': paper, 'long-A-key': key } = exported(dir, 'long', '--variant', 'exam', '--variant', 'key');
  assert.ok(pageCount(paper) >= 5, `the paper fills several pages (${pageCount(paper)})`);
  assert.ok(pageCount(key) >= 3, `the key fills several pages (${pageCount(key)})`);
  for (let n = 1; n <= 30; n++) {
    const tag = String(n).padStart(2, '0');
    assert.equal(pageOf(paper, `Finish${tag}`), pageOf(paper, `Begin${tag}`), `paper: question ${n} is on one page`);
    // The key leaves passages out, so only the questions that begin in their stem are seen whole.
    if (n % 4 !== 0) {
      assert.equal(pageOf(key, `Finish${tag}`), pageOf(key, `Begin${tag}`), `key: question ${n} is on one page`);
    }
  }
});

checked('a question taller than a page runs on over the next page, whole, in every document', () => {
  const dir = writeWard(path.join(scratch, 'ward'));
  const pdfs = exported(dir, 'ward');
  for (const name of ['ward-A', 'ward-A-key']) {
    const pdf = pdfs[name];
    const text = pdfText(pdf);
    // Everything in its order: no paragraph lost, no option printed over the notes.
    const order = ['WardFirst', ...ward.days, ward.question, 'Asthma', ward.key, 'Bronchitis', 'WardLast', 'WardLastEnd'];
    let at = -1;
    for (const expected of order) {
      const found = text.indexOf(expected, at + 1);
      assert.ok(found > at, `${name}: "${expected}" after what precedes it\n${text}`);
      at = found;
    }
    assert.ok(pageOf(pdf, ward.question) > pageOf(pdf, ward.days[0]), `${name}: question 2 runs on`);
    assert.equal(pageOf(pdf, 'WardLastEnd'), pageOf(pdf, 'WardLast'), `${name}: question 3 is on one page`);
  }
  assert.ok(pdfText(pdfs['ward-A-key']).includes(`${ward.key} ${ward.explanation}`), 'the key\'s explanation');
  assert.ok(pdfText(pdfs['ward-A-answer-sheet']).includes('answer sheet (form A)'));
});

checked('a word longer than the line breaks across lines in every document and is printed whole', () => {
  const dir = writeLongWords(path.join(scratch, 'dna'));
  const pdfs = exported(dir, 'dna');
  const { sequence, noStop, url, hash, title } = longWords;
  const shown = {
    'dna-A': [sequence, noStop, url, title],
    'dna-A-key': [sequence, noStop, url, hash, title],
    'dna-A-answer-sheet': [title],
  };
  for (const [name, words] of Object.entries(shown)) {
    // pdftotext leaves out what lies past the edge of the page.
    const compact = pdfText(pdfs[name]).replace(/\s+/g, '');
    for (const word of words) {
      assert.ok(compact.includes(word), `${name}: ${word}\n${pdfText(pdfs[name])}`);
    }
  }
  // Words that fit keep their shape.
  for (const name of ['dna-A', 'dna-A-key']) {
    assert.ok(pdfText(pdfs[name]).includes(longWords.sentence), `${name}\n${pdfText(pdfs[name])}`);
  }
});

checked('a line break other than a line feed is a space on paper, and what follows it is text', () => {
  for (const mode of ['content', 'str']) {
    const dir = writeBreaks(path.join(scratch, `breaks-${mode}`));
    fs.mkdirSync(path.join(dir, 'templates'));
    fs.writeFileSync(path.join(dir, 'templates', 'typst.yaml'), `defaults: {content: ${mode}}\n`);
    const pdfs = exported(dir, 'breaks');
    const paper = pdfText(pdfs['breaks-A']);
    const key = pdfText(pdfs['breaks-A-key']);
    Object.keys(separators).forEach((name, i) => {
      const n = i + 1;
      for (const tag of ['S', 'A', 'B', 'P', 'K', 'I']) {
        assert.ok(paper.includes(`${tag}${n} ${separatedShown}`), `${mode}, ${name}: paper ${tag}${n}\n${paper}`);
      }
      for (const tag of ['S', 'A', 'E', 'M']) {
        assert.ok(key.includes(`${tag}${n} ${separatedShown}`), `${mode}, ${name}: key ${tag}${n}\n${key}`);
      }
    });
    // Plain texts keep their line breaks as Typst shows a string's.
    assert.ok(paper.includes('BIO 101 — Cell / biology'), paper);
    assert.ok(paper.includes('Cell - cycle = quiz'), paper);
    assert.ok(pdfText(pdfs['breaks-A-answer-sheet']).includes('Cell - cycle = quiz'));
  }
});

checked('every symbol name prints its character; sub/superscripts and code spans print as written', () => {
  const dir = writeSymbols(path.join(scratch, 'symbols'));
  const pdfs = exported(dir, 'sym');
  assert.deepEqual(Object.keys(pdfs).sort(), ['sym-A', 'sym-A-answer-sheet', 'sym-A-key']);
  const text = pdfText(pdfs['sym-A']);
  symbols.forEach(([name, character], i) => {
    const tag = `Sym${String(i + 1).padStart(2, '0')}`;
    assert.ok(text.includes(`${tag} ${character}`), `${name} prints ${character}: ${text.slice(text.indexOf(tag), text.indexOf(tag) + 20)}`);
  });
  assert.ok(!text.includes('\u22c5'), 'the middle dot is U+00B7, not the dot operator');
  assert.ok(text.includes('Water is H2O and the area is x2 units; type a<b> @c here'), text);
  assert.ok(!text.includes('\\') && !text.includes('#'), 'no markup is left in the text');
});

checked('a symbol name not in the table, or not whole, prints as written on the paper and in the key', () => {
  const dir = writeNames(path.join(scratch, 'names'));
  const pdfs = exported(dir, 'names');
  for (const document of ['names-A', 'names-A-key']) {
    const text = pdfText(pdfs[document]).replace(/\s+/g, ' ');
    assert.equal(text.split(names.shown).length - 1, 2, `${document}: the stem and the option\n${text}`);
  }
});

checked('the key heads partial credit only above overrides, and starts its rationale on a new page', () => {
  const dir = writeNames(path.join(scratch, 'names-key'));
  const pages = pagesOf(exported(dir, 'names', '--variant', 'key')['names-A-key']);
  assert.ok(!pages.some((page) => page.includes('Partial credit')), pages.join('\f'));
  assert.ok(pages[0].includes('answer key') && !pages[0].includes('Rationale'), pages[0]);
  assert.ok(pages[1].includes('Rationale'), pages.join('\f'));
});

checked('strong and emphasis mean on paper what they mean in Canvas', () => {
  const dir = writeSymbols(path.join(scratch, 'emphasis'));
  const { 'sym-A': paper } = exported(dir, 'sym', '--variant', 'exam');
  const runs = pdfFontRuns(paper);
  assert.ok(runs.bold.includes('NOT'), JSON.stringify(runs));
  assert.ok(runs.italic.includes('nonpolar') && runs.italic.includes('polar'), JSON.stringify(runs));
  assert.ok(!runs.bold.some((r) => r.includes('polar')), JSON.stringify(runs));
});

checked('plain text special to Typst compiles and prints as written in every markup field', () => {
  const dir = writeProbe(path.join(scratch, 'probe'));
  const validate = qb(dir, 'validate');
  assert.equal(validate.status, 0, validate.stdout);
  const pdfs = exported(dir, 'probe-rec');
  const paper = pdfText(pdfs['probe-rec-A']);
  const key = pdfText(pdfs['probe-rec-A-key']);
  pdfText(pdfs['probe-rec-A-answer-sheet']);
  probes.forEach((probe, i) => {
    const n = i + 1;
    for (const tag of ['S', 'A', 'P', 'K', 'I', 'C']) {
      assert.ok(paper.includes(`${tag}${n} ${probe}`), `paper: ${tag}${n} ${probe}`);
    }
    for (const tag of ['E', 'M']) {
      assert.ok(key.includes(`${tag}${n} ${probe}`), `key: ${tag}${n} ${probe}`);
    }
  });
  // Backslash escapes show the character alone; any other backslash is text.
  assert.ok(paper.includes(`S9 ${escaped.shown}`), paper);
  assert.ok(paper.includes(`A9 ${escaped.shown}`), paper);
});

checked('the paper prints the points and their total as the record has them', () => {
  const dir = writeQuestions(path.join(scratch, 'tenths'), 'tenths', [
    { stem: 'First of three', options: ['One', 'Two'], points: 1.1 },
    { stem: 'Second of three', options: ['One', 'Two'], points: 2.2 },
    { stem: 'Third of three', options: ['One', 'Two'], points: 0.125 },
  ]);
  const { 'tenths-A': paper } = exported(dir, 'tenths', '--variant', 'exam', '--json');
  const text = pdfText(paper);
  // The float sum is 3.4250000000000003.
  assert.ok(text.includes('· 3.425 points'), text);
  for (const shown of ['(1.1 points) First', '(2.2 points) Second', '(0.125 points) Third']) {
    assert.ok(text.includes(shown), `${shown}\n${text}`);
  }
  const json = JSON.parse(fs.readFileSync(path.join(dir, 'build', 'tenths-A.json'), 'utf8'));
  assert.equal(json.totals.points, 3.425);
});

checked('the key shows credit overrides under the letters printed on its form', () => {
  const dir = writeRiver(path.join(scratch, 'river-key'));
  const pdfs = exported(dir, 'q1', '--form', 'all', '--variant', 'exam', '--variant', 'key', '--json');
  const tamarind = (form) => {
    const json = JSON.parse(fs.readFileSync(path.join(dir, 'build', `q1-${form}-key.json`), 'utf8'));
    const question = json.questions.find((q) => q.number === 5);
    return { question, letter: question.options.find((o) => o.text === 'Tamarind').letter };
  };
  assert.equal(tamarind('A').letter, 'C');
  assert.equal(tamarind('B').letter, 'D', 'form B prints bank option C as D');
  assert.deepEqual(tamarind('B').question['credit-overrides'], { D: 0.5 });
  assert.deepEqual(tamarind('A').question['credit-overrides'], { C: 0.5 });
  assert.ok(pdfText(pdfs['q1-B-key']).includes('Question 5: D = 50%'));
  assert.ok(pdfText(pdfs['q1-A-key']).includes('Question 5: C = 50%'));
  assert.ok(pdfText(pdfs['q1-B']).includes('D. Tamarind'));
});

// ---- Option labels ------------------------------------------------------------------------------

const alphabetic = (k) => (k > 26 ? alphabetic(Math.floor((k - 1) / 26)) : '') + 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'[(k - 1) % 26];
const roman = (k) => [[10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i']].reduce(
  ([rest, text], [value, digits]) => [rest % value, text + digits.repeat(Math.floor(rest / value))], [k, ''])[1];

// Every label style the letters can take, with the keyed labels of each question as the key's
// table joins them.
const labelStyles = {
  upper: { label: alphabetic, keys: ['AE', 'B, AB', 'A'] },
  roman: { label: roman, keys: ['i, v', 'ii, xxviii', 'i'] },
  numeric: { label: String, keys: ['1, 5', '2, 28', '1'] },
};

checked('option labels of every style keep their gutter and size, and the texts of a question align', () => {
  for (const [style, expected] of Object.entries(labelStyles)) {
    const dir = writeLabels(path.join(scratch, `labels-${style}`), style);
    const pdfs = exported(dir, 'labels', '--variant', 'exam', '--variant', 'key');
    // The gutter is 0.2em of the paper's 11pt and 0.3em of the key's 10pt.
    for (const [name, gutter] of [['labels-A', 2.2], ['labels-A-key', 3.0]]) {
      const words = pdfWords(pdfs[name]);
      labels.counts.forEach((count, i) => {
        const starts = [];
        for (let k = 1; k <= count; k++) {
          const where = `${style}, ${name}, question ${i + 1}, option ${k}`;
          const text = words.find((w) => w.text === `Q${i + 1}o${k}`);
          assert.ok(text, `${where}: its text is a word of its own`);
          // The label is the word just before the text on its line (pdftotext may read a column of
          // labels before their texts).
          const label = words.filter((w) => w.page === text.page && Math.abs(w.yMax - text.yMax) < 0.1 &&
                                            w.xMax < text.xMin).sort((a, b) => b.xMax - a.xMax)[0];
          assert.equal(label?.text, `${expected.label(k)}.`, where);
          assert.ok(text.xMin - label.xMax >= gutter - 0.01,
            `${where}: ${label.text} ends at ${label.xMax}, its text starts at ${text.xMin}`);
          assert.ok(Math.abs((label.yMax - label.yMin) - (text.yMax - text.yMin)) < 0.01, `${where}: the text's size`);
          starts.push(text.xMin);
        }
        assert.ok(Math.max(...starts) - Math.min(...starts) < 0.01, `${style}, ${name}: question ${i + 1} aligned`);
      });
      // The long word wraps within the page's 2cm margins and is printed whole.
      const right = Math.max(...words.map((w) => w.xMax));
      assert.ok(right <= 612 - 56.69 + 0.01, `${style}, ${name}: a word ends at ${right}`);
      assert.ok(words.map((w) => w.text).join('').includes(labels.long), `${style}, ${name}: the long word`);
    }
    const key = pdfText(pdfs['labels-A-key']);
    expected.keys.forEach((keyed, i) => {
      assert.ok(key.includes(` ${i + 1} ${keyed} 1 1 `), `${style}: question ${i + 1} keyed ${keyed}\n${key}`);
    });
  }
});

// A label fits its bubble when the corners of its box (half the height of the word's box, which
// runs from the font's ascender to its descender, is about its capitals' height) stay inside the
// stroke.
function checkBubbles(sheet, style, label) {
  const circles = pdfCircles(sheet, scratch).sort((a, b) => Math.round(a.cy) - Math.round(b.cy) || a.cx - b.cx);
  assert.equal(circles.length, labels.counts.reduce((a, b) => a + b), `${style}: one bubble per option`);
  const words = pdfWords(sheet);
  circles.forEach((c, n) => {
    for (const d of circles.slice(n + 1)) {
      assert.ok(Math.hypot(c.cx - d.cx, c.cy - d.cy) >= c.r + d.r + c.stroke, `${style}: bubbles overlap`);
    }
  });
  const radii = [];
  let n = 0;
  labels.counts.forEach((count, i) => {
    const own = circles.slice(n, n + count);
    n += count;
    own.forEach((c, k) => {
      const inside = words.filter((w) => Math.hypot((w.xMin + w.xMax) / 2 - c.cx, (w.yMin + w.yMax) / 2 - c.cy) < c.r);
      const where = `${style}, question ${i + 1}, bubble ${k + 1}`;
      assert.deepEqual(inside.map((w) => w.text), [label(k + 1)], where);
      const [w] = inside;
      const half = 0.25 * (w.yMax - w.yMin);
      for (const x of [w.xMin, w.xMax]) {
        assert.ok(Math.hypot(x - c.cx, half) <= c.r - c.stroke / 2, `${where}: ${w.text} crosses the stroke`);
      }
    });
    assert.ok(own.every((c) => Math.abs(c.r - own[0].r) < 0.01), `${style}: question ${i + 1} has one bubble size`);
    radii.push(own[0].r);
  });
  return radii;
}

checked('answer-sheet labels fit their bubbles, which grow only when a label needs it and never overlap', () => {
  for (const [style, expected] of Object.entries(labelStyles)) {
    const dir = writeLabels(path.join(scratch, `bubbles-${style}`), style);
    const { 'labels-A-answer-sheet': sheet } = exported(dir, 'labels', '--variant', 'answer-sheet');
    const radii = checkBubbles(sheet, style, expected.label);
    // The built-in radius is 0.42em of 10pt; four labels of one letter or digit fit in it.
    assert.ok(Math.abs(radii[2] - 4.2) < 0.01, `${style}: ${radii}`);
    if (style === 'roman') {
      assert.ok(radii[0] > 4.2 && radii[1] > radii[0], `${style}: viii and xxviii need more room: ${radii}`);
    }
  }
  // A radius the course sets is kept where every label fits, AA to AD included.
  const dir = writeLabels(path.join(scratch, 'bubbles-set'), 'upper', { 'bubble-radius': '0.6em' });
  const { 'labels-A-answer-sheet': sheet } = exported(dir, 'labels', '--variant', 'answer-sheet');
  assert.deepEqual(checkBubbles(sheet, 'set', alphabetic).map((r) => r.toFixed(2)), ['6.00', '6.00', '6.00']);
});
