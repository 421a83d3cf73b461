// Times DuckDB (one thread) on the facts the `data` listing prints of the files store_bench left
// in the directory given as the first argument: the row count, the smallest administration id and
// the numbers of distinct students and items, from the Parquet file and from the CSV file. Prints
// the ratios of the listing's times to DuckDB's, and the listing's peak memory.
// Uses the npm packages installed for the interop checks (tests/interop/node_modules).
//   node bench/listing_duckdb.mjs DIR
import { connect, q, results } from './lib/duckdb.mjs';

const dir = process.argv[2];
const ours = results(dir, 'store_bench', 'listing_duckdb');
if (ours === null) process.exit(0);
const con = await connect();

async function best(sql) {
  let bestTime = Infinity;
  let rows = null;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    rows = await (await con.runAndReadAll(sql)).getRowObjects();
    bestTime = Math.min(bestTime, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return { time: bestTime, facts: rows[0] };
}

const facts = (source) =>
  `SELECT count(*)::BIGINT AS n, min(administration_id) AS administration, count(DISTINCT student_key)::BIGINT AS students,
          count(DISTINCT item_number)::BIGINT AS items FROM ${source}`;
for (const c of ours.cases) {
  console.log(`DuckDB (1 thread) beside the data listing, ${c.rows} rows (${c.students} students x ${c.items} items):`);
  for (const [what, form, source] of [
    ['Parquet', c.parquet, `read_parquet('${q(c.parquet.file)}')`],
    ['CSV', c.csv, `read_csv('${q(c.csv.file)}', header = true)`],
  ]) {
    const duck = await best(facts(source));
    if (Number(duck.facts.n) !== c.rows) throw new Error(`DuckDB counted ${duck.facts.n} rows, expected ${c.rows}`);
    console.log(`  ${what.padEnd(8)} quillbrook ${form.list.toFixed(3)} s (peak ${(form.list_peak_kb / 1024).toFixed(1)} MB), ` +
      `DuckDB ${duck.time.toFixed(3)} s, ratio ${(form.list / duck.time).toFixed(2)}`);
  }
}
console.log('  (target: peak memory at most 100 MB; the listing decodes every column, so that it lists exactly the files the readers read)');
