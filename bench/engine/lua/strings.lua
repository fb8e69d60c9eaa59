-- The idiomatic Lua builder (a table joined once) against the engine's s := s + ...
local function run()
  local parts = {}
  for i = 1, 3000000 do
    parts[#parts + 1] = tostring(i % 10) .. ","
  end
  print(#table.concat(parts))
end
run()
