# The table of targets of a run of scripts/bench.sh, from the target lines its benchmarks
# printed (bench_stats.h, printTarget), each target once a repetition:
#   target | what | value | op limit unit | verdict | p99 ratio or - | beside
# A target is judged on the median of its repetitions, shown with their min and max; the
# figures beside it, and the p99 ratio of a comparison with libmodbus, are those of the
# repetition whose figure is the median. A repetition without a figure (it failed) leaves the
# target missed.
#
#   awk -v runs=3 -f bench/targets.awk LOG
BEGIN { FS = " [|] " }

$1 == "target" && NF >= 7 {
    what = $2
    if (!(what in count)) order[++targets] = what
    k = ++count[what]
    value[what, k] = $3
    rule[what] = $4
    p99[what, k] = $6
    beside[what, k] = $7
}

function holds(v, r,    field) {
    split(r, field, " ")
    if (field[1] == "<") return v + 0 < field[2] + 0
    if (field[1] == "<=") return v + 0 <= field[2] + 0
    return v + 0 >= field[2] + 0
}

END {
    print "| Target | median | min – max | target | verdict | beside it, from the median repetition |"
    print "|---|---|---|---|---|---|"
    for (i = 1; i <= targets; ++i) {
        w = order[i]
        # The repetitions with a figure, sorted by it.
        m = 0
        for (k = 1; k <= count[w]; ++k) {
            if (value[w, k] !~ /^-?[0-9.]+$/) continue
            sorted[++m] = k
            for (j = m; j > 1 && value[w, sorted[j - 1]] + 0 > value[w, sorted[j]] + 0; --j) {
                t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
            }
        }
        split(rule[w], field, " ")
        unit = field[3] == "" ? "" : " " field[3]
        if (m == 0) {
            printf "| %s | - | - | %s | missed: no figure in %d repetitions | |\n", w, rule[w], runs
            continue
        }
        mid = sorted[int((m + 1) / 2)]
        met = holds(value[w, mid], rule[w])
        verdict = met ? "met" : "missed"
        if (p99[w, mid] != "-" && !holds(p99[w, mid], rule[w]))
            verdict = verdict (met ? " on the median" : "") "; p99 " p99[w, mid]
        if (m < runs) verdict = "missed: a figure in only " m " of " runs " repetitions"
        printf "| %s | %s%s | %s – %s | %s | %s | %s |\n", w, value[w, mid], unit,
               value[w, sorted[1]], value[w, sorted[m]], rule[w], verdict, beside[w, mid]
    }
}
