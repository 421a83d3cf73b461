// Times DuckDB (one thread) on the rows store_bench left in the directory given as the first
// argument (each class): writing them as a Snappy Parquet file and as a CSV file, and reading each
// back into a table. Prints the ratios of our times to DuckDB's and of our Parquet file's size to
// DuckDB's; the Parquet write and size ratios also go to the run's summary table.
// Uses the npm packages installed for the interop checks (tests/interop/node_modules).
//   node bench/store_duckdb.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { connect, q, results, bestTime } from './lib/duckdb.mjs';
import { caseName, record } from './lib/summary.mjs';

const dir = process.argv[2];
const ours = results(dir, 'store_bench', 'store_duckdb');
if (ours === null) process.exit(0);
const con = await connect();

const best = (sql) => bestTime(con, sql);

const line = (what, mine, theirs) =>
  console.log(`  ${what.padEnd(14)} quillbrook ${mine.toFixed(3)} s, DuckDB ${theirs.toFixed(3)} s, ratio ${(mine / theirs).toFixed(2)}`);
for (const c of ours.cases) {
  await con.run(`CREATE OR REPLACE TABLE t AS SELECT * FROM read_parquet('${q(c.parquet.file)}')`);
  const [{ n }] = (await (await con.runAndReadAll('SELECT count(*)::INTEGER AS n FROM t')).getRowObjects());
  if (n !== c.rows) throw new Error(`DuckDB loaded ${n} rows, expected ${c.rows}`);
  const duckParquet = path.join(dir, `store_bench_${c.name}_duckdb.parquet`);
  const duckCsv = path.join(dir, `store_bench_${c.name}_duckdb.csv`);
  const duck = {
    parquetWrite: await best(`COPY t TO '${q(duckParquet)}' (FORMAT parquet, COMPRESSION snappy)`),
    parquetRead: await best(`CREATE OR REPLACE TABLE r AS SELECT * FROM read_parquet('${q(duckParquet)}')`),
    csvWrite: await best(`COPY t TO '${q(duckCsv)}' (FORMAT csv, HEADER true)`),
    csvRead: await best(`CREATE OR REPLACE TABLE r AS SELECT * FROM read_csv('${q(duckCsv)}', header = true)`),
  };
  await con.run('DROP TABLE r');
  console.log(`DuckDB (1 thread) beside the response store, ${c.rows} rows (${c.students} students x ${c.items} items):`);
  line('Parquet write', c.parquet.write, duck.parquetWrite);
  line('Parquet read', c.parquet.read, duck.parquetRead);
  line('CSV write', c.csv.write, duck.csvWrite);
  line('CSV read', c.csv.read, duck.csvRead);
  const size = fs.statSync(duckParquet).size;
  console.log(`  Parquet size   quillbrook ${c.parquet.bytes} bytes, DuckDB ${size} bytes, ratio ${(c.parquet.bytes / size).toFixed(2)}`);
  console.log('  (targets: every time ratio at most 1.0, the size ratio at most 1.2)');
  const kase = caseName(c.students, c.items);
  record(dir, { kase, what: 'Parquet store write / DuckDB COPY (FORMAT parquet)', value: c.parquet.write / duck.parquetWrite, limit: 1 });
  record(dir, { kase, what: 'Parquet file size / DuckDB\'s', value: c.parquet.bytes / size, limit: 1.2 });
}
