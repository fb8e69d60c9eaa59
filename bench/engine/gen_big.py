#!/usr/bin/env python3
"""Writes a Pascal program of about N lines (default 100 000) to standard output: many small routines with the
usual statements, for the whole-process compile rate of the runner."""
import sys

def main():
    want = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    out = ["program Big;", "var Total: Integer;"]
    k = 0
    while len(out) < want - 4:
        n = str(k)
        k += 1
        out += [
            f"function Work{n}(a: Integer; const t: string): string;",
            "var i, j: Integer; r: string; x: Double;",
            "begin",
            f"  r := t + '{n}';",
            "  j := 0; x := 0;",
            "  for i := 1 to a do",
            "  begin",
            "    if (i mod 3 = 0) and (j < 100) then j := j + i * 2 else j := j - 1;",
            "    case i of 1: r := r + 'a'; 2, 3: r := r + 'b'; else r := r + IntToStr(i); end;",
            "    x := x + i * 0.5;",
            "  end;",
            "  while j > 10 do j := j div 2;",
            "  Result := r + IntToStr(j) + Format('%d', [a]);",
            "end;",
            "",
        ]
    out += ["begin", "  Total := Length(Work0(3, 'x'));", "  WriteLn(IntToStr(Total));", "end."]
    sys.stdout.write("\n".join(out) + "\n")

main()
