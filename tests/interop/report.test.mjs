// Checks the HTML reports that quillbrook writes with two independent HTML parsers: parse5 (the
// WHATWG parsing algorithm) must find no parse error, htmlparser2 must see every element closed by
// its own end tag, and the texts of the course, the record, the bank and the student keys (one key
// is `<b>x</b>&'"`, and so is an option's feedback) must arrive as text, never as markup. The
// course is the fixture of the end-to-end `report` case, with its responses in a CSV store file.
// One cohort page and one student page are also printed to PDF by headless Chromium (Debian's
// chromium, which `make deps` installs) and read back with pdftotext, so a page that renders empty,
// garbled or with its text out of place fails; QB_REPORT_PDF_DIR, when set, keeps the PDFs for a
// person to look at. Without chromium that test skips, except under CI (CI set), where it fails.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { Parser } from 'htmlparser2';
import { parse } from 'parse5';
import { needs } from './tools.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, '..', 'cli', 'cases', 'report', 'course');
const bin = process.env.QB_BIN;
const HOSTILE = `<b>x</b>&'"`;
const VOID = new Set(['meta', 'hr', 'br']);

const course = mkdtempSync(join(tmpdir(), 'qb-report-'));
after(() => rmSync(course, { recursive: true, force: true }));
cpSync(fixture, course, { recursive: true });

function run(args) {
  assert.ok(bin, 'QB_BIN must name the quillbrook binary');
  const r = spawnSync(bin, ['-C', course, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, `quillbrook ${args.join(' ')}:\n${r.stdout}${r.stderr}`);
}

// Elements closed only because the parser had to (a missing end tag, or an end tag out of order).
function unbalanced(html) {
  const problems = [];
  const parser = new Parser({
    onopentag(name, _attributes, implied) {
      if (implied) problems.push(`<${name}> opened without its tag`);
    },
    onclosetag(name, implied) {
      if (implied && !VOID.has(name)) problems.push(`<${name}> closed without </${name}>`);
    },
  }, { decodeEntities: true });
  parser.end(html);
  return problems;
}

function elements(node, found = []) {
  for (const child of node.childNodes ?? []) {
    if (child.tagName) found.push(child);
    elements(child.content ?? child, found);
  }
  return found;
}

function text(node) {
  if (node.nodeName === '#text') return node.value;
  return (node.childNodes ?? []).map(text).join('');
}

function check(file) {
  const html = readFileSync(file, 'utf8');
  const errors = [];
  const document = parse(html, { onParseError: (e) => errors.push(`${e.code} at line ${e.startLine}`) });
  assert.deepEqual(errors, [], `${file}: parse errors`);
  assert.deepEqual(unbalanced(html), [], `${file}: unbalanced tags`);
  const names = new Set(elements(document).map((e) => e.tagName));
  for (const name of ['b', 'script', 'i']) assert.ok(!names.has(name), `${file}: a <${name}> element`);
  const title = elements(document).find((e) => e.tagName === 'title');
  return { html, document, title: text(title) };
}

test('the cohort report page parses cleanly and shows the record title as text', () => {
  run(['report', 'cohort', 'mid', '--html']);
  const { document, title } = check(join(course, 'reports', 'mid-cohort.html'));
  assert.equal(title, 'Midterm <1> — item analysis');
  const h1 = elements(document).find((e) => e.tagName === 'h1');
  assert.equal(text(h1), 'Midterm <1> — item analysis');
  // The objective text's escaped bar stays inside its cell.
  const cells = elements(document).filter((e) => e.tagName === 'td').map(text);
  assert.ok(cells.includes('Trace energy | matter in a food web'), cells.join(' / '));
  assert.equal(elements(document).filter((e) => e.tagName === 'table').length, 7);
});

test('every student page parses cleanly, and hostile keys and feedback arrive as text', () => {
  run(['report', 'students', 'mid', '--html']);
  const dir = join(course, 'reports', 'mid');
  const pages = readdirSync(dir).filter((name) => name.endsWith('.html')).sort();
  assert.equal(pages.length, 8);
  for (const page of pages) check(join(dir, page));

  const { document, title } = check(join(dir, 'b_x_b.html'));
  assert.equal(title, `Midterm <1> — ${HOSTILE}`);
  const paragraphs = elements(document).filter((e) => e.tagName === 'p').map(text);
  assert.equal(paragraphs[0], HOSTILE);
  assert.ok(paragraphs.includes(`${HOSTILE} You multiplied instead of counting doublings.`), paragraphs.join('\n'));
  assert.ok(paragraphs.at(-1).includes(`for ${HOSTILE}.`));
});

function chromiumPath() {
  const r = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

// Prints a page to PDF with headless Chromium and returns the printed text as pdftotext reads it:
// one entry per printed line, trimmed, runs of spaces made one. The profile is new and removed
// afterwards, the browser stays off the network, and the header and footer lines that Chromium
// would add (the page title, the URL) are left out so that only the page itself is read.
function printed(chromium, page, pdf) {
  const profile = mkdtempSync(join(tmpdir(), 'qb-chromium-'));
  try {
    const r = spawnSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-pdf-header-footer', `--user-data-dir=${profile}`, `--print-to-pdf=${pdf}`,
      pathToFileURL(page).href,
    ], { encoding: 'utf8', timeout: 120_000 });
    assert.equal(r.status, 0, `chromium on ${page}:\n${r.error ?? ''}${r.stderr}`);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  const r = spawnSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, `pdftotext ${pdf}:\n${r.error ?? ''}${r.stderr}`);
  return r.stdout.split('\n').map((line) => line.trim().replace(/\s+/g, ' ')).filter((line) => line !== '');
}

// Every expected line is a printed line, and they come in the given order.
function assertLinesInOrder(lines, expected, what) {
  let from = 0;
  for (const line of expected) {
    const at = lines.indexOf(line, from);
    assert.ok(at >= 0, `${what}: no line "${line}" after line ${from} in:\n${lines.join('\n')}`);
    from = at + 1;
  }
  assert.ok(!lines.some((line) => line.includes('\uFFFD')), `${what}: replacement characters`);
}

test('the cohort page and a student page print in headless Chromium with their text in place', (t) => {
  const chromium = chromiumPath();
  if (!chromium) {
    assert.ok(!process.env.CI, 'chromium is not installed, and under CI this test must run (make deps installs it)');
    t.skip('chromium is not installed');
    return;
  }
  if (!needs(t, 'pdftotext')) {
    return;
  }
  run(['report', 'cohort', 'mid', '--html']);
  run(['report', 'students', 'mid', '--html']);
  const out = process.env.QB_REPORT_PDF_DIR ?? join(course, 'pdf');
  mkdirSync(out, { recursive: true });

  const cohort = printed(chromium, join(course, 'reports', 'mid-cohort.html'), join(out, 'cohort.pdf'));
  assertLinesInOrder(cohort, [
    'Midterm <1> — item analysis',
    'Summary',
    'Mean score 2.2 of 4 (56%), SD 1.09',
    'What to revise',
    'Q3 — eco::trophic ⚠',
    'A 62% -0.03 50% 50% key',
    'Every item',
    'Q Item Lv p r D Blank Flags',
    '1 eco::growth 2 0.75 +0.33 +0.50 0% nonfunctioning_distractor',
    '2 eco::doubling 3 0.38 +0.45 +1.00 0%',
    'IRT parameters',
    'Objectives the class did not meet',
    'Model population growth 56%',
    'Trace energy | matter in a food web 56%',
    'Coverage and class performance by level',
    '3 Apply 1 38%',
  ], 'cohort page');

  const student = printed(chromium, join(course, 'reports', 'mid', 'b_x_b.html'), join(out, 'student.pdf'));
  assertLinesInOrder(student, [
    'Midterm <1> — ECO 210',
    HOSTILE,
    'You scored 2.0 of 4.0 points (50%), answering 2 of 4 questions correctly.',
    'What this exam says about each learning objective',
    '~ Model population growth 50% 56% 2',
    'Question by question',
    `${HOSTILE} You multiplied instead of counting doublings.`,
  ], 'student page');
  t.diagnostic(`printed ${join(out, 'cohort.pdf')} and ${join(out, 'student.pdf')}`);
});
