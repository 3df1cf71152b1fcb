#!/usr/bin/env python3
# Writes src/strong/eval_weights.cpp from the weights that korvel_tune prints
# (fit or weights):
# the entries from F_MOB_KNIGHT on, the tables staying as published.
#   tools/tune/write_weights.py fitted.txt "NOTE" src/strong/eval_weights.cpp
import re, sys
vals = [tuple(map(int, re.findall(r'-?\d+', l))) for l in open(sys.argv[1]) if l.strip().startswith('{')]
first = 6 + 6 * 64
rest = vals[first:]
note = sys.argv[2] if len(sys.argv) > 2 else ""
out = ["// The weights of the evaluation's terms beyond material and the", "// piece-square tables, in the order of EvalFeature from F_MOB_KNIGHT on.",]
if note:
    out.append("// " + note)
out += ['#include "strong/eval.h"', '', 'namespace korvel::strong {', '',
        'const Weight TERM_WEIGHTS[F_COUNT - F_MOB_KNIGHT] = {']
line = "   "
for mg, eg in rest:
    item = " {%d, %d}," % (mg, eg)
    if len(line) + len(item) > 110:
        out.append(line)
        line = "   "
    line += item
out.append(line)
out += ['};', '', '}  // namespace korvel::strong', '']
open(sys.argv[3] if len(sys.argv) > 3 else 'src/strong/eval_weights.cpp', 'w').write("\n".join(out))
