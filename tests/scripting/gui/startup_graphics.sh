#!/usr/bin/env bash
# Runs the real harlix offscreen with a start-up script that reads the screen, draws on a bitmap and saves it:
# the program ends with exit code 0, the screen values are the offscreen platform's and the BMP file, read by
# Python, holds the pixels drawn.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data"

cat >"$tmp/draw.pas" <<'PAS'
function StartupRun: Boolean;
var
  Ini: TIniFile;
  B: TBitmap;
begin
  B := TBitmap.Create;
  B.Width := 4;
  B.Height := 3;
  B.Canvas.Brush.Color := clRed;
  B.Canvas.FillRect(Rect(0, 0, 2, 3));
  B.Canvas.Pen.Color := clBlue;
  B.Canvas.MoveTo(0, 2);
  B.Canvas.LineTo(4, 2);
  B.SaveToFile('drawing.bmp');
  B.Free;
  Ini := TIniFile.Create('screen.ini');
  Ini.WriteInteger('Screen', 'Monitors', screen.MonitorCount);
  Ini.WriteInteger('Screen', 'Width', screen.Monitors[0].Width);
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "start-up script" "$tmp/draw.pas" "$tmp/run.log"
grep -q $'^Monitors=1\r$' "$tmp/data/screen.ini" && grep -q $'^Width=800\r$' "$tmp/data/screen.ini" || {
  echo "FAIL: screen.ini: $(cat -A "$tmp/data/screen.ini" 2>/dev/null)"
  cat "$tmp/run.log"
  exit 1
}
python3 - "$tmp/data/drawing.bmp" <<'PY' || exit 1
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:2] == b'BM', 'not a BMP file'
offset, = struct.unpack_from('<I', data, 10)
width, height = struct.unpack_from('<ii', data, 18)
bpp, = struct.unpack_from('<H', data, 28)
stride = (width * bpp // 8 + 3) // 4 * 4
def pixel(x, y):
    row = height - 1 - y if height > 0 else y
    b, g, r = data[offset + row * stride + x * bpp // 8: offset + row * stride + x * bpp // 8 + 3]
    return '%02X%02X%02X' % (r, g, b)
got = [[pixel(x, y) for x in range(abs(width))] for y in range(abs(height))]
want = [['FF0000', 'FF0000', 'FFFFFF', 'FFFFFF'],
        ['FF0000', 'FF0000', 'FFFFFF', 'FFFFFF'],
        ['0000FF', '0000FF', '0000FF', '0000FF']]
if got != want:
    print('FAIL: pixels', got)
    sys.exit(1)
PY
echo "start-up script drawing on a bitmap and reading the screen passed"
