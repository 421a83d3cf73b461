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
  return (await bestTimes(con, sql)).seconds;
}

// The best of three wall times and, on its own, the best of three CPU times (user + system of this
// process, which runs DuckDB on one thread), in seconds.
export async function bestTimes(con, sql) {
  let seconds = Infinity;
  let cpuSeconds = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    const cpu = process.cpuUsage();
    await con.runAndReadAll(sql);
    const used = process.cpuUsage(cpu);
    seconds = Math.min(seconds, Number(process.hrtime.bigint() - start) / 1e9);
    cpuSeconds = Math.min(cpuSeconds, (used.user + used.system) / 1e6);
  }
  return { seconds, cpuSeconds };
}
