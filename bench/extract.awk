# The yardstick for quorvel-convert: the same extraction, written the plain
# way an awk user would. bench/compare.sh times the two on the same export
# and checks that they print the same bytes (with '.' as the separator).
#
#   awk -f bench/extract.awk export.asc > table.dat
#
# Lines are counted from 0 below, as the layout names them: the record count
# stands on line 5, the values per record on line 26, and record j (from 1)
# has its time on line (V + 46) * j + 63 and value c (from 1) on line
# (V + 46) * j + 94 + c. The count and time fields run up to the first ';'
# less the one padding character before it; a value field up to the first '#'.
# Numbers are read and printed with awk's own doubles, so this yardstick is
# exact for the short decimals the generator writes, not for every export.

function semicolon_field(line) { return substr(line, 1, index(line, ";") - 2) }
function hash_field(line) { return substr(line, 1, index(line, "#") - 1) }

# 15 significant digits; exponents as "1E-5" and "1E15", zero without a sign.
function real_text(x,    s, e) {
    if (x == 0) return "0"
    s = sprintf("%.15G", x)
    e = index(s, "E")
    if (e == 0) return s
    return substr(s, 1, e - 1) "E" (substr(s, e + 1) + 0)
}

{ line = NR - 1 }
line == 5 { records = semicolon_field($0) - 1 }
line == 26 { columns = semicolon_field($0) + 0; stride = columns + 46 }
line > 26 && records > 0 {
    j = int((line - 63) / stride)
    at = line - (stride * j + 63)
    if (j >= 1 && j <= records) {
        if (at == 0) {
            time[j] = semicolon_field($0) + 0
        } else if (at > 31 && at <= 31 + columns) {
            c = at - 31
            v = hash_field($0) + 0
            value[j, c] = v
            # Strictly greater: the first of equal values keeps the peak.
            if (!found || v > peak) { peak = v; peak_column = c; found = 1 }
        }
    }
}
END {
    printf "time         lambda\r\n"
    for (j = 1; j <= records; j++)
        printf "%s    %s\r\n", real_text(time[j]), real_text(value[j, peak_column])
}
