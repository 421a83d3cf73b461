// Small courses written on the fly for the export checks, and the helpers the checks share: running
// quillbrook, compiling Typst with the course as the project root, reading PDFs page by page with
// poppler, and small PNG files.
//
//   river    a passage ("zamfir", with an image) shared by questions 1 and 2, an item image on
//            question 3, a credit override on question 5, a dropped and a bonus question; forms A
//            (nothing shuffled) and B (options shuffled); record "solo" without forms
//   long     30 questions with stems of one to four lines and a passage on every fourth question
//   symbols  every symbol name of the markup, sub/superscripts and a code span
//   probe    plain text that is special to Typst in every markup field of a course
//   labels   questions of 8, 30 and 4 options under a chosen letter style
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import YAML from 'yaml';

const require = createRequire(import.meta.url);
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

export const bin = process.env.QB_BIN;

// ---- running quillbrook ------------------------------------------------------------------------

// Runs quillbrook on a course; returns status, stdout and stderr.
export function qb(course, ...args) {
  const run = spawnSync(bin, ['-C', course, ...args], { encoding: 'utf8' });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// Runs quillbrook and insists on exit status 0.
export function qbOk(course, ...args) {
  const run = qb(course, ...args);
  assert.equal(run.status, 0, `quillbrook ${args.join(' ')}:\n${run.stdout}${run.stderr}`);
  return run.stdout;
}

// ---- Typst and PDF -----------------------------------------------------------------------------

// Compiles a Typst document with `root` as the project root (as `typst compile --root`), writes the
// PDF beside it and returns its path. Fails with Typst's diagnostics when it does not compile.
export function compile(file, root) {
  const compiler = NodeCompiler.create({ workspace: root });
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
  return pdf;
}

export function pageCount(pdf) {
  const info = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const pages = /^Pages:\s+(\d+)/m.exec(info.stdout);
  assert.ok(pages, `pdfinfo ${pdf}: ${info.stdout}${info.stderr}`);
  return Number(pages[1]);
}

// The text of the PDF (of one page when `page` is given), white space runs made one space.
export function pdfText(pdf, page) {
  const range = page ? ['-f', String(page), '-l', String(page)] : [];
  return execFileSync('pdftotext', [...range, pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
}

// The images of a PDF as pdfimages lists them: [{ page, width, height }].
export function pdfImages(pdf) {
  const lines = execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' }).split('\n').slice(2);
  return lines.filter((l) => l.trim()).map((l) => {
    const f = l.trim().split(/\s+/);
    return { page: Number(f[0]), width: Number(f[3]), height: Number(f[4]) };
  });
}

// The runs of bold and of italic text, as pdftohtml -xml marks them.
export function pdfFontRuns(pdf) {
  const xml = execFileSync('pdftohtml', ['-xml', '-i', '-stdout', '-q', pdf], { encoding: 'utf8' });
  const runs = (tag) => [...xml.matchAll(new RegExp(`<${tag}>([^<]*)</${tag}>`, 'g'))].map((m) => m[1].trim());
  return { bold: runs('b'), italic: runs('i') };
}

// The words of a PDF, page after page in reading order, as pdftotext -bbox places them: { page,
// text, xMin, yMin, xMax, yMax } in points from the top left corner.
export function pdfWords(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  const words = [];
  html.split('<page ').slice(1).forEach((page, p) => {
    for (const m of page.matchAll(/<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)<\/word>/g)) {
      words.push({ page: p + 1, text: m[5], xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4] });
    }
  });
  return words;
}

// The stroked circles on the first page of a PDF, as poppler's cairo output draws them: { cx, cy,
// r, stroke } in points from the top left corner. A circle is a closed path of curves whose
// points span a square; its bounding square gives centre and radius.
export function pdfCircles(pdf, scratchDir) {
  const svg = path.join(scratchDir, `${path.basename(pdf, '.pdf')}.svg`);
  execFileSync('pdftocairo', ['-svg', '-f', '1', '-l', '1', pdf, svg]);
  const text = fs.readFileSync(svg, 'utf8');
  const circles = [];
  const drawn = /<path style="fill:none;stroke-width:([0-9.]+);[^"]*" d="([^"]*)" transform="matrix\(([^)]*)\)"/g;
  for (const [, width, d, matrix] of text.matchAll(drawn)) {
    if (!/^M[^L]*C/.test(d) || /L/.test(d)) {
      continue;  // not made of curves alone
    }
    const [a, b, c, d2, e, f] = matrix.split(',').map(Number);
    const numbers = d.match(/-?[0-9.]+(e-?[0-9]+)?/g).map(Number);
    const xs = [];
    const ys = [];
    for (let i = 0; i + 1 < numbers.length; i += 2) {
      xs.push(a * numbers[i] + c * numbers[i + 1] + e);
      ys.push(b * numbers[i] + d2 * numbers[i + 1] + f);
    }
    const across = Math.max(...xs) - Math.min(...xs);
    const down = Math.max(...ys) - Math.min(...ys);
    if (Math.abs(across - down) < 0.01) {
      circles.push({ cx: (Math.max(...xs) + Math.min(...xs)) / 2, cy: (Math.max(...ys) + Math.min(...ys)) / 2,
                     r: across / 2, stroke: Number(width) });
    }
  }
  return circles;
}

// ---- files -------------------------------------------------------------------------------------

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) {
      crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
    }
  }
  return ~crc >>> 0;
}

// A PNG of one colour, `width` by `height` pixels.
export function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const pixels = zlib.deflateSync(Buffer.concat(Array(height).fill(row)));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

function write(dir, file, content) {
  const target = path.join(dir, file);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  fs.writeFileSync(target, typeof content === 'string' || Buffer.isBuffer(content) ? content : YAML.stringify(content));
}

// A record as YAML (JSON, which YAML reads too) with every control and line-breaking character
// written as an escape, so that the reader gets exactly those characters.
function writeEscaped(dir, file, content) {
  const text = JSON.stringify(content, null, 2)
    .replace(/[\u0085\u2028\u2029]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  write(dir, file, `${text}\n`);
}

function options(...texts) {
  return texts.map((text, i) => (typeof text === 'string' ? { id: 'ABCDEFGH'[i], text } : { id: 'ABCDEFGH'[i], ...text }));
}

// ---- the courses -------------------------------------------------------------------------------

export const river = {
  passage: 'The river Zamfir carries silt to its delta at Port Okoro.',
  caption: 'Passage on the Zamfir delta',
  mapCaption: 'Figure 1: the basin',
  angled: 'Is a <m> b, or `x<y>`?',
};

// The course "river" in `dir`.
export function writeRiver(dir) {
  write(dir, 'course.yaml', {
    schema_version: '1.0',
    course: { code: 'GEO 210', title: 'River systems', term: '2026f' },
    stimuli: { zamfir: { body: river.passage, asset: 'media/delta.png', caption: river.caption } },
  });
  write(dir, 'media/delta.png', png(120, 60, [200, 170, 90]));
  write(dir, 'media/map.png', png(90, 90, [40, 90, 200]));
  const item = (id, stem, more = {}) => ({ id, status: 'draft', level: 2, stem, ...more });
  write(dir, 'banks/river.yaml', {
    schema_version: '1.0',
    bank: { id: 'river', title: 'Rivers' },
    items: [
      item('silt', 'According to the passage, what does the Zamfir carry?', {
        stimulus: 'zamfir', options: options({ text: 'Silt', correct: true }, 'Salt', 'Sand', 'Ice') }),
      item('port', 'According to the passage, where is the delta?', {
        stimulus: 'zamfir', options: options({ text: 'Port Okoro', correct: true }, 'Port Amal', 'Lake Ise', 'Inland') }),
      item('basin', 'Which colour is the basin on the map?', {
        assets: [{ path: 'media/map.png', alt: 'Map of the basin', caption: river.mapCaption }],
        options: options({ text: 'Blue', correct: true }, 'Red', 'Green', 'Grey') }),
      item('angled', river.angled, {
        options: options({ text: 'Yes', correct: true }, 'No') }),
      item('fruit', 'Which fruit grows on the Okoro floodplain?', {
        options: options({ text: 'Mango', correct: true }, 'Apple', 'Tamarind', 'Cherry') }),
      item('gone', 'A question dropped after the exam.', { options: options({ text: 'Yes', correct: true }, 'No') }),
      item('extra', 'A bonus question about deltas.', { options: options({ text: 'Yes', correct: true }, 'No') }),
    ],
  });
  const placements = [
    { number: 1, item: 'river::silt', points: 4, key: ['A'] },
    { number: 2, item: 'river::port', points: 4, key: ['A'] },
    { number: 3, item: 'river::basin', points: 6, key: ['A'] },
    { number: 4, item: 'river::angled', points: 5, key: ['A'] },
    { number: 5, item: 'river::fruit', points: 5, key: ['A'], credit_overrides: { C: 0.5 } },
    { number: 6, item: 'river::gone', points: 2, key: ['A'], dropped: true },
    { number: 7, item: 'river::extra', points: 3, key: ['A'], bonus: true },
  ];
  write(dir, 'assessments/q1.yaml', {
    schema_version: '1.0',
    assessment: {
      id: 'q1', title: 'River quiz', kind: 'quiz', date: '2026-10-01', platform: 'canvas',
      minutes_allowed: 25, attempts: 2, shuffle: true, scoring_policy: 'keep_latest',
      instructions: 'Read the **passage** first.\n\nOne answer per question.',
    },
    forms: [
      { id: 'A', seed: 1, shuffle_items: false, shuffle_options: false },
      { id: 'B', seed: 3, shuffle_items: false, shuffle_options: true },
    ],
    items: placements,
  });
  write(dir, 'assessments/solo.yaml', {
    schema_version: '1.0',
    assessment: { id: 'solo', title: 'Solo quiz', kind: 'quiz' },
    items: [placements[0], { ...placements[2], number: 2 }],
  });
  return dir;
}

const words = ('delta silt river basin flood plain channel levee estuary meander oxbow sediment current bank ' +
               'gauge tide marsh reed heron willow').split(' ');

// Words of question `n`, deterministic.
function filler(n, count) {
  return Array.from({ length: count }, (_, k) => words[(n * 7 + k * 3) % words.length]).join(' ');
}

// The course "long": 30 questions, each beginning with "Begin{nn}" (its passage or its stem) and
// ending with "Finish{nn}" (its last option).
export function writeLong(dir) {
  const stimuli = {};
  const items = [];
  for (let n = 1; n <= 30; n++) {
    const tag = String(n).padStart(2, '0');
    const lines = 1 + (n % 4);
    let stem = Array.from({ length: lines }, (_, k) => filler(n + k, 14)).join(' ');
    const item = { id: `q${tag}`, status: 'draft', level: 1 };
    if (n % 4 === 0) {
      stimuli[`st${tag}`] = { body: `Begin${tag} ${filler(n, 40)}`, caption: `Passage for question ${n}` };
      item.stimulus = `st${tag}`;
    } else {
      stem = `Begin${tag} ${stem}`;
    }
    item.stem = stem;
    const count = 4 + (n % 2);
    item.options = options(...Array.from({ length: count }, (_, k) => filler(n + k, 4 + k)));
    item.options[0].correct = true;
    item.options[count - 1].text += ` Finish${tag}`;
    items.push(item);
  }
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'GEO 300', title: 'Long', term: '2026f' }, stimuli });
  write(dir, 'banks/long.yaml', { schema_version: '1.0', bank: { id: 'long', title: 'Long' }, items });
  write(dir, 'assessments/long.yaml', {
    schema_version: '1.0',
    assessment: { id: 'long', title: 'Long paper', kind: 'exam' },
    items: items.map((item, i) => ({ number: i + 1, item: `long::${item.id}`, key: ['A'] })),
  });
  return dir;
}

// The symbol names of the markup and the character each stands for.
export const symbols = [
  ['#sym.gt.eq', '≥'], ['#sym.lt.eq', '≤'], ['#sym.eq.not', '≠'], ['#sym.plus.minus', '±'],
  ['#sym.arrow.r', '→'], ['#sym.arrow.lr', '↔'], ['#sym.arrow.l', '←'], ['#sym.rightarrow', '→'],
  ['#sym.leftarrow', '←'], ['#sym.times', '×'], ['#sym.dot', '\u00b7'], ['#sym.degree', '°'],
  ['#sym.infinity', '∞'], ['#sym.approx', '≈'], ['#sym.alpha', 'α'], ['#sym.beta', 'β'],
  ['#sym.gamma', 'γ'], ['#sym.delta.cap', 'Δ'], ['#sym.delta', 'δ'], ['#sym.epsilon', 'ε'],
  ['#sym.lambda', 'λ'], ['#sym.mu', 'μ'], ['#sym.pi', 'π'], ['#sym.sigma', 'σ'],
  ['#sym.tau', 'τ'], ['#sym.phi', 'φ'], ['#sym.omega', 'ω'],
];

export const groupsStem = 'Water is H#sub[2]O and the area is x#sup[2] units; type `a<b> @c` here';
export const emphasisStem = 'Which is **NOT** true of *nonpolar* or _polar_ bonds';

// The course "symbols": question n holds "Sym{nn} {name} end" for every symbol, then the stem with
// sub/superscripts and a code span, and the stem with strong and emphasis.
export function writeSymbols(dir) {
  const stems = symbols.map(([name], i) => `Sym${String(i + 1).padStart(2, '0')} ${name} end`);
  stems.push(groupsStem, emphasisStem);
  const items = stems.map((stem, i) => ({
    id: `s${i + 1}`, status: 'draft', level: 1, stem, options: options({ text: 'Yes', correct: true }, 'No'),
  }));
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'SYM 1', title: 'Symbols', term: '2026f' } });
  write(dir, 'banks/sym.yaml', { schema_version: '1.0', bank: { id: 'sym', title: 'Symbols' }, items });
  write(dir, 'assessments/sym.yaml', {
    schema_version: '1.0',
    assessment: { id: 'sym', title: 'Symbols', kind: 'quiz' },
    items: items.map((item, i) => ({ number: i + 1, item: `sym::${item.id}`, key: ['A'] })),
  });
  return dir;
}

// Plain text that is special to Typst, and text with backslash escapes with what it shows.
export const probes = ['Costs $5 today', 'Ends with #', 'a // b', 'a /* b', '5 * 3 = 15', 'unpaired `tick',
                       'Use C# here', 'about ~5 km'];
export const escaped = {
  written: 'Pay \\$5 for tag \\# and path a\\\\b or \\*star\\* in C:\\temp today',
  shown: 'Pay $5 for tag # and path a\\b or *star* in C:\\temp today',
};

// The course "probe": item p{n} carries probe n in every markup field of an item, with a tag
// naming the field (stem "S{n} ...", option A "A{n} ...", explanation "E{n} ...", misconception of
// option B "M{n} ...", feedback "F{n} ...", title "T{n} ...", image caption "C{n} ..."); stimulus
// st{n} and objective lo{n} carry it in their fields too, and the record's instructions and notes
// carry every probe. Item "esc" has the backslash escapes in its stem and option A.
export function writeProbe(dir) {
  const stimuli = {};
  const objectives = {};
  const items = [];
  probes.forEach((probe, i) => {
    const n = i + 1;
    stimuli[`st${n}`] = { body: `P${n} ${probe}`, caption: `K${n} ${probe}` };
    objectives[`lo${n}`] = { text: `O${n} ${probe}` };
    items.push({
      id: `p${n}`, status: 'draft', level: 1, title: `T${n} ${probe}`, stimulus: `st${n}`, stem: `S${n} ${probe}`,
      options: options(
        { text: `A${n} ${probe}`, correct: true, explanation: `E${n} ${probe}`, feedback_student: `F${n} ${probe}` },
        { text: `B${n} plain`, misconception: `M${n} ${probe}` }),
      learning_objectives: [`lo${n}`],
      assets: [{ path: 'media/dot.png', alt: `dot ${n}`, caption: `C${n} ${probe}` }],
    });
  });
  items.push({
    id: 'esc', status: 'draft', level: 1, stem: `S9 ${escaped.written}`,
    options: options({ text: `A9 ${escaped.written}`, correct: true }, 'B9 plain'),
  });
  write(dir, 'media/dot.png', png(8, 8, [0, 0, 0]));
  write(dir, 'course.yaml', {
    schema_version: '1.0',
    course: { code: 'PRB 1', title: 'Probes', term: '2026f' },
    learning_objectives: objectives,
    stimuli,
  });
  write(dir, 'banks/prb.yaml', { schema_version: '1.0', bank: { id: 'prb', title: 'Probes' }, items });
  write(dir, 'assessments/probe-rec.yaml', {
    schema_version: '1.0',
    assessment: {
      id: 'probe-rec', title: 'Probe record', kind: 'quiz',
      instructions: probes.map((p, i) => `I${i + 1} ${p}`).join('\n\n'),
      notes: probes.map((p, i) => `N${i + 1} ${p}`).join('\n\n'),
    },
    items: items.map((item, i) => ({ number: i + 1, item: `prb::${item.id}`, key: ['A'] })),
  });
  return dir;
}

// A course of questions given as { stem, options: [texts], points (optional) }: bank "gen", record
// `id` placing them in order, the first option keyed.
export function writeQuestions(dir, id, questions) {
  const items = questions.map((q, i) => ({
    id: `q${i + 1}`, status: 'draft', level: 1, stem: q.stem,
    options: options(...q.options.map((text, k) => (k === 0 ? { text, correct: true } : text))),
  }));
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'GEN 1', title: 'Generated', term: '2026f' } });
  // As JSON (which is YAML) in double quotes: any text, tabs and carriage returns included, reads back.
  write(dir, 'banks/gen.yaml', JSON.stringify({ schema_version: '1.0', bank: { id: 'gen', title: 'Generated' }, items }));
  write(dir, `assessments/${id}.yaml`, {
    schema_version: '1.0',
    assessment: { id, title: 'Generated', kind: 'quiz' },
    items: items.map((item, i) => ({
      number: i + 1, item: `gen::${item.id}`, key: ['A'],
      ...(questions[i].points === undefined ? {} : { points: questions[i].points }),
    })),
  });
  return dir;
}

// Symbol names that are not in the table, or not whole, and print as written; a name ended by a
// period is the symbol. Question 1 has them in its stem and keyed option; question 2's stem, over
// 60 characters, names it by a title cut as Canvas shows it.
export const names = {
  written: 'Names #sym.arrow.r.double, #sym.alphabet and #sym.arrow.r. end',
  shown: 'Names #sym.arrow.r.double, #sym.alphabet and \u2192. end',
  long: 'Is **x** #sym.gt.eq 3 in H#sub[2]O, and `a<b>` & _c_ in a stem longer than sixty characters?',
  longTitle: 'Is x \u2265 3 in H2O, and a<b> & c in a stem longer than sixty...',
};

export function writeNames(dir) {
  return writeQuestions(dir, 'names', [
    { stem: names.written, options: [names.written, 'No'] },
    { stem: names.long, options: ['Yes', 'No'] },
  ]);
}

// ---- whole texts -------------------------------------------------------------------------------

// The course "ward": question 2 is taller than a page (a day of notes per paragraph, then the
// question), between two ordinary questions; its key is "Pneumonia", with an explanation.
export const ward = {
  days: Array.from({ length: 24 }, (_, k) =>
    `Day ${k + 1}: temperature ${38 + (k % 5) / 10} °C, productive cough with rust-coloured sputum, crackles ` +
    'heard over the right lower lobe on every round, breathing fast and shallow, appetite poor, sleep broken.'),
  question: 'Which diagnosis fits best?',
  key: 'Pneumonia',
  explanation: 'Fever with a productive cough and focal crackles point to the lung itself.',
};

export function writeWard(dir) {
  const item = (id, stem, choices) => ({ id, status: 'draft', level: 3, stem, options: options(...choices) });
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'MED 400', title: 'Ward', term: '2026f' } });
  write(dir, 'banks/ward.yaml', {
    schema_version: '1.0',
    bank: { id: 'ward', title: 'Ward' },
    items: [
      item('fever', 'WardFirst: which reading is a fever?', [{ text: '38.5 °C', correct: true }, '36.8 °C']),
      item('notes', [...ward.days, ward.question].join('\n\n'), [
        'Asthma', { text: ward.key, correct: true, explanation: ward.explanation }, 'Bronchitis']),
      item('rest', 'WardLast: how long is bed rest advised?', [{ text: 'Two days', correct: true }, 'WardLastEnd']),
    ],
  });
  write(dir, 'assessments/ward.yaml', {
    schema_version: '1.0',
    assessment: { id: 'ward', title: 'Ward round', kind: 'quiz' },
    items: ['fever', 'notes', 'rest'].map((id, i) => ({ number: i + 1, item: `ward::${id}`, key: [i === 1 ? 'B' : 'A'] })),
  });
  return dir;
}

// Words longer than a line: a DNA sequence of 96 letters ending in the stop codon TAG (and one that
// ends without a stop codon), a long URL, a hash, and a title word for the heading of every document.
export const longWords = {
  sequence: 'ATGGCTGAACGTTCCAAGGTTGACCTGATCCGTAAAGGCTTCGAAGTCGCTGGTATCCACCGTATGCTGGAACAGTTCAAACCCGGTGAAACCTAG',
  noStop: 'ATGGCTGAACGTTCCAAGGTTGACCTGATCCGTAAAGGCTTCGAAGTCGCTGGTATCCACCGTATGCTGGAACAGTTCAAACCCGGTGAAACCTGG',
  url: 'https://courses.example.edu/genetics/ReadingFramesAndStopCodonsWorkedExamplesWeekSevenFinalVersion.pdf',
  hash: '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a089f86d081884c7d659a2feaa0c55ad015',
  title: 'Sequencing' + 'GATTACA'.repeat(12),
  sentence: 'Which sequence ends in a stop codon of the standard genetic code',
};

export function writeLongWords(dir) {
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'BIO 220', title: 'Genetics', term: '2026f' } });
  write(dir, 'banks/dna.yaml', {
    schema_version: '1.0',
    bank: { id: 'dna', title: 'DNA' },
    items: [{
      id: 'stop', status: 'draft', level: 2, stem: `${longWords.sentence}? Notes: ${longWords.url}`,
      options: options({ text: longWords.sequence, correct: true, explanation: `Checksum ${longWords.hash}` },
                       longWords.noStop),
    }],
  });
  write(dir, 'assessments/dna.yaml', {
    schema_version: '1.0',
    assessment: { id: 'dna', title: `Reading frames ${longWords.title}`, kind: 'quiz' },
    items: [{ number: 1, item: 'dna::stop', key: ['A'] }],
  });
  return dir;
}

// Every line break Typst reads other than a line feed, and a text that holds one before each of
// the markers that begin a line in Typst markup, with what a reader sees of it.
export const separators = { CR: '\r', CRLF: '\r\n', VT: '\v', FF: '\f', NEL: '\u0085', LS: '\u2028', PS: '\u2029' };
export const separated = (sep) =>
  ['Mitosis', '/ cell division', '- prophase', '+ metaphase', '= anaphase', '1. telophase'].join(sep);
export const separatedShown = 'Mitosis / cell division - prophase + metaphase = anaphase 1. telophase';

// The course "breaks": item n carries separator n in its stem ("S{n} ..."), both options ("A{n}",
// "B{n}"), the explanation of A ("E{n}") and the misconception of B ("M{n}"); stimulus st{n} in
// its body ("P{n}") and caption ("K{n}"); the record's instructions ("I{n}") every one, and the
// course and record titles, plain texts, some.
export function writeBreaks(dir) {
  const names = Object.keys(separators);
  const stimuli = {};
  const items = names.map((name, i) => {
    const n = i + 1;
    const text = separated(separators[name]);
    stimuli[`st${n}`] = { body: `P${n} ${text}`, caption: `K${n} ${text}` };
    return {
      id: `b${n}`, status: 'draft', level: 1, stimulus: `st${n}`, stem: `S${n} ${text}`,
      options: options({ text: `A${n} ${text}`, correct: true, explanation: `E${n} ${text}` },
                       { text: `B${n} ${text}`, misconception: `M${n} ${text}` }),
    };
  });
  writeEscaped(dir, 'course.yaml', {
    schema_version: '1.0',
    course: { code: 'BIO 101', title: `Cell${separators.LS}/ biology`, term: '2026f' },
    stimuli,
  });
  writeEscaped(dir, 'banks/breaks.yaml', { schema_version: '1.0', bank: { id: 'breaks', title: 'Breaks' }, items });
  writeEscaped(dir, 'assessments/breaks.yaml', {
    schema_version: '1.0',
    assessment: {
      id: 'breaks', title: `Cell${separators.FF}- cycle${separators.PS}= quiz`, kind: 'quiz',
      instructions: names.map((name, i) => `I${i + 1} ${separated(separators[name])}`).join('\n\n'),
    },
    items: items.map((item, i) => ({ number: i + 1, item: `breaks::${item.id}`, key: ['A'] })),
  });
  return dir;
}

// The course "labels": question 1 has eight options (multiple response, keyed first and fifth),
// question 2 thirty (keyed second and twenty-eighth), question 3 four, the last of them a word
// longer than a line. Option k of question q reads "Q{q}o{k}"; `labels.style` sets the letters.
export const labels = {
  counts: [8, 30, 4],
  keyed: [[1, 5], [2, 28], [1]],
  long: 'GATTACA'.repeat(14),
};

export function writeLabels(dir, style, extra = {}) {
  const items = labels.counts.map((count, i) => ({
    id: `q${i + 1}`, status: 'draft', level: 1,
    ...(labels.keyed[i].length > 1 ? { format: 'multiple_response' } : {}),
    stem: `Stem${i + 1} asks.`,
    options: Array.from({ length: count }, (_, k) => ({
      id: `o${k + 1}`,
      text: `Q${i + 1}o${k + 1}` + (i === 2 && k === count - 1 ? ` ${labels.long}` : ' text'),
      ...(labels.keyed[i].includes(k + 1) ? { correct: true } : {}),
    })),
  }));
  write(dir, 'course.yaml', { schema_version: '1.0', course: { code: 'LAB 1', title: 'Labels', term: '2026f' } });
  write(dir, 'banks/lab.yaml', { schema_version: '1.0', bank: { id: 'lab', title: 'Labels' }, items });
  write(dir, 'assessments/labels.yaml', {
    schema_version: '1.0',
    assessment: { id: 'labels', title: 'Labels quiz', kind: 'quiz' },
    items: items.map((item, i) => ({ number: i + 1, item: `lab::${item.id}` })),
  });
  write(dir, 'templates/typst.yaml', { defaults: { letters: style, extra } });
  return dir;
}
