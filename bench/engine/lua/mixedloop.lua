local function run()
  local acc, x = 0, 0.0
  for i = 1, 6000 do
    for j = 1, 6000 do
      acc = (acc + i * j) % 1000003
      x = x + (i - j) * 0.5
    end
  end
  print(acc .. " " .. string.format("%.1f", x))
end
run()
