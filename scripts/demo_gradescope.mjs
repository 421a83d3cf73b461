// Writes a small Gradescope export for the demo: one CSV file per question of an assessment record,
// as Gradescope gives them after grading a paper form, with plausible answers of 30 students.
// Deterministic: the same record always gives the same files.
//
// Usage: node scripts/demo_gradescope.mjs RECORD.yaml OUT_DIR
//
// The paper was printed from the record's first form, so the rubric letters are the letters the
// students saw: when the form shuffles options they differ from the bank's letters, and the key is
// found through the form's option order, recomputed here exactly as quillbrook computes it
// (64-bit FNV-1a of "{seed}/{form}/{item}", SplitMix64, Fisher-Yates from the last position down).
// Every demo item has four options.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [recordPath, outDir] = process.argv.slice(2);
if (!recordPath || !outDir) {
  console.error('usage: node scripts/demo_gradescope.mjs RECORD.yaml OUT_DIR');
  process.exit(2);
}
const OPTIONS = 4;
const MASK = (1n << 64n) - 1n;

// ---- the record: first form, and number, item, key and points of every placement ----
const lines = readFileSync(recordPath, 'utf8').split('\n');
const form = { id: 'A', seed: 0n, shuffle: false };
const placements = [];
let section = '';
let formsSeen = 0;
let current = null;
let inKey = false;
for (const line of lines) {
  if (/^\w+:/.test(line)) {
    section = line.replace(/:.*/, '');
    continue;
  }
  if (section === 'forms') {
    if (/^- id:/.test(line)) formsSeen += 1;
    if (formsSeen !== 1) continue;
    let m;
    if ((m = line.match(/^[- ] id: (.+)$/))) form.id = m[1].trim().replace(/^'(.*)'$/, '$1');
    if ((m = line.match(/^  seed: (\d+)/))) form.seed = BigInt(m[1]);
    if ((m = line.match(/^  shuffle_options: (\w+)/))) form.shuffle = m[1] === 'true';
  } else if (section === 'items') {
    let m;
    if ((m = line.match(/^- number: (\d+)/))) {
      current = { number: Number(m[1]), item: '', key: [], points: 1, bonus: false };
      placements.push(current);
      inKey = false;
    } else if ((m = line.match(/^  item: (.+)$/))) current.item = m[1].trim();
    else if ((m = line.match(/^  points: ([\d.]+)/))) current.points = Number(m[1]);
    else if ((m = line.match(/^  bonus: (\w+)/))) current.bonus = m[1] === 'true';
    else if (/^  key:/.test(line)) inKey = true;
    else if (inKey && (m = line.match(/^  - (\w+)/))) current.key.push(m[1]);
    else if (/^  \w/.test(line)) inKey = false;
  }
}

// ---- quillbrook's seeded generator ----
function fnv1a(text) {
  let h = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(text, 'utf8')) {
    h ^= BigInt(byte);
    h = (h * 0x100000001b3n) & MASK;
  }
  return h;
}
function rng(state) {
  return {
    state,
    next() {
      this.state = (this.state + 0x9e3779b97f4a7c15n) & MASK;
      let z = this.state;
      z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & MASK;
      z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & MASK;
      return z ^ (z >> 31n);
    },
    below(n) {
      const big = BigInt(n);
      const zone = MASK - (MASK % big);
      for (;;) {
        const v = this.next();
        if (v < zone) return Number(v % big);
      }
    },
    unit() {
      return Number(this.next() >> 11n) / 2 ** 53;
    },
  };
}
function optionOrder(item) {
  const order = [...Array(OPTIONS).keys()];
  if (!form.shuffle) return order;
  const g = rng(fnv1a(`${form.seed}/${form.id}/${item}`));
  for (let a = order.length; a >= 2; a -= 1) {
    const j = g.below(a);
    [order[a - 1], order[j]] = [order[j], order[a - 1]];
  }
  return order;
}
const letter = (i) => String.fromCharCode(65 + i);

// ---- the class ----
const first = ['Ada', 'Ben', 'Chloe', 'Dev', 'Elena', 'Farid', 'Grace', 'Hugo', 'Ines', 'Jonas', 'Keiko', 'Liam',
  'Maya', 'Noah', 'Olga', 'Pablo', 'Quinn', 'Rosa', 'Sami', 'Tara', 'Uma', 'Victor', 'Wen', 'Yusuf', 'Zoe', 'Arjun',
  'Bea', 'Cyrus', 'Dana', 'Emil'];
const last = ['Okafor', 'Lindqvist', 'Moreau', 'Patel', 'Rossi', 'Haddad', 'Kim', 'Schmidt', 'Alves', 'Berg',
  'Tanaka', 'Walsh', 'Cohen', 'Dubois', 'Ivanova', 'Garcia', 'Novak', 'Silva', 'Nakamura', 'Reyes', 'Shah',
  'Costa', 'Zhang', 'Aydin', 'Mensah', 'Iyer', 'Fontaine', 'Rahimi', 'Kowalski', 'Larsen'];
const draw = rng(fnv1a('quillbrook demo class'));
const students = first.map((name, i) => ({
  first: name,
  last: last[i],
  sid: String(2025101 + i),
  email: `${name.toLowerCase()}.${last[i].toLowerCase()}@example.edu`,
  section: i % 2 === 0 ? 'Section 1' : 'Section 2',
  ability: (draw.unit() + draw.unit() + draw.unit() - 1.5) * 2,
}));

// ---- one file per question ----
mkdirSync(outDir, { recursive: true });
const csv = (cells) => cells.map((c) => (/[",\n\r]/.test(c) ? `"${c.replace(/"/g, '""')}"` : c)).join(',');
placements.forEach((placement, index) => {
  const order = optionOrder(placement.item);
  const printedKey = placement.key.map((k) => order.indexOf(k.charCodeAt(0) - 65)).filter((p) => p >= 0);
  const distractors = [...Array(OPTIONS).keys()].filter((p) => !printedKey.includes(p));
  // The grader gave half the points for one tempting distractor of the third question.
  const partial = index === 2 ? distractors[0] : -1;
  const value = (p) => (printedKey.includes(p) ? placement.points : p === partial ? placement.points / 2 : 0);
  const difficulty = -1 + (index % 4) * 0.6;
  const header = ['First Name', 'Last Name', 'SID', 'Email', 'Sections', 'Score', 'Submission Time',
    ...[...Array(OPTIONS).keys()].map(letter), 'Adjustment', 'Comments'];
  const rows = [csv(header)];
  const g = rng(fnv1a(`answers/${placement.number}`));
  students.forEach((s, i) => {
    const chance = 1 / (1 + Math.exp(-1.7 * (s.ability - difficulty)));
    let chosen;
    if (g.unit() < chance && printedKey.length > 0) chosen = printedKey[0];
    else {
      // Wrong answers favour the first distractors, as real ones do.
      const u = g.unit();
      chosen = distractors[u < 0.42 ? 0 : u < 0.74 ? 1 : distractors.length - 1];
    }
    const minute = String(i).padStart(2, '0');
    rows.push(csv([s.first, s.last, s.sid, s.email, s.section, String(value(chosen)), `2025-10-15 10:${minute}:00 -0400`,
      ...[...Array(OPTIONS).keys()].map((p) => (p === chosen ? 'true' : 'false')), '', '']));
  });
  const blank = Array(7).fill('');
  rows.push(csv(['Point Values', '', '', '', '', String(placement.points), '',
    ...[...Array(OPTIONS).keys()].map((p) => String(value(p))), '', '']));
  rows.push(csv(['Rubric Numbers', ...blank.slice(1), ...[...Array(OPTIONS).keys()].map((p) => String(p + 1)), '', '']));
  writeFileSync(join(outDir, `${placement.number}.csv`), rows.join('\n') + '\n');
});
console.log(`wrote ${placements.length} question files for ${students.length} students into ${outDir}`);
