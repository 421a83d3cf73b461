// Times the Rasch fits an analyst would otherwise run, R's psychotools::raschmodel and eRm::RM
// (both conditional maximum likelihood), on the matrix irt_bench left in the directory given as
// the first argument, and prints the ratios of our in-process fits to theirs; then, on the matrix
// of classical_bench's 10,000 x 50 class, the ratios of the whole `analyze irt` commands (store read
// included) on both store forms, which go to the run's summary table. Each R fit is the best of
// three. When R or the packages (Debian r-cran-psychotools, r-cran-erm) are not on the machine, the
// summary says "R not installed" for those ratios.
//   node bench/irt_peers.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { caseName, record } from './lib/summary.mjs';

const dir = process.argv[2];
const script = `
suppressMessages({ ok <- requireNamespace("psychotools", quietly = TRUE) && requireNamespace("eRm", quietly = TRUE) })
if (!ok) { cat("missing\\n"); quit(status = 0) }
x <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
best <- function(f) min(sapply(1:3, function(i) system.time(f())[["elapsed"]]))
t1 <- best(function() psychotools::raschmodel(x))
t2 <- best(function() eRm::RM(x))
cat(t1, t2, "\\n")
`;
// [psychotools, eRm] seconds on the matrix file, or null when R or the packages are missing.
function peers(matrix) {
  const run = spawnSync('Rscript', ['-e', script, matrix], { encoding: 'utf8' });
  if (run.error || run.status !== 0 || run.stdout.trim() === 'missing') return null;
  return run.stdout.trim().split(/\s+/).map(Number);
}
const r = (x) => x.toFixed(2);

if (fs.existsSync(path.join(dir, 'irt_bench.json'))) {
  const ours = JSON.parse(fs.readFileSync(path.join(dir, 'irt_bench.json'), 'utf8'));
  const times = peers(path.join(dir, 'irt_bench.csv'));
  if (times === null) {
    console.log('irt_peers: R with psychotools and eRm is not installed; no comparison');
  } else {
    const [psychotools, erm] = times;
    console.log(`Rasch fits of the same ${ours.students} x ${ours.items} matrix: psychotools ${psychotools.toFixed(3)} s, eRm ${erm.toFixed(3)} s`);
    console.log(`  our 2pl (store read included) / psychotools rasch: ${r(ours.two_pl_seconds / psychotools)} (the fit alone: ${r((ours.two_pl_seconds - ours.store_read_seconds) / psychotools)})`);
    console.log(`  our rasch / psychotools rasch: ${r(ours.rasch_seconds / psychotools)}`);
    console.log(`  our rasch / eRm rasch: ${r(ours.rasch_seconds / erm)}`);
    console.log(`  our 3pl / psychotools rasch: ${r(ours.three_pl_seconds / psychotools)}`);
  }
} else {
  console.log('irt_peers: no irt_bench results to compare with');
}

const classical = path.join(dir, 'classical_bench.json');
if (fs.existsSync(classical)) {
  for (const c of JSON.parse(fs.readFileSync(classical, 'utf8')).cases.filter((x) => x.parquet.irt_two_pl)) {
    const times = peers(c.matrix);
    const [psychotools, erm] = times ?? [null, null];
    if (times !== null) {
      console.log(`analyze irt (whole command) on ${c.students} x ${c.questions}: psychotools rasch ${psychotools.toFixed(3)} s, eRm ${erm.toFixed(3)} s`);
    } else {
      console.log(`analyze irt (whole command) on ${c.students} x ${c.questions}: R with psychotools and eRm is not installed; no ratios`);
    }
    const kase = caseName(c.students, c.questions);
    const over = (mine, theirs) => (theirs === null ? null : mine / theirs);
    for (const [form, name] of [['parquet', 'Parquet'], ['csv', 'CSV']]) {
      const two = c[form].irt_two_pl.seconds;
      const rasch = c[form].irt_rasch.seconds;
      if (times !== null) {
        console.log(`  ${form.padEnd(7)} --model two-pl ${two.toFixed(3)} s / psychotools: ${r(two / psychotools)} (target below 1); --model rasch ${rasch.toFixed(3)} s / psychotools: ${r(rasch / psychotools)} (target at most 0.5); --model rasch / eRm: ${r(rasch / erm)} (target below 1)`);
      }
      const row = (what, value, op, limit) =>
        record(dir, { kase, what: `analyze irt --model ${what} (${name} store) / R ${value[1]}`, value: value[0], op, limit, missing: 'R not installed' });
      row('two-pl', [over(two, psychotools), 'psychotools CML Rasch'], '<', 1);
      row('rasch', [over(rasch, psychotools), 'psychotools CML Rasch'], '<=', 0.5);
      row('rasch', [over(rasch, erm), 'eRm Rasch'], '<', 1);
    }
  }
}
