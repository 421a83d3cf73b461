// The Markdown review of `export md` rendered by cmark (CommonMark 0.30, the Debian package, raw HTML
// allowed as a viewer shows it) and read back with an HTML parser, against the HTML of the QTI
// package, which is what students see in Canvas: every stem and option shows the same text, over
// hundreds of generated texts full of markup and of characters CommonMark reads as its own; each
// question keeps its shape (a heading, the stem, one list item per option); passages and images
// appear, linked from where the review is written; line breaks of every kind show as Canvas shows
// them. And the item markup pairs "*" and "_" as cmark pairs them.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DomUtils, parseDocument } from 'htmlparser2';
import { escaped, names, qbOk, river, separatedShown, separators, writeBreaks, writeNames, writeProbe,
         writeQuestions, writeRiver } from './courses.mjs';
import { needs } from './tools.mjs';

// The programs every check of this file runs.
const PROGRAMS = ['cmark', 'unzip'];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-markdown-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const cmark = (file) => execFileSync('cmark', ['--unsafe', file], { encoding: 'utf8', maxBuffer: 256 << 20 });
const visible = (node) => DomUtils.textContent(node).replace(/\s+/g, ' ').trim();
const elements = (nodes) => nodes.filter((n) => n.type === 'tag');

// The review of a record as cmark renders it: the HTML's blocks in order, each as its text.
function rendered(dir, id) {
  qbOk(dir, 'export', 'md', id);
  const html = cmark(path.join(dir, 'build', `${id}.md`));
  const blocks = DomUtils.findAll(
    (e) => ['h1', 'h2', 'p', 'li'].includes(e.name) && !['blockquote'].includes(e.parent?.name),
    parseDocument(html).children);
  const quotes = DomUtils.findAll((e) => e.name === 'blockquote', parseDocument(html).children);
  return { html, blocks: blocks.map(visible), quotes: quotes.map(visible) };
}

// The questions of a rendered review: per "h2", the blocks up to its list (the stem) and the
// list's items, each without its "A. " head.
function reviewQuestions(html) {
  const top = elements(parseDocument(html).children);
  const questions = [];
  for (const node of top) {
    if (node.name === 'h2') {
      questions.push({ heading: visible(node), stem: [], options: null, extra: [] });
    } else if (questions.length === 0) {
      continue;
    } else if (node.name === 'ul' && questions.at(-1).options === null) {
      questions.at(-1).options = elements(node.children).map((li) => {
        const head = DomUtils.findOne((e) => e.name === 'strong', li.children);
        if (head) {
          DomUtils.removeElement(head);
        }
        return visible(li);
      });
    } else if (questions.at(-1).options === null) {
      questions.at(-1).stem.push(node);
    } else {
      questions.at(-1).extra.push(node.name);
    }
  }
  return questions;
}

// The questions of a QTI package's assessment: each item's stem and its options, as HTML.
function qtiQuestions(zip, entry) {
  const xml = execFileSync('unzip', ['-p', zip, entry], { encoding: 'utf8', maxBuffer: 256 << 20 });
  const doc = parseDocument(xml, { xmlMode: true });
  const html = (e) => DomUtils.textContent(e);
  return DomUtils.findAll((e) => e.name === 'item', doc.children).map((item) => ({
    stem: html(DomUtils.findOne((e) => e.name === 'mattext', item.children)),
    options: DomUtils.findAll((e) => e.name === 'response_label', item.children)
      .map((label) => html(DomUtils.findOne((e) => e.name === 'mattext', label.children))),
  }));
}

const htmlVisible = (html) => visible(parseDocument(html));

// A small seeded generator (mulberry32), so that a failure names texts that come again.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  return { int, pick: (list) => list[int(list.length)], chance: (p) => next() < p };
}

// What instructors write: words, item markup, and text that CommonMark reads as its own markup
// (block markers at the start of a line, escapes, entities, links, HTML, fences, rules).
const inline = [
  'cell', 'ATP', 'the', 'Which', 'of', 'moles', 'rate', 'NaCl', '42', '3.5', 'é', 'Größe', 'π',
  'H#sub[2]O', 'x#sup[2]', 'CO#sub[2]', '#sub[**n**]', '#sup[-1]', '#sub[a_b]', '#sym.pi', '#sym.gt.eq',
  '#sym.delta.cap', '#sym.dot', '#sym.times', '#sym.alpha', '#sym.unknown',
  '**NOT**', '*only*', '_not_', '***both***', '__init__', '__x_', '*', '**', '_', 'a*b*c', 'un_der_score',
  'my_var_name', '2 * 3 * 4', 'x*(y)*', '*(x)*', '_(x)_', '**x*', '*a **b** c*',
  '`a_b`', '`x < y`', '` spaced `', '`#sym.pi`', 'unpaired `tick',
  'a < b', '<b>bold?</b>', '<br>', '<!-- c -->', 'R&D', '&amp;', '&rarr;', '&#42;', '&copy',
  '[1]', '[link](http://x.y)', '![img](a.png)', '<http://x.y>', 'https://ex.edu/my_page_v2',
  '\\*', '\\#', '\\_', '\\\\', 'C:\\temp', '\\', 'a\\', '\\<', '#', '#x', 'C#', '$5', '50%', '~5', '@ref',
  '"quoted"', "it's", '|a|b|', '{x}', '...', '-?', '--', '=', '(a)', '1.', '2)', '!',
  '\u00a0', '\t', 'tab\there',
];
const starts = ['# of moles', '## two', '- item', '+ plus', '* star', '1. first', '12) twelve', '> quoted',
                '~~~', '```', '---', '***', '___', '===', '<div>', '[ref]: http://x.y', '    indented', '|t|', '#'];

function generatedText(g) {
  const paragraphs = [];
  for (let p = 1 + g.int(3); p > 0; p--) {
    const lines = [];
    for (let l = 1 + g.int(3); l > 0; l--) {
      const words = [];
      if (g.chance(0.3)) {
        words.push(g.pick(starts));
      }
      for (let w = 1 + g.int(7); w > 0; w--) {
        words.push(g.pick(inline));
      }
      lines.push(words.join(g.chance(0.15) ? '' : ' '));
    }
    paragraphs.push(lines.join(g.pick(['\n', '\n', '\n    ', '\r\n', '\n  - '])));
  }
  return paragraphs.join(g.pick(['\n\n', '\n\n', '\n\n\n', '\n \n']));
}

test('the review shows every stem and option as the Canvas HTML shows it, and keeps its shape', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const g = generator(42);
  const questions = Array.from({ length: 300 }, () => ({
    stem: generatedText(g),
    options: Array.from({ length: 2 + g.int(5) }, () => generatedText(g)),
  }));
  const dir = writeQuestions(path.join(scratch, 'generated'), 'gen', questions);
  qbOk(dir, 'export', 'md', 'gen');
  qbOk(dir, 'export', 'qti', 'gen', '--form', 'A');
  const review = reviewQuestions(cmark(path.join(dir, 'build', 'gen.md')));
  const canvas = qtiQuestions(path.join(dir, 'build', 'gen-A.zip'), 'gen.xml');

  assert.equal(review.length, questions.length, 'one heading per question, no other heading');
  const differ = [];
  let options = 0;
  questions.forEach((q, i) => {
    const shown = review[i];
    assert.equal(shown.options?.length, q.options.length, `question ${i + 1}: one list item per option`);
    assert.deepEqual(shown.extra, [], `question ${i + 1}: nothing after the options`);
    const stem = shown.stem.map(visible).join(' ');
    if (stem !== htmlVisible(canvas[i].stem)) {
      differ.push({ field: `stem ${i + 1}`, written: q.stem, review: stem, canvas: htmlVisible(canvas[i].stem) });
    }
    q.options.forEach((text, k) => {
      options += 1;
      if (shown.options[k] !== htmlVisible(canvas[i].options[k])) {
        differ.push({ field: `option ${i + 1}${'ABCDEFGH'[k]}`, written: text, review: shown.options[k],
                      canvas: htmlVisible(canvas[i].options[k]) });
      }
    });
  });
  assert.ok(options > 1000, `${options} options`);
  assert.deepEqual(differ.slice(0, 5), [], `${differ.length} of ${options + questions.length} texts differ`);
});

test('a stem is never a heading and a second paragraph never another option', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeQuestions(path.join(scratch, 'shape'), 'shape', [
    { stem: '# of moles in\n    2 L of gas?\n\n- not a list', options: ['one\n\n- two', '1. first\n\n> quoted', '#sym.pi'] },
  ]);
  qbOk(dir, 'export', 'md', 'shape');
  const [question, ...more] = reviewQuestions(cmark(path.join(dir, 'build', 'shape.md')));
  assert.deepEqual(more, []);
  assert.equal(question.heading, '1. # of moles in 2 L of gas? - not a list');
  assert.deepEqual(question.stem.map((e) => [e.name, visible(e)]), [['p', '# of moles in 2 L of gas?'], ['p', '- not a list']]);
  assert.deepEqual(question.options, ['one - two', '1. first > quoted', 'π']);
  assert.deepEqual(question.extra, []);
});

test('a line break of any kind shows in the review as in Canvas, and the review keeps its shape', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeBreaks(path.join(scratch, 'breaks'));
  qbOk(dir, 'export', 'md', 'breaks');
  qbOk(dir, 'export', 'qti', 'breaks', '--form', 'A');
  const html = cmark(path.join(dir, 'build', 'breaks.md'));
  assert.doesNotMatch(html, /[\v\f\u0085\u2028\u2029]/, 'no line break of its own reaches the page');
  const headings = DomUtils.findAll((e) => e.name === 'h1', parseDocument(html).children).map(visible);
  assert.deepEqual(headings, ['Cell - cycle = quiz']);
  const review = reviewQuestions(html);
  const canvas = qtiQuestions(path.join(dir, 'build', 'breaks-A.zip'), 'breaks.xml');
  assert.equal(review.length, Object.keys(separators).length);
  review.forEach((question, i) => {
    const n = i + 1;
    assert.equal(question.stem.map(visible).join(' '), `S${n} ${separatedShown}`);
    assert.ok(htmlVisible(canvas[i].stem).endsWith(`S${n} ${separatedShown}`), htmlVisible(canvas[i].stem));
    assert.deepEqual(question.options, canvas[i].options.map(htmlVisible));
    assert.deepEqual(question.options, [`A${n} ${separatedShown}`, `B${n} ${separatedShown}`]);
    // After the options only the next question's passage.
    assert.ok(question.extra.every((name) => name === 'blockquote'), question.extra.join());
  });
});

test('each question is preceded by its passage; < is shown in headings and stems', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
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

test('images of passages and items appear, linked from where the review is written', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeRiver(path.join(scratch, 'river-images'));
  const elsewhere = path.join(scratch, 'notes', 'deep', 'review.md');
  qbOk(dir, 'export', 'md', 'q1');
  qbOk(dir, 'export', 'md', 'q1', '--out', elsewhere);
  for (const file of [path.join(dir, 'build', 'q1.md'), elsewhere]) {
    const doc = parseDocument(cmark(file));
    const images = DomUtils.findAll((e) => e.name === 'img', doc.children).map((img) => ({
      file: path.resolve(path.dirname(file), decodeURI(img.attribs.src)),
      alt: img.attribs.alt,
      quoted: img.parent?.parent?.name === 'blockquote',
    }));
    const delta = { file: path.join(dir, 'media', 'delta.png'), alt: '', quoted: true };
    assert.deepEqual(images, [delta, delta, { file: path.join(dir, 'media', 'map.png'), alt: 'Map of the basin', quoted: false }],
      file);
    for (const image of images) {
      assert.ok(fs.existsSync(image.file), image.file);
    }
    const caption = DomUtils.findAll((e) => e.name === 'p', doc.children).map(visible);
    assert.ok(caption.includes(river.mapCaption), 'the image caption follows it');
  }
  assert.match(fs.readFileSync(path.join(dir, 'build', 'q1.md'), 'utf8'), /\]\(\.\.\/media\/map\.png\)/);
});

test('backslash escapes show in the review what they show on paper and in Canvas', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeProbe(path.join(scratch, 'probe'));
  const { blocks } = rendered(dir, 'probe-rec');
  assert.ok(blocks.includes(`S9 ${escaped.shown}`), blocks.join('\n'));
  assert.ok(blocks.includes(`A. A9 ${escaped.shown}`), blocks.join('\n'));
});

test('a symbol name not in the table, or not whole, shows in the review as written', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeNames(path.join(scratch, 'names'));
  const { blocks } = rendered(dir, 'names');
  assert.ok(blocks.includes(names.shown), blocks.join('\n'));
  assert.ok(blocks.includes(`A. ${names.shown}`), blocks.join('\n'));
});

// The element structure that matters for emphasis: tags (em, strong, code, sub, sup) and text.
function shape(nodes) {
  return nodes.map((n) => (n.type === 'text' ? n.data : n.type === 'tag' ? `<${n.name}>${shape(n.children)}</${n.name}>` : ''))
    .join('');
}

test('"*" and "_" pair in Canvas as cmark pairs them', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  // Texts of letters, spaces, punctuation and marks; "__" left out, as strong text is "**" only.
  const g = generator(7);
  const alphabet = ['a', 'b', 'é', '1', ' ', ' ', '*', '*', '*', '_', '_', '.', '(', ')', '"', '-', '\u00a0', '\\*'];
  const texts = [];
  while (texts.length < 600) {
    let text = '';
    for (let n = 3 + g.int(14); n > 0; n--) {
      const c = g.pick(alphabet);
      if (!(c === '_' && text.endsWith('_'))) {
        text += c;
      }
    }
    // After "x " the text begins as after a line start (white space) but can begin no block.
    texts.push(`x ${text.trim()}`);
  }
  const questions = [];
  for (let i = 0; i < texts.length; i += 6) {
    questions.push({ stem: texts[i], options: texts.slice(i + 1, i + 6) });
  }
  const dir = writeQuestions(path.join(scratch, 'marks'), 'marks', questions);
  qbOk(dir, 'export', 'qti', 'marks', '--form', 'A');
  const canvas = qtiQuestions(path.join(dir, 'build', 'marks-A.zip'), 'marks.xml').flatMap((q) => [q.stem, ...q.options]);
  const source = path.join(dir, 'texts.md');
  fs.writeFileSync(source, texts.join('\n\n'));
  const reference = elements(parseDocument(cmark(source)).children);
  assert.equal(reference.length, texts.length);
  const differ = [];
  texts.forEach((text, i) => {
    const ours = shape(parseDocument(canvas[i]).children).replace(/^<div>|<\/div>$/g, '');
    const theirs = shape([reference[i]]);
    if (ours !== theirs) {
      differ.push({ text, ours, theirs });
    }
  });
  assert.deepEqual(differ.slice(0, 5), [], `${differ.length} of ${texts.length} texts pair differently`);
});
