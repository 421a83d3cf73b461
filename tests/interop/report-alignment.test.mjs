// Checks that the tables of the HTML reports are aligned as their Markdown says, as a browser shows
// them: headless Chromium (Debian's chromium, which `make deps` installs) loads a copy of each page
// with a small script added at its end, which writes the computed text-align of every header and
// body cell into the page, and --dump-dom hands the page back. Each table's cells must follow the
// separator row of the same table in the Markdown file: "--:" right, ":-:" centre, anything else
// left, whatever the page's own style sheet says. The course is the fixture of the end-to-end
// `report` case. Without chromium the test skips, except under CI (CI set), where it fails.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = join(here, '..', 'cli', 'cases', 'report', 'course');
const bin = process.env.QB_BIN;

const course = mkdtempSync(join(tmpdir(), 'qb-report-align-'));
after(() => rmSync(course, { recursive: true, force: true }));
cpSync(fixture, course, { recursive: true });

function run(args) {
  assert.ok(bin, 'QB_BIN must name the quillbrook binary');
  const r = spawnSync(bin, ['-C', course, ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, `quillbrook ${args.join(' ')}:\n${r.stdout}${r.stderr}`);
}

function chromiumPath() {
  const r = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

// Per table of the Markdown text, in order, the alignment of each column of its separator row.
function markdownAlignments(markdown) {
  const lines = markdown.split('\n');
  const tables = [];
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i].trim();
    if (!lines[i - 1].trim().startsWith('|') || !/^\|[-:| ]*-[-:| ]*$/.test(line)) continue;
    tables.push(line.replace(/^\|+|\|+$/g, '').split('|').map((cell) => {
      const c = cell.trim();
      if (c.length >= 2 && c.startsWith(':') && c.endsWith(':')) return 'center';
      if (c.length >= 2 && c.endsWith(':')) return 'right';
      return 'left';
    }));
  }
  return tables;
}

// Writes, for every table, one line per row: the computed text-align of its cells, joined by blanks.
const PROBE = `<script>
document.addEventListener('DOMContentLoaded', () => {
  const out = [];
  document.querySelectorAll('table').forEach((table, t) => {
    for (const row of table.querySelectorAll('tr')) {
      out.push(t + ' ' + [...row.children].map((cell) => getComputedStyle(cell).textAlign).join(' '));
    }
  });
  const pre = document.createElement('pre');
  pre.id = 'qb-alignment';
  pre.textContent = out.join('\\n');
  document.body.append(pre);
});
</script>
`;

// The computed alignments of a page's cells, per table: a list of rows, each a list of cells.
function renderedAlignments(chromium, page) {
  const probed = page.replace(/\.html$/, '.probe.html');
  writeFileSync(probed, readFileSync(page, 'utf8') + PROBE);
  const profile = mkdtempSync(join(tmpdir(), 'qb-chromium-'));
  let r;
  try {
    r = spawnSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--dump-dom', pathToFileURL(probed).href,
    ], { encoding: 'utf8', timeout: 120_000 });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  assert.equal(r.status, 0, `chromium on ${probed}:\n${r.error ?? ''}${r.stderr}`);
  const found = /<pre id="qb-alignment">([^<]*)<\/pre>/.exec(r.stdout);
  assert.ok(found, `no alignments in the page Chromium returned:\n${r.stdout.slice(-2000)}`);
  const tables = [];
  for (const line of found[1].split('\n').filter((l) => l !== '')) {
    const [index, ...cells] = line.split(' ');
    (tables[Number(index)] ??= []).push(cells);
  }
  return tables;
}

test('every table cell of a cohort page and a student page is aligned as its Markdown column', (t) => {
  const chromium = chromiumPath();
  if (!chromium) {
    assert.ok(!process.env.CI, 'chromium is not installed, and under CI this test must run (make deps installs it)');
    t.skip('chromium is not installed');
    return;
  }
  run(['report', 'cohort', 'mid', '--html']);
  run(['report', 'students', 'mid', '--html']);
  const pages = [join(course, 'reports', 'mid-cohort'), join(course, 'reports', 'mid', 'b_x_b')];
  for (const stem of pages) {
    const expected = markdownAlignments(readFileSync(`${stem}.md`, 'utf8'));
    const rendered = renderedAlignments(chromium, `${stem}.html`);
    assert.equal(rendered.length, expected.length, `${stem}: tables`);
    assert.ok(expected.some((columns) => columns.includes('right')), `${stem}: a right-aligned column`);
    rendered.forEach((rows, table) => {
      for (const cells of rows) {
        assert.deepEqual(cells, expected[table].slice(0, cells.length), `${stem}.html table ${table + 1}`);
      }
    });
    t.diagnostic(`${basename(stem)}.html: ${rendered.length} tables aligned as the Markdown says`);
  }
});
