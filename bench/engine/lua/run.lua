-- lua5.4 run.lua NAME: best of five runs of lua/NAME.lua, in milliseconds.
local name = arg[1]
local dir = arg[0]:match("(.*/)") or "./"
local f = dofile(dir .. name .. ".lua")
local best = math.huge
local result
for _ = 1, 5 do
  local t = os.clock()
  result = f()
  local e = (os.clock() - t) * 1000
  if e < best then best = e end
end
print(string.format("%s %.1f %s", name, best, tostring(result)))
