// Checks the JSON Schemas that quillbrook writes with Ajv, an independent validator: each must be
// a valid draft 2020-12 schema under Ajv's strict mode, must accept the course, bank and record
// files that quillbrook writes (and hand-written ones using every key), and must reject broken
// ones. The schemas come from `quillbrook schema`, whose bytes must be the golden files under
// tests/fixtures/schema; a command that fails, crashes or writes nothing fails the check.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';
import YAML from 'yaml';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, 'fixtures', 'schema');
const golden = join(here, '..', 'fixtures', 'schema');
const bin = process.env.QB_BIN;
const META = 'https://json-schema.org/draft/2020-12/schema';
const FILES = { course: 'course.schema.json', bank: 'bank.schema.json', assessment: 'assessment.schema.json' };

function run(args) {
  return spawnSync(bin, args, { encoding: 'utf8' });
}

const scratchDirs = [];
function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'qb-schema-'));
  scratchDirs.push(dir);
  return dir;
}
after(() => scratchDirs.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

// Runs a quillbrook command that must end with status 0 and produce the given files. A command
// that fails, crashes or writes nothing fails the check, with what it printed.
function produce(args, produced) {
  assert.ok(bin, 'QB_BIN must name the quillbrook binary');
  const r = run(args);
  const ended = r.error ? `could not run: ${r.error.message}` : r.signal ? `killed by ${r.signal}` : `status ${r.status}`;
  const output = `${r.stdout ?? ''}${r.stderr ?? ''}`.trim() || 'no output';
  assert.equal(r.status, 0, `quillbrook ${args.join(' ')} ended with ${ended}:\n${output}`);
  for (const file of produced) {
    assert.ok(existsSync(file), `quillbrook ${args.join(' ')} did not write ${file}:\n${output}`);
  }
}

// The directory holding the three schema files that `quillbrook schema` writes.
let source;
function schemaSource() {
  if (!source) {
    const course = scratch();
    produce(['-C', course, 'schema'], Object.values(FILES).map((f) => join(course, 'schema', f)));
    source = join(course, 'schema');
  }
  return source;
}

function readSchemas(dir) {
  return Object.fromEntries(
    Object.entries(FILES).map(([kind, file]) => [kind, JSON.parse(readFileSync(join(dir, file), 'utf8'))]),
  );
}

function newAjv() {
  // allowUnionTypes: `schema_version` is ["string", "number"], a union that strict mode otherwise refuses.
  const ajv = new Ajv2020({ strict: true, allErrors: true, allowUnionTypes: true });
  addFormats(ajv);
  return ajv;
}

let validators;
function validatorsFor() {
  if (!validators) {
    const ajv = newAjv();
    const schemas = readSchemas(schemaSource());
    validators = Object.fromEntries(Object.entries(schemas).map(([kind, s]) => [kind, ajv.compile(s)]));
  }
  return validators;
}

function parseYaml(path) {
  const doc = YAML.parseDocument(readFileSync(path, 'utf8'), { uniqueKeys: true });
  assert.deepEqual(doc.errors.map(String), [], `${path} is not valid YAML`);
  return doc.toJS();
}

function explain(validate) {
  return (validate.errors ?? []).map((e) => `${e.instancePath || '/'} ${e.message} ${JSON.stringify(e.params)}`).join('\n');
}

function expectValid(kind, path) {
  const validate = validatorsFor()[kind];
  const ok = validate(parseYaml(path));
  assert.ok(ok, `${path} should satisfy the ${kind} schema:\n${explain(validate)}`);
}

function kindOf(file) {
  return file.split(/[-.]/)[0];
}

test('each schema is a valid draft 2020-12 schema in Ajv strict mode', () => {
  for (const [kind, schema] of Object.entries(readSchemas(schemaSource()))) {
    assert.equal(schema.$schema, META, kind);
    assert.ok(schema.$id.endsWith(`/schema/${FILES[kind]}`), schema.$id);
    const ajv = newAjv();
    assert.equal(ajv.validateSchema(schema), true, `${kind}: ${JSON.stringify(ajv.errors)}`);
    assert.doesNotThrow(() => ajv.compile(schema), kind);
  }
});

test('quillbrook schema writes the golden bytes, the same on every run', () => {
  const course = scratch();
  produce(['-C', course, 'schema'], Object.values(FILES).map((f) => join(course, 'schema', f)));
  const first = Object.values(FILES).map((f) => readFileSync(join(course, 'schema', f)));
  assert.equal(run(['-C', course, 'schema']).status, 0);
  Object.values(FILES).forEach((f, i) => {
    const again = readFileSync(join(course, 'schema', f));
    assert.ok(again.equals(first[i]), `${f} differs between runs`);
    assert.ok(again.equals(readFileSync(join(golden, f))), `${f} differs from tests/fixtures/schema/${f}`);
  });
});

test('the schemas accept hand-written files that use every key', () => {
  const files = readdirSync(fixtures).filter((f) => f.endsWith('.yaml'));
  assert.ok(files.length >= 3);
  for (const file of files) {
    expectValid(kindOf(file), join(fixtures, file));
  }
});

// Each case breaks one valid fixture in one place; the schema must refuse it at that place.
const broken = [
  ['bank.yaml', 'an unknown item key', (d) => { d.items[0].answer = 'A'; }, '/items/0', 'additionalProperties'],
  ['bank.yaml', 'an item without status', (d) => { delete d.items[0].status; }, '/items/0', 'required'],
  ['bank.yaml', 'a level of 6', (d) => { d.items[0].level = 6; }, '/items/0/level', 'maximum'],
  ['bank.yaml', 'an option id "a"', (d) => { d.items[0].options[0].id = 'a'; }, '/items/0/options/0/id', 'pattern'],
  ['bank.yaml', 'an item id without a word', (d) => { d.items[0].id = 'q-014'; }, '/items/0/id', 'pattern'],
  ['bank.yaml', 'a single option', (d) => { d.items[0].options.length = 1; }, '/items/0/options', 'minItems'],
  ['bank.yaml', 'zero default points', (d) => { d.defaults.points = 0; }, '/defaults/points', 'exclusiveMinimum'],
  ['bank.yaml', 'a calibration flag not in the list', (d) => { d.items[0].calibration.flags.push('odd'); }, '/items/0/calibration/flags/2', 'enum'],
  ['bank-new.yaml', 'a bank without title', (d) => { delete d.bank.title; }, '/bank', 'required'],
  ['bank-new.yaml', 'a created date in another form', (d) => { d.bank.created = '15.01.2026'; }, '/bank/created', 'pattern'],
  ['course.yaml', 'an unknown course key', (d) => { d.course.colour = 'blue'; }, '/course', 'additionalProperties'],
  ['course.yaml', 'a level ceiling of 6', (d) => { d.learning_objectives['lo-example'].level_ceiling = 6; }, '/learning_objectives/lo-example/level_ceiling', 'maximum'],
  ['course.yaml', 'a mastery threshold above 1', (d) => { d.policy.mastery_threshold = 1.5; }, '/policy/mastery_threshold', 'maximum'],
  ['course.yaml', 'an empty course code', (d) => { d.course.code = ''; }, '/course/code', 'minLength'],
  ['assessment.yaml', 'a placement level of 6', (d) => { d.items[0].level = 6; }, '/items/0/level', 'maximum'],
  ['assessment.yaml', 'an unknown header key', (d) => { d.assessment.room = '101'; }, '/assessment', 'additionalProperties'],
  ['assessment.yaml', 'a kind with a capital letter', (d) => { d.assessment.kind = 'Exam'; }, '/assessment/kind', 'enum'],
  ['assessment.yaml', 'question number 0', (d) => { d.items[0].number = 0; }, '/items/0/number', 'minimum'],
];

test('the schemas reject hand-broken files', async (t) => {
  for (const [file, what, breakIt, path, keyword] of broken) {
    await t.test(`${file}: ${what}`, () => {
      const document = parseYaml(join(fixtures, file));
      breakIt(document);
      const validate = validatorsFor()[kindOf(file)];
      assert.equal(validate(document), false, `accepted ${what}`);
      assert.ok(
        validate.errors.some((e) => e.instancePath === path && e.keyword === keyword),
        `expected ${keyword} at ${path}, got:\n${explain(validate)}`,
      );
    });
  }
});

// A small bank of approved items for `assemble` to draw from; it cites the starter course's ids.
const DRAWABLE_BANK = `schema_version: '1.0'
bank:
  id: drawn
  title: Drawn items
items:
- id: q-recall-001
  status: approved
  level: 1
  stem: Which organelle makes ATP?
  options:
  - {id: A, text: Mitochondrion, correct: true}
  - {id: B, text: Ribosome}
  - {id: C, text: Nucleus}
  - {id: D, text: Vacuole}
  learning_objectives: [lo-example]
  sources: [{lecture: L01}]
- id: q-explain-002
  status: approved
  level: 2
  points: 2
  stem: Why does a cell need a membrane?
  options:
  - {id: A, text: To keep its contents together, correct: true}
  - {id: B, text: To make proteins}
  - {id: C, text: To store DNA}
  - {id: D, text: To divide}
  learning_objectives: [lo-example]
`;

test('the schemas accept the files quillbrook writes', async (t) => {
  const course = scratch();
  const made = {
    course: join(course, 'course.yaml'),
    example: join(course, 'banks', 'example.yaml'),
    bank: join(course, 'banks', 'unit-1.yaml'),
    record: join(course, 'assessments', 'quiz-1.yaml'),
    empty: join(course, 'assessments', 'quiz-2.yaml'),
  };
  let initialised = false;
  await t.test('init', () => {
    const args = ['-C', course, 'init', '--code', 'MARIN 2210', '--title', 'Marine Biology', '--term', '2026s', '--with-examples'];
    produce(args, [made.course, made.example]);
    initialised = true;
    expectValid('course', made.course);
    expectValid('bank', made.example);
    for (const file of Object.values(FILES)) {
      assert.ok(readFileSync(join(course, 'schema', file)).equals(readFileSync(join(golden, file))), `init wrote another ${file}`);
    }
  });
  await t.test('bank new', (t) => {
    if (!initialised) {
      t.skip('needs init');
      return;
    }
    produce(['-C', course, 'bank', 'new', 'unit-1', '--title', 'Unit 1'], [made.bank]);
    expectValid('bank', made.bank);
  });
  await t.test('assessment new', (t) => {
    if (!initialised) {
      t.skip('needs init');
      return;
    }
    produce(['-C', course, 'assessment', 'new', 'quiz-2', '--kind', 'quiz'], [made.empty]);
    expectValid('assessment', made.empty);
  });
  await t.test('assemble', (t) => {
    if (!initialised) {
      t.skip('needs init');
      return;
    }
    writeFileSync(join(course, 'banks', 'drawn.yaml'), DRAWABLE_BANK);
    const args = ['-C', course, 'assemble', 'quiz-1', '--levels', '1=1,2=1', '--date', '2026-03-02', '--forms', '2'];
    produce(args, [made.record]);
    expectValid('assessment', made.record);
  });
});
