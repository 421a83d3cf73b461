// Checks the HTML reports that quillbrook writes with two independent HTML parsers: parse5 (the
// WHATWG parsing algorithm) must find no parse error, htmlparser2 must see every element closed by
// its own end tag, and the texts of the course, the record, the bank and the student keys (one key
// is `<b>x</b>&'"`, and so is an option's feedback) must arrive as text, never as markup. The
// course is the fixture of the end-to-end `report` case, with its responses in a CSV store file.
// Where Debian's chromium is installed, one cohort page and one student page are also rendered
// headless to PNG files (kept in QB_REPORT_PNG_DIR, else a qb-report-png directory under the
// system's temporary directory) so a person can look at them; without chromium that test skips.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Parser } from 'htmlparser2';
import { parse } from 'parse5';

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

test('a cohort page and a student page render in headless Chromium', (t) => {
  const chromium = chromiumPath();
  if (!chromium) {
    t.skip('chromium is not installed');
    return;
  }
  run(['report', 'cohort', 'mid', '--html']);
  run(['report', 'students', 'mid', '--html']);
  const out = process.env.QB_REPORT_PNG_DIR ?? join(tmpdir(), 'qb-report-png');
  mkdirSync(out, { recursive: true });
  const pages = [
    [join(course, 'reports', 'mid-cohort.html'), join(out, 'cohort.png')],
    [join(course, 'reports', 'mid', 'b_x_b.html'), join(out, 'student.png')],
  ];
  for (const [page, png] of pages) {
    rmSync(png, { force: true });
    const r = spawnSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--force-color-profile=srgb',
      `--user-data-dir=${join(course, '.chromium')}`, '--window-size=900,2400', `--screenshot=${png}`,
      `file://${page}`,
    ], { encoding: 'utf8', timeout: 120_000 });
    assert.equal(r.status, 0, `chromium on ${page}:\n${r.stderr}`);
    const bytes = readFileSync(png);
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${png} is a PNG`);
    assert.equal(bytes.readUInt32BE(16), 900, `${png} width`);
    // A page of text and tables compresses to far more than a blank canvas does.
    assert.ok(statSync(png).size > 20_000, `${png} holds a rendered page`);
    t.diagnostic(`rendered ${png}`);
  }
});
