return function()
  local s = 0
  for i = 1, 10000000 do
    -- the Pascal twin's Integer wraps at 32 bits
    s = ((s + i * 3) ~ (i & 255)) & 0xFFFFFFFF
    if s >= 0x80000000 then s = s - 0x100000000 end
  end
  return s
end
