// The QTI packages of `export qti` against Info-ZIP (unzip -t, the entry list and bytes), libxml2
// (xmllint --noout on every XML entry, XPath on the structure Canvas reads) and an HTML parser
// (htmlparser2, for the text a student sees in an item): each question carries its passage and
// its images, whose files are in the package once and listed in the manifest; Canvas's quiz
// settings file is linked from the manifest and its total is the paper's; dropped questions are
// left out; a credit Canvas cannot carry is warned of under the letter printed on each form; each form is its own quiz, picked by its exact spelling; plain text special to Typst
// reaches the items as written, and line breaks of every kind as line breaks; no identifier is
// written twice, and the ids that would collide are problems `validate` reports.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DomUtils, parseDocument } from 'htmlparser2';
import YAML from 'yaml';
import { escaped, names, probes, qb, qbOk, river, separatedShown, separators, writeBreaks, writeNames, writeProbe,
         writeRiver } from './courses.mjs';
import { needs } from './tools.mjs';

// The programs every check of this file runs.
const PROGRAMS = ['unzip', 'xmllint'];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-qti-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const entries = (zip) => execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
const bytes = (zip, name) => execFileSync('unzip', ['-p', zip, name]);
const entryText = (zip, name) => bytes(zip, name).toString('utf8');

// XPath over a document read without its default namespace, so that queries use plain names.
function xpath(xml, expr) {
  const plain = xml.replace(/ xmlns="[^"]*"/g, '');
  const run = spawnSync('xmllint', ['--xpath', expr, '-'], { input: plain, encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim() : '';
}

const htmlText = (html) => DomUtils.textContent(parseDocument(html)).replace(/\s+/g, ' ').trim();
const qtiId = (text) => 'g' + crypto.createHash('sha256').update(text).digest('hex').slice(0, 32);

// The warning lines of each export, by archive path.
const warnings = new Map();

// Exports form `form` of record `id`; returns the archive's path. A credit the package cannot carry
// is a warning: the package is written and the exit status is 2.
function exportQti(dir, id, form, out) {
  const zip = out ?? path.join(dir, 'build', `${id}-${form}.zip`);
  const run = qb(dir, 'export', 'qti', id, '--form', form, ...(out ? ['--out', out] : []));
  const warned = run.stderr.split('\n').filter((line) => line.startsWith('warning: '));
  assert.equal(run.stderr, warned.map((line) => `${line}\n`).join(''), run.stderr);
  assert.equal(run.status, warned.length > 0 ? 2 : 0, `quillbrook export qti ${id}:\n${run.stdout}${run.stderr}`);
  assert.ok(fs.existsSync(zip));
  warnings.set(zip, warned);
  return zip;
}

// The well-formedness every package must have; returns its entry names.
function checkPackage(zip) {
  execFileSync('unzip', ['-tq', zip]);
  const names = entries(zip);
  for (const name of names.filter((n) => n.endsWith('.xml'))) {
    const lint = spawnSync('xmllint', ['--noout', '-'], { input: bytes(zip, name) });
    assert.equal(lint.status, 0, `${name} is not well-formed: ${lint.stderr}`);
  }
  const manifest = entryText(zip, 'imsmanifest.xml');
  const hrefs = [...manifest.matchAll(/ href="([^"]*)"/g)].map((m) => m[1]);
  assert.ok(hrefs.length > 0);
  for (const href of hrefs) {
    assert.ok(names.includes(href), `the manifest names ${href}, which is not in the archive`);
  }
  assert.equal(new Set(names).size, names.length, 'every entry is stored once');
  return names;
}

const riverDir = writeRiver(path.join(scratch, 'river'));
const packageA = exportQti(riverDir, 'q1', 'A');
const packageB = exportQti(riverDir, 'q1', 'B');
const assessmentA = entryText(packageA, 'q1.xml');

test('the packages are well-formed and reruns are byte-identical', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  for (const zip of [packageA, packageB]) {
    const names = checkPackage(zip);
    assert.deepEqual(names.slice(0, 2), ['imsmanifest.xml', 'q1.xml'], 'the manifest first, then the questions');
    assert.match(names[2], /^g[0-9a-f]{32}\/assessment_meta\.xml$/);
  }
  const again = exportQti(riverDir, 'q1', 'A', path.join(scratch, 'again.zip'));
  assert.ok(fs.readFileSync(again).equals(fs.readFileSync(packageA)));
});

test('a credit override Canvas cannot carry is named with the letter printed on each form', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const lost = (letter) => `warning: question 5, option ${letter}: the QTI package cannot carry credit override 0.5; ` +
    'Canvas gives full credit for the keyed answer only';
  assert.deepEqual(warnings.get(packageA), [lost('C')]);
  assert.deepEqual(warnings.get(packageB), [lost('D')], 'form B prints bank option C as D');
  // The override is recorded for the paper's grading; Canvas still scores the keyed answer alone.
  const fruit = "//item[contains(.//mattext, 'Okoro floodplain')]";
  assert.equal(xpath(assessmentA, `count(${fruit}//respcondition[@continue='No']//varequal)`), '1');
});

test('each question carries its passage and its images, whose files are in the package once', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const names = entries(packageA);
  const stems = xpath(assessmentA, 'count(//item)');
  assert.equal(stems, '6', 'questions 1 to 5 and the bonus question');
  const presentation = (n) => xpath(assessmentA, `string(//item[${n}]/presentation/material/mattext)`);

  for (const n of [1, 2]) {
    const text = htmlText(presentation(n));
    const passage = text.indexOf(river.passage);
    assert.ok(passage === 0 && text.indexOf(river.caption) > passage, `item ${n}: ${text}`);
    assert.ok(text.indexOf('According to the passage') > text.indexOf(river.caption), `item ${n}: ${text}`);
  }
  assert.ok(!htmlText(presentation(3)).includes(river.passage));

  // Every src names an entry (through Canvas's file base, which is web_resources/) with the bytes
  // of the course's file.
  const images = [];
  for (const n of [1, 2, 3]) {
    const dom = parseDocument(presentation(n));
    for (const img of DomUtils.getElementsByTagName('img', dom)) {
      images.push({ n, src: img.attribs.src, alt: img.attribs.alt });
    }
  }
  assert.deepEqual(images.map((i) => i.n), [1, 2, 3]);
  const files = { 1: 'media/delta.png', 2: 'media/delta.png', 3: 'media/map.png' };
  for (const image of images) {
    assert.match(image.src, /^\$IMS-CC-FILEBASE\$\//);
    const entry = 'web_resources/' + decodeURIComponent(image.src.slice('$IMS-CC-FILEBASE$/'.length));
    assert.ok(names.includes(entry), `${image.src} names ${entry}`);
    assert.ok(bytes(packageA, entry).equals(fs.readFileSync(path.join(riverDir, files[image.n]))), entry);
  }
  assert.equal(images[2].alt, 'Map of the basin');
  const item3 = htmlText(presentation(3));
  assert.ok(item3.endsWith(river.mapCaption), item3);
  assert.equal(names.filter((n) => n.endsWith('.png')).length, 2, 'each image file once');

  const manifest = entryText(packageA, 'imsmanifest.xml');
  for (const name of names.filter((n) => n.endsWith('.png'))) {
    assert.equal(xpath(manifest, `string(//resource[file/@href='${name}']/@type)`), 'webcontent', name);
  }
});

test('a missing image ends the export and nothing is written', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeRiver(path.join(scratch, 'river-missing'));
  fs.rmSync(path.join(dir, 'media', 'map.png'));
  const run = qb(dir, 'export', 'qti', 'q1', '--form', 'A');
  assert.equal(run.status, 1);
  assert.equal(run.stderr, 'error: 1 problem(s) found:\n' +
    '  - question 3 (river::basin): image `media/map.png` does not exist in the course directory\n');
  assert.ok(!fs.existsSync(path.join(dir, 'build')), 'no archive');
});

test('Canvas reads the quiz settings, and its total is the paper\'s', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const ident = xpath(assessmentA, 'string(//assessment/@ident)');
  const metaName = `${ident}/assessment_meta.xml`;
  assert.ok(entries(packageA).includes(metaName));
  const meta = entryText(packageA, metaName);
  assert.match(meta, /<quiz identifier="[^"]+" xmlns="http:\/\/canvas\.instructure\.com\/xsd\/cccv1p0"/);
  const field = (name) => xpath(meta, `string(/quiz/${name})`);
  assert.equal(xpath(meta, 'string(/quiz/@identifier)'), ident);
  assert.equal(field('title'), 'River quiz (form A)');
  assert.equal(htmlText(field('description')), 'Read the passage first. One answer per question.');
  assert.equal(field('shuffle_answers'), 'true');
  assert.equal(field('scoring_policy'), 'keep_latest');
  assert.equal(Number(field('time_limit')), 25);
  assert.equal(Number(field('allowed_attempts')), 2);

  // The paper's total: the Typst payload's totals.points.
  qbOk(riverDir, 'export', 'typst', 'q1', '--form', 'A', '--variant', 'exam', '--json');
  const payload = JSON.parse(fs.readFileSync(path.join(riverDir, 'build', 'q1-A.json'), 'utf8'));
  assert.equal(payload.totals.points, 24);
  assert.equal(Number(field('points_possible')), payload.totals.points);

  // The dropped question is not in the package; the scored items add up to the same total.
  assert.ok(!assessmentA.includes('A question dropped after the exam.'));
  const points = xpath(assessmentA, "//item[not(contains(@title, 'bonus'))]//qtimetadatafield[fieldlabel='points_possible']/fieldentry/text()");
  assert.equal(points.split('\n').reduce((sum, p) => sum + Number(p), 0), 24);

  // The quiz depends on its settings file, declared as Canvas's own exports declare it.
  const manifest = entryText(packageA, 'imsmanifest.xml');
  const dependency = xpath(manifest, `string(//resource[@identifier='${ident}']/dependency/@identifierref)`);
  assert.equal(xpath(manifest, `string(//resource[@identifier='${ident}']/@type)`), 'imsqti_xmlv1p2');
  assert.ok(dependency);
  const settings = `//resource[@identifier='${dependency}']`;
  assert.equal(xpath(manifest, `string(${settings}/@type)`), 'associatedcontent/imscc_xmlv1p1/learning-application-resource');
  assert.equal(xpath(manifest, `string(${settings}/@href)`), metaName);
  assert.equal(xpath(manifest, `string(${settings}/file/@href)`), metaName);
  // The QTI metadata stays.
  assert.match(xpath(assessmentA, 'string(//assessment/qtimetadata)').replace(/\s+/g, ' '),
    /cc_maxattempts 2 cc_quiz_scoring_policy keep_latest cc_shuffle_answers true/);
});

test('each form is its own quiz; a record with at most one form keeps its identity', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const identOf = (zip, doc) => xpath(entryText(zip, doc), 'string(//assessment/@ident)');
  const a = identOf(packageA, 'q1.xml');
  const b = identOf(packageB, 'q1.xml');
  assert.equal(a, qtiId('q1/A/assessment'));
  assert.equal(b, qtiId('q1/B/assessment'));
  const manifestB = entryText(packageB, 'imsmanifest.xml');
  assert.equal(xpath(manifestB, "string(//resource[@type='imsqti_xmlv1p2']/@identifier)"), b);
  assert.equal(xpath(entryText(packageB, `${b}/assessment_meta.xml`), 'string(/quiz/@identifier)'), b);
  assert.equal(identOf(exportQti(riverDir, 'q1', 'A', path.join(scratch, 'a2.zip')), 'q1.xml'), a);

  const solo = exportQti(riverDir, 'solo', 'A');
  checkPackage(solo);
  assert.equal(identOf(solo, 'solo.xml'), qtiId('solo/assessment'));
});

test('plain text special to Typst and backslash escapes reach the items as written', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeProbe(path.join(scratch, 'probe'));
  const zip = exportQti(dir, 'probe-rec', 'A');
  checkPackage(zip);
  const xml = entryText(zip, 'probe-rec.xml');
  const stem = (n) => htmlText(xpath(xml, `string(//item[${n}]/presentation/material/mattext)`));
  const option = (n) => htmlText(xpath(xml, `string(//item[${n}]//response_label[1]//mattext)`));
  probes.forEach((probe, i) => {
    assert.ok(stem(i + 1).includes(`S${i + 1} ${probe}`), stem(i + 1));
    assert.equal(option(i + 1), `A${i + 1} ${probe}`);
  });
  assert.equal(stem(9), `S9 ${escaped.shown}`);
  assert.equal(option(9), `A9 ${escaped.shown}`);
  // A title is plain text, shown as written; an item without one is named by its stem as shown.
  probes.forEach((probe, i) => assert.equal(xpath(xml, `string(//item[${i + 1}]/@title)`), `T${i + 1} ${probe}`));
  assert.equal(xpath(xml, 'string(//item[9]/@title)'), `S9 ${escaped.shown}`);
});

test('an item without a title is named by its stem as Canvas shows it, in plain text', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeNames(path.join(scratch, 'names'));
  const zip = exportQti(dir, 'names', 'A');
  checkPackage(zip);
  const xml = entryText(zip, 'names.xml');
  assert.equal(xpath(xml, 'string(//item[1]/@title)'), names.shown);
  assert.equal(htmlText(xpath(xml, 'string(//item[1]/presentation/material/mattext)')), names.shown);
  assert.equal(htmlText(xpath(xml, 'string(//item[1]//response_label[1]//mattext)')), names.shown);
  assert.equal(xpath(xml, 'string(//item[2]/@title)'), names.longTitle);
});

test('a line break other than a line feed is a space in the items, and the package stays well-formed', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeBreaks(path.join(scratch, 'breaks'));
  const zip = exportQti(dir, 'breaks', 'A');
  checkPackage(zip);
  const xml = entryText(zip, 'breaks.xml');
  const meta = entryText(zip, `${xpath(xml, 'string(//assessment/@ident)')}/assessment_meta.xml`);
  const description = xpath(meta, 'string(/quiz/description)');
  Object.keys(separators).forEach((name, i) => {
    const n = i + 1;
    const html = [xpath(xml, `string(//item[${n}]/presentation/material/mattext)`),
                  xpath(xml, `string(//item[${n}]//response_label[1]//mattext)`)];
    // Shown by a browser as the lines of a paragraph: no character of its own left in the HTML.
    assert.doesNotMatch(html.join(), /[\v\f\u0085\u2028\u2029\ufffd]/, `${name}: ${html}`);
    assert.ok(htmlText(html[0]).includes(`P${n} ${separatedShown}`), `${name}: ${html[0]}`);
    assert.ok(htmlText(html[0]).includes(`S${n} ${separatedShown}`), `${name}: ${html[0]}`);
    assert.equal(htmlText(html[1]), `A${n} ${separatedShown}`);
    assert.ok(htmlText(description).includes(`I${n} ${separatedShown}`), `${name}: ${description}`);
  });
  assert.doesNotMatch(xpath(meta, 'string(/quiz/title)'), /\ufffd/, 'the title keeps its line breaks as such');
});

test('identifiers validate accepts export as written, and none twice', (t) => {
  if (!needs(t, ...PROGRAMS)) {
    return;
  }
  const dir = writeRiver(path.join(scratch, 'river-ids'));
  const record = (id, items, forms) => fs.writeFileSync(path.join(dir, 'assessments', `${id}.yaml`), YAML.stringify({
    schema_version: '1.0', assessment: { id, title: `Quiz ${id}`, kind: 'quiz' }, ...(forms ? { forms } : {}), items,
  }));
  const silt = { number: 1, item: 'river::silt', key: ['A'] };
  const port = { number: 2, item: 'river::port', key: ['A'] };
  record('ImsManifest', [silt, port]);
  record('cased', [silt, port], [
    { id: 'a', seed: 1, shuffle_items: false, shuffle_options: false },
    { id: 'A', seed: 2, shuffle_items: true, shuffle_options: true },
  ]);
  record('twice', [silt, port, { ...silt, number: 3 }]);

  const validate = qb(dir, 'validate');
  assert.equal(validate.status, 2);
  const problems = validate.stdout.split('\n').filter((l) => l.startsWith('  - '));
  assert.deepEqual(problems, [
    '  - ImsManifest: assessment.id `ImsManifest` would store its QTI questions as ImsManifest.xml, the name the package\'s manifest takes',
    '  - cased: form ids `a` and `A` differ only in letter case',
    '  - twice: item `river::silt` appears twice, at questions 1 and 3',
  ]);

  // Each spelling names its own form: its title and its quiz identity.
  for (const form of ['A', 'a']) {
    const zip = exportQti(dir, 'cased', form);
    checkPackage(zip);
    const xml = entryText(zip, 'cased.xml');
    assert.equal(xpath(xml, 'string(//assessment/@title)'), `Quiz cased (form ${form})`);
    assert.equal(xpath(xml, 'string(//assessment/@ident)'), qtiId(`cased/${form}/assessment`));
  }

  // An item placed twice would be two items of one identifier: the package is refused.
  const twice = qb(dir, 'export', 'qti', 'twice');
  assert.equal(twice.status, 1);
  assert.equal(twice.stderr, 'error: 1 problem(s) found:\n' +
    '  - item `river::silt` appears twice, at questions 1 and 3; a package holds each item once\n');
  assert.ok(!fs.existsSync(path.join(dir, 'build', 'twice-A.zip')));
  const refused = qb(dir, 'export', 'qti', 'ImsManifest');
  assert.equal(refused.status, 1);
  assert.ok(!fs.existsSync(path.join(dir, 'build', 'ImsManifest-A.zip')));
});
