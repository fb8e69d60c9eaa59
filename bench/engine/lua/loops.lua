-- Twin of programs/loops.pas: the same nested for, while and repeat loops and the same arithmetic.
local function run()
  local s, n = 0, 0
  for i = 1, 8000 do
    local j = i
    while j > 0 do
      local k = 0
      repeat
        s = (s + j * k + i) & 0xFFFFFF
        k = k + 3
      until k >= 30
      j = j - 7
    end
    n = n + j
  end
  print(s .. " " .. n)
end
run()
