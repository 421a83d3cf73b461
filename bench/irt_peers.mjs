// Times the Rasch fits an analyst would otherwise run, R's psychotools::raschmodel and eRm::RM
// (both conditional maximum likelihood), on the matrix irt_bench left in the directory given as
// the first argument, and prints the ratios of our times to theirs. Skips quietly when R or the
// packages (Debian r-cran-psychotools, r-cran-erm) are not on the machine.
//   node bench/irt_peers.mjs DIR
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

const dir = process.argv[2];
if (!fs.existsSync(path.join(dir, 'irt_bench.json'))) {
  console.log('irt_peers: no irt_bench results to compare with');
  process.exit(0);
}
const ours = JSON.parse(fs.readFileSync(path.join(dir, 'irt_bench.json'), 'utf8'));
const script = `
suppressMessages({ ok <- requireNamespace("psychotools", quietly = TRUE) && requireNamespace("eRm", quietly = TRUE) })
if (!ok) { cat("missing\\n"); quit(status = 0) }
x <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
t1 <- system.time(psychotools::raschmodel(x))[["elapsed"]]
t2 <- system.time(eRm::RM(x))[["elapsed"]]
cat(t1, t2, "\\n")
`;
const run = spawnSync('Rscript', ['-e', script, path.join(dir, 'irt_bench.csv')], { encoding: 'utf8' });
if (run.error || run.status !== 0 || run.stdout.trim() === 'missing') {
  console.log('irt_peers: R with psychotools and eRm is not on this machine; no comparison');
  process.exit(0);
}
const [psychotools, erm] = run.stdout.trim().split(/\s+/).map(Number);
const r = (x) => x.toFixed(2);
console.log(`Rasch fits of the same ${ours.students} x ${ours.items} matrix: psychotools ${psychotools.toFixed(3)} s, eRm ${erm.toFixed(3)} s`);
console.log(`  our 2pl (store read included) / psychotools rasch: ${r(ours.two_pl_seconds / psychotools)} (target below 1; the fit alone: ${r((ours.two_pl_seconds - ours.store_read_seconds) / psychotools)})`);
console.log(`  our rasch / psychotools rasch: ${r(ours.rasch_seconds / psychotools)} (target at most 0.5)`);
console.log(`  our rasch / eRm rasch: ${r(ours.rasch_seconds / erm)} (target below 1)`);
console.log(`  our 3pl / psychotools rasch: ${r(ours.three_pl_seconds / psychotools)}`);
