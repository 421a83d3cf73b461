#!/usr/bin/env bash
# Runs quillbrook on a demo course created fresh under demo/ (git-ignored): a new course, its
# objectives and a small bank of real items, then validation, lint, the catalog with coverage and,
# when those commands are part of the build, a seeded assessment drawn from the pool and a
# generated Gradescope export of it ingested with pseudonyms, and the cohort and student reports
# written from it in Markdown and HTML, and the calibration of the banks from the stored results.
# The Typst papers are compiled to PDF with the typst program when it is on the PATH, or else with
# the Typst compiler of the interop checks, installed from npm by its lockfile (QB_TYPST_DIR, default
# out/typst).
# Findings (exit status 2) are shown and the walk goes on; only a missing binary stops it.
set -euo pipefail
bin=$(realpath "$1")
cd "$(dirname "$0")/.."
rm -rf demo
mkdir -p demo
course=demo/stat-1010

missing=0  # set by run when the command is not part of this build yet

# Shows a command and its output; a non-zero status is shown, not fatal.
run() {
  local shown="\$ quillbrook" arg
  for arg in "$@"; do
    case $arg in
      *[[:space:]]*) shown+=" \"$arg\"" ;;
      *) shown+=" $arg" ;;
    esac
  done
  echo "$shown"
  local status=0 err
  err=$(mktemp)
  "$bin" "$@" 2>"$err" || status=$?
  cat "$err"
  missing=0
  if grep -q "is not available in this build" "$err"; then
    missing=1
  fi
  rm -f "$err"
  if [ "$status" -ne 0 ]; then
    echo "(exit status $status)"
  fi
  echo
}

# Without a typst program, the demo compiles with the Typst compiler that the interop checks use
# (typst-ts-node-compiler), installed by `npm ci` from scripts/typst's lockfile, whose integrity
# hashes npm checks, into $typst_library on the first run and again when that lockfile changes.
# The interop checks hold the two pins equal.
typst_library=${QB_TYPST_DIR:-out/typst}
install_typst_library() {
  if cmp -s scripts/typst/package-lock.json "$typst_library/package-lock.json" &&
    [ -d "$typst_library/node_modules" ]; then
    return 0
  fi
  echo "(installing the Typst compiler of scripts/typst/package-lock.json from npm into $typst_library)"
  mkdir -p "$typst_library"
  cp scripts/typst/package.json scripts/typst/package-lock.json "$typst_library/"
  (cd "$typst_library" && npm ci --no-audit --no-fund --loglevel=error)
}

run -C "$course" init --code "STAT 1010" --title "Introductory Statistics" --term "Fall 2025" --with-examples

echo "# The instructor fills in course.yaml: two units, three lectures, four objectives."
cat >"$course/course.yaml" <<'YAML'
schema_version: '1.0'
course:
  code: STAT 1010
  title: Introductory Statistics
  term: Fall 2025
  instructors:
  - Dr. A. Rivera
policy:
  points_per_item: 1.0
  options_per_item: 4
  allow_partial_credit: true
  mastery_threshold: 0.75
  min_items_for_mastery: 2
units:
- id: u-describe
  title: Describing data
- id: u-infer
  title: From samples to populations
lectures:
  L01:
    title: Center and spread
    date: 2025-09-03
    unit: u-describe
  L02:
    title: Sampling distributions
    date: 2025-09-17
    unit: u-infer
  L03:
    title: Confidence intervals
    date: 2025-09-24
    unit: u-infer
learning_objectives:
  lo-center:
    text: Choose between the mean and the median for a distribution of a given shape.
    unit: u-describe
    lectures:
    - L01
    level_ceiling: 3
  lo-spread:
    text: Interpret the standard deviation as the typical distance of values from the mean.
    unit: u-describe
    lectures:
    - L01
    level_ceiling: 2
  lo-sampling:
    text: Explain why a statistic varies between samples and how sample size changes that variation.
    unit: u-infer
    lectures:
    - L02
    level_ceiling: 3
  lo-ci:
    text: Interpret a confidence interval and reason about what controls its width.
    unit: u-infer
    lectures:
    - L03
    level_ceiling: 4
YAML

echo "# ... and writes a first bank of eight reviewed items."
cat >"$course/banks/stats.yaml" <<'YAML'
schema_version: '1.0'
bank:
  id: stats
  title: Center, spread and sampling
  maintainer: Dr. A. Rivera
  created: 2025-08-20
  updated: 2025-09-25
defaults:
  author: Rivera
  options_per_item: 4
items:
- id: center-skew
  status: approved
  level: 2
  cognitive_process: interpret
  format: single_best_answer
  stem: A distribution of household incomes is strongly skewed to the right. How do its mean and median compare?
  options:
  - id: A
    text: The median sits above the mean.
    explanation: Right skew pulls the mean up, past the median.
    misconception: The long tail is thought to pull the median.
    error_type: reversed_relationship
    feedback_student: Look at which measure uses the size of every value.
  - id: B
    text: The mean is pulled above the median.
    correct: true
    explanation: The few very large incomes raise the mean but barely move the median.
    feedback_student: Right; the tail drags the mean toward it.
  - id: C
    text: The mean and the median are equal.
    explanation: They are equal only for a symmetric distribution.
    misconception: Mean and median are taken as the same measure.
    error_type: terminology_swap
    feedback_student: Equality needs symmetry; this distribution is skewed.
  - id: D
    text: It depends on how many households were surveyed.
    explanation: Sample size does not decide the order of mean and median.
    misconception: Sample size is thought to control the shape.
    error_type: plausible_irrelevant
    feedback_student: The shape, not the count, decides the order.
  learning_objectives:
  - lo-center
  sources:
  - lecture: L01
    slides: [12, 13]
  topics:
  - center
  - skewness
  design:
    expected_difficulty: 0.7
    expected_discrimination: moderate
    expected_time_seconds: 60
- id: center-choose
  status: approved
  level: 3
  cognitive_process: execute
  format: single_best_answer
  stem: A town's home sales this year include a few mansions sold for millions of dollars. Which summary gives the most useful typical sale price?
  options:
  - id: A
    text: The mean, because it uses each sale price.
    explanation: The mean is pulled far up by the few mansions.
    misconception: Using more of the data is thought to make a summary typical.
    error_type: overgeneralization
    feedback_student: Ask what the few mansions do to this summary.
  - id: B
    text: The mode, because it is the most frequent price.
    explanation: Sale prices rarely repeat exactly, so the mode is unstable.
    misconception: The most frequent value is taken as the typical one.
    error_type: recall_confusion
    feedback_student: Prices of houses almost never repeat to the dollar.
  - id: C
    text: The median, because extreme prices barely move it.
    correct: true
    explanation: The median resists the few extreme prices.
    feedback_student: Right; the median is resistant to outliers.
  - id: D
    text: The range, because it spans the cheapest to the dearest.
    explanation: The range measures spread, not a typical value.
    misconception: A measure of spread is confused with one of center.
    error_type: terminology_swap
    feedback_student: The range tells how spread out prices are, not where they sit.
  learning_objectives:
  - lo-center
  sources:
  - lecture: L01
    slides: [14]
  topics:
  - center
  - outliers
  design:
    expected_difficulty: 0.65
    expected_discrimination: high
    expected_time_seconds: 75
- id: spread-meaning
  status: approved
  level: 1
  cognitive_process: recall
  format: single_best_answer
  stem: What does the standard deviation of a data set measure?
  options:
  - id: A
    text: How far values typically fall from the mean
    correct: true
    explanation: It is the typical distance of the values from their mean.
    feedback_student: Right.
  - id: B
    text: The gap between the largest and smallest value
    explanation: That is the range.
    misconception: Standard deviation and range are confused.
    error_type: terminology_swap
    feedback_student: That describes the range.
  - id: C
    text: The middle value of the data once it is sorted
    explanation: That is the median.
    misconception: A measure of center is mistaken for one of spread.
    error_type: recall_confusion
    feedback_student: That describes the median.
  - id: D
    text: The share of the values lying above the mean
    explanation: That is a proportion, not a measure of spread.
    misconception: Spread is thought of as a proportion.
    error_type: plausible_irrelevant
    feedback_student: Spread is a distance, not a share.
  learning_objectives:
  - lo-spread
  sources:
  - lecture: L01
    slides: [20]
  topics:
  - spread
  design:
    expected_difficulty: 0.85
    expected_discrimination: low
    expected_time_seconds: 30
- id: spread-compare
  status: approved
  level: 2
  cognitive_process: compare
  format: single_best_answer
  stem: Two sections took the same quiz. Both had a mean score of 70; the standard deviation was 5 in section A and 15 in section B. What do these numbers tell you?
  options:
  - id: A
    text: Section B scored higher on average than section A.
    explanation: The means are equal; only the spread differs.
    misconception: A larger standard deviation is read as a higher score.
    error_type: terminology_swap
    feedback_student: Both means are 70.
  - id: B
    text: Section A had three times as many students as B.
    explanation: The standard deviation says nothing about the number of students.
    misconception: Spread is tied to the size of the group.
    error_type: plausible_irrelevant
    feedback_student: The numbers given describe scores, not head counts.
  - id: C
    text: Section A's scores were more widely scattered.
    explanation: Section A has the smaller standard deviation, so its scores are closer together.
    misconception: A smaller standard deviation is read as more spread.
    error_type: reversed_relationship
    feedback_student: Compare the two standard deviations again.
  - id: D
    text: Section B's scores lie further from 70, typically.
    correct: true
    explanation: A standard deviation three times as large means scores lie further from 70.
    feedback_student: Right.
  learning_objectives:
  - lo-spread
  sources:
  - lecture: L01
    slides: [21, 22]
  topics:
  - spread
  design:
    expected_difficulty: 0.75
    expected_discrimination: moderate
    expected_time_seconds: 60
- id: sampling-vary
  status: approved
  level: 2
  cognitive_process: explain
  format: single_best_answer
  stem: Two students each draw a random sample of 50 students from the same campus and compute the mean nightly sleep. Their means differ by 20 minutes. What is the best explanation?
  options:
  - id: A
    text: Random samples differ by chance, so their means differ.
    correct: true
    explanation: Sampling variability makes statistics differ from sample to sample.
    feedback_student: Right; this is sampling variability.
  - id: B
    text: At least one of the two students made an arithmetic error.
    explanation: Different means are expected even when both are computed correctly.
    misconception: Any difference between samples must be a mistake.
    error_type: misconception
    feedback_student: Would two correct calculations on different samples agree?
  - id: C
    text: Fifty students are too few to estimate a mean.
    explanation: Fifty is enough; smaller samples just vary more.
    misconception: Small samples are thought to be useless.
    error_type: overgeneralization
    feedback_student: Sample size changes how much means vary, not whether they can be estimated.
  - id: D
    text: The campus population changed between the two samples.
    explanation: The samples were drawn from the same population.
    misconception: Differences between samples are blamed on the population.
    error_type: plausible_irrelevant
    feedback_student: Reread the stem; the population is the same.
  learning_objectives:
  - lo-sampling
  sources:
  - lecture: L02
    slides: [4, 5]
  topics:
  - sampling variability
  design:
    expected_difficulty: 0.7
    expected_discrimination: moderate
    expected_time_seconds: 60
- id: sampling-size
  status: approved
  level: 3
  cognitive_process: execute
  format: single_best_answer
  stem: A survey's sample size grows from 100 to 400 people. By what factor does the standard error of the sample mean change?
  options:
  - id: A
    text: It is divided by four.
    explanation: The standard error shrinks with the square root of the sample size.
    misconception: The standard error is thought to shrink in proportion to n.
    error_type: dropped_step
    feedback_student: The square root of 4 is 2.
  - id: B
    text: It is cut in half.
    correct: true
    explanation: Four times the sample size divides the standard error by the square root of 4.
    feedback_student: Right.
  - id: C
    text: It doubles in size.
    explanation: A larger sample gives a smaller standard error, not a larger one.
    misconception: More data is thought to add variation.
    error_type: reversed_relationship
    feedback_student: Does a larger sample make the mean more or less precise?
  - id: D
    text: It stays the same.
    explanation: The standard error depends on the sample size.
    misconception: The standard error is confused with the population standard deviation.
    error_type: terminology_swap
    feedback_student: The population spread stays the same; the standard error does not.
  learning_objectives:
  - lo-sampling
  sources:
  - lecture: L02
    slides: [11]
  topics:
  - sampling variability
  - standard error
  design:
    expected_difficulty: 0.55
    expected_discrimination: high
    expected_time_seconds: 90
- id: ci-interpret
  status: approved
  level: 2
  cognitive_process: interpret
  format: single_best_answer
  stem: A 95% confidence interval for the mean commute time of a city's workers is 22 to 28 minutes. How should this interval be read?
  options:
  - id: A
    text: 95% of the city's workers commute between 22 and 28 minutes.
    explanation: The interval is about the mean, not about individual workers.
    misconception: A confidence interval is read as a range of individual values.
    error_type: misconception
    feedback_student: Is the interval about one worker or about the mean?
  - id: B
    text: There is a 95% chance that the sample mean lies in it.
    explanation: The sample mean is the centre of the interval, so it always lies in it.
    misconception: The interval is taken to be about the sample mean.
    error_type: terminology_swap
    feedback_student: Where is the sample mean relative to the interval?
  - id: C
    text: Intervals built this way capture the true mean in 95% of samples.
    correct: true
    explanation: The 95% describes the long-run success rate of the method.
    feedback_student: Right.
  - id: D
    text: The true mean falls between 22 and 28 on 95% of days.
    explanation: The true mean is fixed; it does not move from day to day.
    misconception: The parameter is thought to vary.
    error_type: misconception
    feedback_student: The population mean is one fixed number.
  learning_objectives:
  - lo-ci
  sources:
  - lecture: L03
    slides: [6, 7]
  topics:
  - confidence intervals
  design:
    expected_difficulty: 0.5
    expected_discrimination: high
    expected_time_seconds: 75
- id: ci-width
  status: approved
  level: 4
  cognitive_process: differentiate
  format: single_best_answer
  stem: A researcher's 95% confidence interval for a mean is too wide to be useful. Which change to the next study would make its interval narrower?
  options:
  - id: A
    text: Raise the confidence level to 99%.
    explanation: A higher confidence level widens the interval.
    misconception: More confidence is thought to mean more precision.
    error_type: reversed_relationship
    feedback_student: What must an interval do to be right more often?
  - id: B
    text: Choose a population with more variable values.
    explanation: More variability widens the interval.
    misconception: The role of spread in the standard error is missed.
    error_type: ignores_interacting_condition
    feedback_student: Where does the standard deviation enter the margin of error?
  - id: C
    text: Report the interval in hours instead of minutes.
    explanation: Changing units rescales the interval but not its width relative to the mean.
    misconception: A smaller number is taken for a more precise one.
    error_type: plausible_irrelevant
    feedback_student: The precision is the same in any unit.
  - id: D
    text: Collect a larger random sample.
    correct: true
    explanation: A larger sample lowers the standard error and so the margin of error.
    feedback_student: Right.
  learning_objectives:
  - lo-ci
  sources:
  - lecture: L03
    slides: [15]
  topics:
  - confidence intervals
  design:
    expected_difficulty: 0.6
    expected_discrimination: high
    expected_time_seconds: 90
YAML
echo

run -C "$course" validate
run -C "$course" lint
run -C "$course" catalog --coverage --topics

run -C "$course" assemble midterm-1 --title "Midterm 1" --date 2025-10-15 --levels 1=1,2=3,3=1,4=1 --seed 2025
if [ "$missing" -eq 1 ]; then
  echo "(assemble is not part of this build yet; the demo stops here)"
  exit 0
fi
echo "# The record exists now, so the same command is refused without --force."
run -C "$course" assemble midterm-1 --title "Midterm 1" --date 2025-10-15 --levels 1=1,2=3,3=1,4=1 --seed 2025

echo "# Reproducible: with the record set aside, the same seed and date draw it byte for byte again."
mv "$course/assessments/midterm-1.yaml" demo/midterm-1.first.yaml
"$bin" -C "$course" assemble midterm-1 --title "Midterm 1" --date 2025-10-15 --levels 1=1,2=3,3=1,4=1 \
  --seed 2025 >/dev/null || true
if cmp -s demo/midterm-1.first.yaml "$course/assessments/midterm-1.yaml"; then
  echo "identical record"
else
  echo "the second draw differs from the first"
fi
rm -f demo/midterm-1.first.yaml
echo

run -C "$course" assessment show midterm-1
run -C "$course" usage history
run -C "$course" usage unused

echo "# The paper, its answer key and the answer sheet as Typst documents (from the built-in"
echo "# templates), and the items as Markdown for a colleague's review."
run -C "$course" export typst midterm-1
run -C "$course" export md midterm-1 --with-key

echo "# The PDFs, compiled as the closing hint of the export says, with the course as Typst's root."
typst_files=("$course"/build/*.typ)
if command -v typst >/dev/null; then
  for file in "${typst_files[@]}"; do
    echo "\$ typst compile --root $course $file"
    if typst compile --root "$course" "$file"; then
      echo "compiled ${file%.typ}.pdf"
    else
      echo "(exit status $?)"
    fi
  done
elif ! command -v node >/dev/null || ! install_typst_library; then
  echo "(no PDFs: no Typst compiler could be had. Typst is not packaged for Debian 12: put the typst"
  echo " program (version 0.14, a release binary of the Typst project) on your PATH and run, for"
  echo " each file, the command the export printed:"
  echo "   typst compile --root $course $course/build/<file>.typ)"
else
  status=0
  node scripts/demo_typst.mjs "$typst_library" "$course" "${typst_files[@]}" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "(exit status $status)"
  fi
fi
echo

echo "# After the exam, Gradescope's per-question export of the paper (form A, options shuffled) is"
echo "# read into the response store. The export is made up here with plausible answers; the salt"
echo "# of the pseudonyms is kept outside the course directory."
if ! command -v node >/dev/null; then
  echo "(node is not installed; the demo stops here)"
  exit 0
fi
node scripts/demo_gradescope.mjs "$course/assessments/midterm-1.yaml" demo/gradescope-midterm-1
printf '%s\n' 5f1e0c7a9b3d2e4f6a8c0b1d3e5f7a9c2b4d6e8f0a1c3e5b7d9f2a4c6e8b0d1f >demo/demo.salt
echo
run -C "$course" ingest gradescope demo/gradescope-midterm-1 --assessment midterm-1 --pseudonymize \
  --salt-file demo/demo.salt
if [ "$missing" -eq 1 ]; then
  echo "(ingest is not part of this build yet; the demo stops here)"
  exit 0
fi
run -C "$course" data

echo "# Reports: the instructor's item analysis of the class and one feedback report per student, each"
echo "# in Markdown and as a standalone HTML page that opens in any browser."
run -C "$course" report cohort midterm-1 --html
run -C "$course" report students midterm-1 --html --ability
first=$(find "$course/reports/midterm-1" -name '*.md' | sort | head -1)
if [ -n "$first" ]; then
  echo "# The start of one student's report ($first):"
  head -12 "$first"
fi

echo
echo "# Calibration: the statistics of every stored administration, pooled per bank item. The plan is"
echo "# shown first; --apply writes it into the calibration blocks of the bank files."
run -C "$course" calibrate
run -C "$course" calibrate --apply
run -C "$course" validate

echo
echo "# Everything the demo wrote is under demo/: the course in $course/ (papers, key and answer sheet"
echo "# in build/, the response store in data/, the reports in reports/; open"
echo "# $course/reports/midterm-1-cohort.html in a browser), the made-up Gradescope export in"
echo "# demo/gradescope-midterm-1/."
