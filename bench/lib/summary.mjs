// Shared by the comparison scripts: each ratio with a target is added as one line to summary.tsv in
// the results directory (case, what, value, target, met), which scripts/bench.sh prints as one table
// at the end of the run.
import fs from 'node:fs';
import path from 'node:path';

// `op` is '<=' or '<'; `unit` follows the value and the limit ('x' for a ratio, ' MB' for memory).
// A value of null (the peer is missing) is listed with `missing` in its place and no verdict.
export function record(dir, { kase, what, value, op = '<=', limit, unit = 'x', digits = 2, missing = 'n/a' }) {
  const shown = value === null ? missing : `${value.toFixed(digits)}${unit}`;
  const met = value === null ? 'n/a' : (op === '<' ? value < limit : value <= limit) ? 'yes' : 'NO';
  const row = [kase, what, shown, `${op} ${limit}${unit}`, met].join('\t');
  fs.appendFileSync(path.join(dir, 'summary.tsv'), `${row}\n`);
}

// The case name of a class of `students` x `questions`.
export const caseName = (students, questions) =>
  `${(students * questions).toLocaleString('en-US')} responses (${students.toLocaleString('en-US')} x ${questions})`;
