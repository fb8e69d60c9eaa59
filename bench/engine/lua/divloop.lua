local function run()
  local x = 0.0
  for i = 1, 6000 do
    for j = 1, 6000 do
      x = x + i / j
    end
  end
  print(string.format("%.6f", x))
end
run()
