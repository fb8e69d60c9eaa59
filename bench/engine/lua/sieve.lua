local function run()
  local n, count = 2000000, 0
  for _ = 1, 2 do
    local flags = {}
    for i = 2, n do flags[i] = true end
    local i = 2
    while i * i <= n do
      if flags[i] then
        local j = i * i
        while j <= n do flags[j] = false; j = j + i end
      end
      i = i + 1
    end
    count = 0
    for k = 2, n do if flags[k] then count = count + 1 end end
  end
  print(count)
end
run()
