#!/usr/bin/env python3
"""Checks the JSON lines of one kyvaprog run against the records' schema.

Usage: check_records.py SCHEMA FILE. FILE holds a run's output; every line
that starts with '{' is a record. Each record must match the schema; the
first record of a run carries "v" and no later one does; "t" never goes
back. Prints what is wrong and exits 1, or exits 0.
"""
import json
import sys

import jsonschema


def main():
    schema_path, output_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    faults = []
    records = 0
    last_t = 0.0
    with open(output_path, encoding="utf-8", errors="replace") as f:
        lines = [line.rstrip("\r\n") for line in f if line.startswith("{")]
    for number, line in enumerate(lines, 1):
        try:
            record = json.loads(line)
        except ValueError as error:
            faults.append(f"record {number} is not JSON ({error}): {line}")
            continue
        for error in validator.iter_errors(record):
            where = "/".join(str(p) for p in error.absolute_path) or "record"
            faults.append(f"record {number}, {where}: {error.message}: {line}")
        if record.get("type") == "interface":
            continue  # --list: no run
        records += 1
        if (records == 1) != ("v" in record):
            faults.append(f"record {number}: \"v\" belongs on the first record only: {line}")
        t = record.get("t", last_t)
        if isinstance(t, (int, float)):
            if t < last_t:
                faults.append(f"record {number}: \"t\" went back from {last_t}: {line}")
            last_t = t
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
