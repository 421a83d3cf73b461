// The programs the checks run beside node (unzip, xmllint, cmark, poppler's pdftotext and its
// siblings, python3, chromium); scripts/deps.sh installs every one in its `test` part.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

// The first of the names that is a program on the PATH, else null.
export function which(...names) {
  for (const name of names) {
    const r = spawnSync('sh', ['-c', 'command -v "$1"', 'sh', name], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim() !== '') {
      return r.stdout.trim();
    }
  }
  return null;
}

// Whether every program a test runs is installed. When one is not, the test skips saying which on a
// developer's machine, and fails naming it under CI (CI set), where every check must run.
export function needs(t, ...programs) {
  const missing = programs.filter((program) => which(program) === null);
  if (missing.length === 0) {
    return true;
  }
  const what = `${missing.join(', ')} ${missing.length === 1 ? 'is' : 'are'} not installed`;
  assert.ok(!process.env.CI, `${what}, and under CI this test must run (scripts/deps.sh test installs it)`);
  t.skip(what);
  return false;
}
