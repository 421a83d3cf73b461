// The Markdown review of `export md` rendered by cmark (CommonMark 0.30, the Debian package) and
// read back with an HTML parser: each question is preceded by the passage its item names, "<" is
// shown rather than taken for HTML (outside code spans, and kept inside them), and backslash
// escapes show what they show on paper and in Canvas.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DomUtils, parseDocument } from 'htmlparser2';
import { escaped, qbOk, river, writeProbe, writeRiver } from './courses.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-markdown-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The review of a record as cmark renders it: the HTML's blocks in order, each as its text.
function rendered(dir, id) {
  qbOk(dir, 'export', 'md', id);
  const html = execFileSync('cmark', [path.join(dir, 'build', `${id}.md`)], { encoding: 'utf8' });
  const blocks = DomUtils.findAll(
    (e) => ['h1', 'h2', 'p', 'li'].includes(e.name) && !['blockquote'].includes(e.parent?.name),
    parseDocument(html).children);
  const quotes = DomUtils.findAll((e) => e.name === 'blockquote', parseDocument(html).children);
  const text = (e) => DomUtils.textContent(e).replace(/\s+/g, ' ').trim();
  return { html, blocks: blocks.map(text), quotes: quotes.map(text) };
}

test('each question is preceded by its passage; < is shown in headings and stems', () => {
  const dir = writeRiver(path.join(scratch, 'river'));
  const { html, blocks, quotes } = rendered(dir, 'q1');
  assert.deepEqual(quotes, [`${river.passage} ${river.caption}`, `${river.passage} ${river.caption}`]);
  const order = (text) => html.indexOf(text);
  assert.ok(order(river.passage) < order('<h2>1. '));
  assert.ok(html.lastIndexOf(river.passage) > order('<h2>1. ') && html.lastIndexOf(river.passage) < order('<h2>2. '),
    'the passage again before question 2');
  assert.ok(blocks.includes('4. Is a <m> b, or x<y>?'), blocks.join('\n'));
  assert.ok(blocks.includes('Is a <m> b, or x<y>?'), blocks.join('\n'));
  assert.match(html, /<code>x&lt;y&gt;<\/code>/, 'the code span keeps its text');
});

test('backslash escapes show in the review what they show on paper and in Canvas', () => {
  const dir = writeProbe(path.join(scratch, 'probe'));
  const { blocks } = rendered(dir, 'probe-rec');
  assert.ok(blocks.includes(`S9 ${escaped.shown}`), blocks.join('\n'));
  assert.ok(blocks.includes(`A. A9 ${escaped.shown}`), blocks.join('\n'));
});
