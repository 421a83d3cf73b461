// Shared by the DuckDB comparison scripts: the results a benchmark program left in its directory,
// and an in-memory DuckDB on one thread from the npm packages installed for the interop checks.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

// The parsed `{name}.json` in `dir`, or null (with a line saying so) when the program left none.
export function results(dir, name, script) {
  const file = path.join(dir, `${name}.json`);
  if (!fs.existsSync(file)) {
    console.log(`${script}: no ${name} results to compare with`);
    return null;
  }
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// A connection to a fresh in-memory DuckDB limited to one thread.
export async function connect() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const require = createRequire(path.join(here, '..', '..', 'tests', 'interop', 'package.json'));
  const { DuckDBInstance } = require('@duckdb/node-api');
  const inst = await DuckDBInstance.create(':memory:', {
    autoinstall_known_extensions: 'false', autoload_known_extensions: 'false',
  });
  const con = await inst.connect();
  await con.run('SET threads=1');
  return con;
}

// A text quoted for a SQL string literal.
export const q = (s) => s.replaceAll("'", "''");

// The best of three wall times, in seconds, of a statement with its whole result read.
export async function bestTime(con, sql) {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    await con.runAndReadAll(sql);
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}
