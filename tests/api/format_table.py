#!/usr/bin/env python3
"""Python's own str.format as the reference for the request templates.

    python3 tests/api/format_table.py            writes tests/api/data/format_table.json
    python3 tests/api/format_table.py --serve    answers templates line by line (the
                                                 differential fuzzer's oracle)

The table crosses every part of the format specification (fill, alignment,
sign, z, #, 0, width, grouping, precision, type) with values of every kind
the templates meet, as JSON reads them. Each row holds what Python gives for
one specification and each value, or null where Python raises.

Where the program differs on purpose, `program_format_value` says so; the
table and the oracle go through it, so both state the same rules.
"""

import itertools
import json
import os
import re
import sys

# Widths and precisions beyond this are refused: a typo or an attack, never a layout.
MAX_NUMBER = 10000


class TemplateError(Exception):
    pass


def plain(value):
    """The text of "{name}": JSON's spelling for true, false, null, lists and objects."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or value is None or isinstance(value, (list, dict)):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return format(value)


def spec_numbers(spec):
    """Width and precision as Python's parser finds them (None when absent)."""
    pos = 0
    if len(spec) >= 2 and spec[1] in "<>=^":
        pos = 2
    elif spec[:1] in ("<", ">", "=", "^"):
        pos = 1
    if spec[pos:pos + 1] in ("+", "-", " "):
        pos += 1
    if spec[pos:pos + 1] == "z":
        pos += 1
    if spec[pos:pos + 1] == "#":
        pos += 1
    fill_given = len(spec) >= 2 and spec[1] in "<>=^"
    if not fill_given and spec[pos:pos + 1] == "0":
        pos += 1
    m = re.match(r"[0-9]*", spec[pos:])
    width = int(m.group(0)) if m.group(0) else None
    pos += len(m.group(0))
    if spec[pos:pos + 1] in (",", "_"):
        pos += 1
    precision = None
    if spec[pos:pos + 1] == ".":
        m = re.match(r"[0-9]*", spec[pos + 1:])
        precision = int(m.group(0)) if m.group(0) else None
    return width, precision


def program_format_value(value, spec):
    """One value through one specification, as the program does it."""
    if spec == "":
        # Python writes True, None, [1, 'x']; a service wants JSON's spelling.
        return plain(value)
    width, precision = spec_numbers(spec)
    if (width or 0) > MAX_NUMBER or (precision or 0) > MAX_NUMBER:
        raise TemplateError("number too large")
    try:
        out = format(value, spec)
    except (ValueError, TypeError, OverflowError) as e:
        raise TemplateError(str(e))
    # A lone surrogate from 'c' has no UTF-8 form.
    if any(0xD800 <= ord(ch) <= 0xDFFF for ch in out):
        raise TemplateError("surrogate")
    return out


def program_fill(text, args):
    """The program's template rules around Python's formatting: None when a
    field names an argument that is not there (the text is then kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "}":
            if i + 1 < n and text[i + 1] == "}":
                out.append("}")
                i += 2
                continue
            raise TemplateError("single }")
        if c != "{":
            out.append(c)
            i += 1
            continue
        if i + 1 < n and text[i + 1] == "{":
            out.append("{")
            i += 2
            continue
        end, depth = i + 1, 1
        while end < n:
            if text[end] == "{":
                depth += 1
            elif text[end] == "}":
                depth -= 1
                if depth == 0:
                    break
            end += 1
        if end >= n:
            raise TemplateError("single {")
        field = text[i + 1:end]
        if "{" in field:
            raise TemplateError("nested field")
        m = re.search(r"[!:]", field)
        cut = m.start() if m else len(field)
        name = field[:cut]
        if not name:
            raise TemplateError("empty field")
        if "0" <= name[0] <= "9":
            raise TemplateError("numbered field")
        arg_name = re.split(r"[.\[]", name, maxsplit=1)[0]
        if not arg_name:
            raise TemplateError("no name")
        if arg_name not in args:
            return None
        if arg_name != name:
            raise TemplateError("member access")
        spec = ""
        if cut < len(field):
            if field[cut] == "!":
                raise TemplateError("conversion")
            spec = field[cut + 1:]
        out.append(program_format_value(args[arg_name], spec))
        i = end + 1
    return "".join(out)


# ---- the table ---------------------------------------------------------------

INTS = ["0", "7", "-42", "955", "1234567", "9223372036854775807", "-9223372036854775808",
        "18446744073709551615"]
FLOATS = ["0.25", "-1234.5678", "10.5", "2.5", "1e-05", "0.0001", "9.999999", "1e16",
          "123456789.0", "-0.0", "0.08333333333333333"]
OTHERS = ["true", "false", "\"äbc\"", "\"\"", "\"x\"", "null", "[1, \"x\"]", "{\"a\": 1}"]
ALL_VALUES = INTS + FLOATS + OTHERS
LAYOUT_VALUES = ["-42", "1234567", "18446744073709551615", "-1234.5678", "0.25", "-0.0",
                 "true", "\"äbc\"", "\"\"", "null"]

FILL_ALIGN = ["", "<", ">", "^", "=", "*^", "*=", "0=", "ä<"]
TYPES = ["", "d", "n", "b", "o", "x", "X", "c", "e", "E", "f", "F", "g", "G", "%", "s"]


def layout_specs():
    """Padding, sign, # and 0 against each other, for the main kinds of type."""
    for fa, sign, alt, zero, width, group, typ in itertools.product(
            FILL_ALIGN, ["", "+", " "], ["", "#"], ["", "0"], ["", "12"], ["", ",", "_"],
            ["", "d", "x", "c", "f", "g", "%", "s"]):
        yield fa + sign + alt + zero + width + group + typ


def precision_specs():
    """Every type with every precision, with and without z and #."""
    for prec, typ, z, alt, layout in itertools.product(
            ["", ".0", ".1", ".2", ".3", ".17"], TYPES, ["", "z"], ["", "#"],
            ["", "+", "012", "_", "-"]):
        # sign, z, # and 0 keep their order in the grammar
        sign = layout if layout in ("+", "-") else ""
        rest = layout if layout not in ("+", "-") else ""
        zero_width = rest if rest == "012" else ""
        group = rest if rest == "_" else ""
        yield sign + z + alt + zero_width + group + prec + typ


MISC_SPECS = [
    # widths around the length of the text
    "1", "3", "5", "20", "<3", ">3", "^4", "^5", "=3", "*^20", "1s", "3.1s", "20.1",
    # fills that look like other parts of the grammar
    "<<5", ">>5", "^^5", "==5", "+<5", "-=6", " ^5", "#>5", "0>5", "0<5", "0^5", "9>5", ",<6",
    ".<6", "d>5", "%^7", "z<5", "😀^7", "\t<4",
    # 0 flag, sign and grouping together
    "00", "000", "0010", "+010,", "-08_", " 07", "#010x", "#0_12b", "#012_o", "08,d", "09,.2f",
    "=010,", "0=10,", "*=10,", "<010,", "^010_", ">06.2f", "<05", "^05", "=08,.2f", "+=9.1%",
    "z010.1f", "+z08.2e", " #09.0f", "#x", "#X", "#o", "#b", "#_x", "_b", "_o", ",x", ",b", ",n",
    "_n", ",c", "_s", ",s", ",%", "_%", ",e", "_g", ",.2", "_.3",
    # long precisions
    ".30f", ".50e", ".40g", ".25", ".25%", "#.20g", ".100f",
    # specifications Python refuses
    "5.2.1", "dd", ".", ",_", "_,", ".d", "ä", "*", "<*", "10ä", "+-", "##", "zz", "#z", "0#",
    "12,3", "+z#0", "=s", "0=5s", "+s", " s", "#s", "zs", "zd", "zx", "z", "zc", "+c", "#c",
    "=5c", "05c", "q", "i", "u", "D", "j", "r", "a", "10001", ".10001", "9999", "%%", "s%",
    # a NUL as type letter: "none" for a float in Python, unknown for the rest
    "\0", "8\0", ">8.2\0",
]


def build_table():
    sections = [
        {"name": "layout", "values": LAYOUT_VALUES, "specs": list(layout_specs())},
        {"name": "precision", "values": ALL_VALUES, "specs": list(dict.fromkeys(precision_specs()))},
        {"name": "misc", "values": ALL_VALUES, "specs": MISC_SPECS},
    ]
    for section in sections:
        values = [json.loads(v) for v in section["values"]]
        rows = []
        for spec in section["specs"]:
            row = [spec]
            for v in values:
                try:
                    row.append(program_format_value(v, spec))
                except TemplateError:
                    row.append(None)
            rows.append(row)
        section["rows"] = rows
    return sections


def write_table(path):
    sections = build_table()
    dump = lambda x: json.dumps(x, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write("{\"generator\": \"tests/api/format_table.py, Python %d.%d.%d\",\n"
                % sys.version_info[:3])
        f.write("\"sections\": [\n")
        for k, s in enumerate(sections):
            f.write("{\"name\": %s,\n\"values\": [%s],\n\"rows\": [\n" % (dump(s["name"]), ", ".join(s["values"])))
            f.write(",\n".join(dump(r) for r in s["rows"]))
            f.write("\n]}%s\n" % ("," if k + 1 < len(sections) else ""))
        f.write("]}\n")
    cells = sum(len(s["rows"]) * len(s["values"]) for s in sections)
    print("%s: %d specifications, %d cases" % (path, sum(len(s["rows"]) for s in sections), cells))


# ---- the oracle --------------------------------------------------------------

# The arguments of every fuzzed template: every kind of value, and the
# names the program's own templates use.
ORACLE_ARGS = {
    "i": -42, "n": 1234567, "u": 18446744073709551615, "m": -9223372036854775808, "c": 955,
    "f": 0.25, "g": -1234.5678, "h": 9.999999, "e": 1e-05, "z": -0.0, "b": True, "t": "äbc",
    "s": "", "o": None, "l": [1, "x"], "d": {"a": 1},
    "issue_id": 4711, "time_decimal": 0.08333333333333333, "comment": "Grüße", "query": "abc",
    "time_entry_id": "901", "custom_field_activity": "development",
}


def serve():
    """First line out: the arguments as JSON. Then one line in (a JSON text,
    the template), one line out: {"text": ...}, {"kept": true} or {"error": ...}."""
    out = sys.stdout
    out.write(json.dumps(ORACLE_ARGS, ensure_ascii=False) + "\n")
    out.flush()
    for line in sys.stdin:
        template = json.loads(line)
        try:
            result = program_fill(template, ORACLE_ARGS)
            answer = {"kept": True} if result is None else {"text": result}
        except TemplateError as e:
            answer = {"error": str(e)}
        out.write(json.dumps(answer, ensure_ascii=False) + "\n")
        out.flush()


if __name__ == "__main__":
    if "--serve" in sys.argv[1:]:
        serve()
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        write_table(os.path.join(here, "data", "format_table.json"))
