local function run()
  local s = 0
  for i = 1, 50000000 do
    s = (s + i * 3) ~ (i & 255)
  end
  print(s)
end
run()
