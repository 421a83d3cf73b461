# Sourced by case scripts ("$CLI/store_columns.sh"): prints the columns of a CSV store file named
# by their header names, in the order named, comma-separated, one line per record (the header
# included), so that a case reaches the store's columns by name, not by position. Fields holding
# commas are not split apart.
columns() {
    local file=$1
    shift
    awk -F, -v names="$*" '
        NR == 1 { n = split(names, wanted, " "); for (i = 1; i <= NF; i++) at[$i] = i
                  for (k = 1; k <= n; k++) if (!(wanted[k] in at)) { print "no column " wanted[k] > "/dev/stderr"; exit 1 } }
        { line = ""; for (k = 1; k <= n; k++) line = line (k > 1 ? "," : "") $(at[wanted[k]]); print line }' "$file"
}
