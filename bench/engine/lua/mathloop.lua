local sqrt, sin, abs = math.sqrt, math.sin, math.abs
local function run()
  local s = 0.0
  for i = 1, 5000000 do
    local x = i + 0.0
    s = s + sqrt(x) + abs(sin(x * 0.001))
  end
  print(string.format("%.6f", s))
end
run()
