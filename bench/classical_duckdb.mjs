// Times DuckDB (one thread) computing the classical statistics of `analyze items` in SQL on the
// classes classical_bench left in the directory given as the first argument: student totals, each
// question's p-value and corrected point-biserial, the variance of the totals, and the option
// counts of the upper and lower 27% of the class. DuckDB reads the rows from its own Parquet file
// and, for the classes that have a CSV store, from its own CSV file of the same rows (written from
// our store file first, not timed); it also reads each class's Canvas export with read_csv. The
// ratios of our whole commands to those are printed with the memory targets, and added to the run's
// summary table, in wall time and in CPU time (a busy machine disturbs the latter less). Then the
// growth of our commands' times between the smallest and largest class that timed all four of
// `analyze items`, `analyze irt --model rasch`, `analyze students` and `report cohort`; and their
// peak memory per response on the largest class, whose files are removed once read.
// Uses the npm packages installed for the interop checks (tests/interop/node_modules).
//   node bench/classical_duckdb.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { connect, q, results, bestTimes } from './lib/duckdb.mjs';
import { caseName, record } from './lib/summary.mjs';

const dir = process.argv[2];
const ours = results(dir, 'classical_bench', 'classical_duckdb');
if (ours === null) process.exit(0);
const con = await connect();

// The statistics of one administration read by `source` (a table function call), in one query.
const classical = (source) => `
WITH r AS MATERIALIZED (
  SELECT student_key, item_number, selected,
         CASE WHEN correct::VARCHAR IN ('1', 'true') THEN 1.0
              WHEN correct::VARCHAR IN ('0', 'false') THEN 0.0
              WHEN credit >= 0.999 THEN 1.0 ELSE 0.0 END AS x
  FROM ${source} WHERE administration_id = '${q(ours.administration)}'),
totals AS MATERIALIZED (SELECT student_key, sum(x) AS total FROM r GROUP BY student_key),
ranked AS (SELECT student_key, total,
                  row_number() OVER (ORDER BY total DESC, student_key) AS place,
                  count(*) OVER () AS n FROM totals),
groups AS (SELECT student_key, CASE WHEN place <= round(n * 0.27) THEN 'upper'
                                    WHEN place > n - round(n * 0.27) THEN 'lower' END AS grp FROM ranked),
items AS (SELECT item_number, avg(x) AS p, corr(x, total - x) AS r_rest
          FROM r JOIN totals USING (student_key) GROUP BY item_number),
options AS (SELECT item_number, selected, count(*) FILTER (WHERE grp = 'upper') AS upper,
                   count(*) FILTER (WHERE grp = 'lower') AS lower
            FROM r JOIN groups USING (student_key) GROUP BY item_number, selected)
SELECT i.item_number, i.p, i.r_rest, (SELECT var_pop(total) FROM totals) AS variance,
       (SELECT list(struct_pack(selected := o.selected, upper := o.upper, lower := o.lower))
          FROM options o WHERE o.item_number = i.item_number) AS option_counts
FROM items i ORDER BY i.item_number`;

const ratio = (mine, theirs) => (mine / theirs).toFixed(2);
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const responses = (c) => c.students * c.questions;
const exportOptions = "header=true, all_varchar=true, null_padding=true, quote='\"', escape='\"'";
// The commands timed on the classes with `report_cohort`, by their key in classical_bench.json.
const grown = [
  ['analyze_items', 'analyze items'],
  ['irt_rasch', 'analyze irt --model rasch'],
  ['analyze_students', 'analyze students'],
  ['report_cohort', 'report cohort'],
];
for (const c of ours.cases) {
  const duckParquet = path.join(dir, `classical-${c.name}-duckdb.parquet`);
  const duckCsv = path.join(dir, `classical-${c.name}-duckdb.csv`);
  await con.run(`COPY (SELECT * FROM read_parquet('${q(c.parquet.file)}')) TO '${q(duckParquet)}' (FORMAT parquet, COMPRESSION snappy)`);
  const parquet = await bestTimes(con, classical(`read_parquet('${q(duckParquet)}')`));
  let csv = null;
  if (c.csv) {
    await con.run(`COPY (SELECT * FROM read_parquet('${q(c.parquet.file)}')) TO '${q(duckCsv)}' (FORMAT csv, HEADER true)`);
    csv = (await bestTimes(con, classical(`read_csv('${q(duckCsv)}', header = true)`))).seconds;
  }
  const exportRead = await bestTimes(con, `CREATE OR REPLACE TABLE e AS SELECT * FROM read_csv('${q(c.export)}', ${exportOptions})`);
  await con.run('DROP TABLE e');
  const items = c.parquet.analyze_items;
  const dryRun = c.parquet.ingest_dry_run;
  console.log(`${c.students} students x ${c.questions} questions: analyze items against DuckDB (1 thread) running the classical SQL`);
  console.log(`  Parquet: quillbrook ${items.seconds.toFixed(3)} s (CPU ${items.cpu_seconds.toFixed(3)} s), DuckDB ${parquet.seconds.toFixed(3)} s (CPU ${parquet.cpuSeconds.toFixed(3)} s), ratio ${ratio(items.seconds, parquet.seconds)}, CPU ${ratio(items.cpu_seconds, parquet.cpuSeconds)} (target at most 0.8)`);
  if (c.csv) {
    console.log(`  CSV:     quillbrook ${c.csv.analyze_items.seconds.toFixed(3)} s, DuckDB ${csv.toFixed(3)} s, ratio ${ratio(c.csv.analyze_items.seconds, csv)} (target at most 1)`);
  }
  console.log(`  ingest canvas --dry-run ${dryRun.seconds.toFixed(3)} s (CPU ${dryRun.cpu_seconds.toFixed(3)} s), DuckDB read_csv of the export ${exportRead.seconds.toFixed(3)} s (CPU ${exportRead.cpuSeconds.toFixed(3)} s), ratio ${ratio(dryRun.seconds, exportRead.seconds)}, CPU ${ratio(dryRun.cpu_seconds, exportRead.cpuSeconds)} (target at most 1.5)`);
  if (c.csv) {
    console.log(`  peak memory: analyze items ${mb(items.max_rss_kb)} (Parquet), ${mb(c.csv.analyze_items.max_rss_kb)} (CSV); data ${mb(c.parquet.data.max_rss_kb)} (Parquet), ${mb(c.csv.data.max_rss_kb)} (CSV)`);
    console.log(`  peak memory: ingest ${mb(c.parquet.ingest.max_rss_kb)} (Parquet), ${mb(c.csv.ingest.max_rss_kb)} (CSV), again into the store holding it ${mb(c.parquet.reingest.max_rss_kb)} (Parquet), ${mb(c.csv.reingest.max_rss_kb)} (CSV), --dry-run ${mb(dryRun.max_rss_kb)}; the export is ${(c.export_bytes / 1048576).toFixed(0)} MB`);
  } else {
    console.log(`  peak memory: ingest ${mb(c.parquet.ingest.max_rss_kb)}, --dry-run ${mb(dryRun.max_rss_kb)}; the export is ${(c.export_bytes / 1048576).toFixed(0)} MB`);
  }
  const million = responses(c) === 1000000;
  if (million) {
    console.log('  (targets on 1,000,000 responses: analyze items at most 250 MB, data at most 100 MB)');
  }

  const kase = caseName(c.students, c.questions);
  const row = (what, value, limit, extra = {}) => record(dir, { kase, what, value, limit, ...extra });
  row('analyze items (Parquet store) / DuckDB SQL on Parquet', items.seconds / parquet.seconds, 0.8);
  row('analyze items (Parquet store) / DuckDB SQL on Parquet, CPU time', items.cpu_seconds / parquet.cpuSeconds, 0.8);
  if (c.csv) row('analyze items (CSV store) / DuckDB SQL on read_csv', c.csv.analyze_items.seconds / csv, 1);
  row('ingest canvas --dry-run / DuckDB read_csv of the export', dryRun.seconds / exportRead.seconds, 1.5);
  row('ingest canvas --dry-run / DuckDB read_csv of the export, CPU time', dryRun.cpu_seconds / exportRead.cpuSeconds, 1.5);
  if (million) {
    const memory = { unit: ' MB', digits: 0 };
    row('peak RSS of analyze items (Parquet store)', items.max_rss_kb / 1024, 250, memory);
    row('peak RSS of analyze items (CSV store)', c.csv.analyze_items.max_rss_kb / 1024, 250, memory);
    row('peak RSS of the data listing (Parquet store)', c.parquet.data.max_rss_kb / 1024, 100, memory);
    row('peak RSS of the data listing (CSV store)', c.csv.data.max_rss_kb / 1024, 100, memory);
  }
  const overExport = (run) => (run.max_rss_kb * 1024) / c.export_bytes;
  row('peak RSS of ingest (Parquet store, one run) / export size', overExport(c.parquet.ingest), 2);
  if (c.csv) {
    row('peak RSS of ingest (CSV store, one run) / export size', overExport(c.csv.ingest), 2);
    row('peak RSS of ingest into a store holding it (Parquet, one run) / export size', overExport(c.parquet.reingest), 2);
    row('peak RSS of ingest into a store holding it (CSV, one run) / export size', overExport(c.csv.reingest), 2);
  }
  row('peak RSS of ingest canvas --dry-run / export size', overExport(dryRun), 2);
  if (c.parquet.irt_two_pl) {
    const alpha = ours.psych_alpha_seconds > 0 ? ours.psych_alpha_seconds : null;
    for (const [form, name] of [['parquet', 'Parquet'], ['csv', 'CSV']]) {
      row(`analyze items (${name} store) / R psych::alpha alone`, alpha === null ? null : c[form].analyze_items.seconds / alpha,
        0.5, { missing: 'R not installed' });
    }
  }
  if (c.large) {
    console.log(`  peak memory per response: ${grown.map(([key, name]) => `${name} ${((c.parquet[key].max_rss_kb * 1024) / responses(c)).toFixed(1)} B`).join(', ')}`);
    for (const [key, name] of grown) {
      row(`peak RSS per response of ${name} (Parquet store)`, (c.parquet[key].max_rss_kb * 1024) / responses(c), 40,
        { unit: ' B', digits: 1 });
    }
    // The largest class's export and stores take hundreds of MB; nothing reads them after this.
    fs.rmSync(path.dirname(c.export), { recursive: true, force: true });
    fs.rmSync(duckParquet, { force: true });
  }
}

// The growth of each command's time with the class: t grows as n^k with k = log(t2/t1) / log(n2/n1)
// between the smallest and the largest class that timed all four (1,000,000 and 10,000,000
// responses). The target is on wall time on a quiet machine; CPU time is the same measure that
// load on the machine disturbs less.
const timed = ours.cases.filter((c) => c.parquet.report_cohort).sort((a, b) => responses(a) - responses(b));
if (timed.length >= 2) {
  const [small, big] = [timed[0], timed[timed.length - 1]];
  const steps = Math.log(responses(big) / responses(small));
  const kase = `time growth from ${responses(small).toLocaleString('en-US')} to ${responses(big).toLocaleString('en-US')} responses (Parquet store): exponent k of n^k`;
  console.log(`${kase}:`);
  for (const [key, name] of grown) {
    const k = (field) => Math.log(big.parquet[key][field] / small.parquet[key][field]) / steps;
    console.log(`  ${name}: wall ${small.parquet[key].seconds.toFixed(3)} -> ${big.parquet[key].seconds.toFixed(3)} s, k ${k('seconds').toFixed(2)}; CPU ${small.parquet[key].cpu_seconds.toFixed(3)} -> ${big.parquet[key].cpu_seconds.toFixed(3)} s, k ${k('cpu_seconds').toFixed(2)} (target at most 1.1)`);
    record(dir, { kase, what: `${name}, wall time`, value: k('seconds'), limit: 1.1, unit: '' });
    record(dir, { kase, what: `${name}, CPU time (user+sys)`, value: k('cpu_seconds'), limit: 1.1, unit: '' });
  }
}
