-- Twin of programs/floatmath.pas: the same Double arithmetic with the same decimal constants.
local function run()
  local x, y, z = 0.1, 0.2, 0.0
  for i = 1, 10000000 do
    x = x * 0.99 + 0.01
    y = y * 0.7 + x * 0.3
    z = z + x * y - 0.001
  end
  print(string.format("%.4f", z))
end
run()
