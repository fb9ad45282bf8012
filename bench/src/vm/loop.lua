-- Counts from 0 to 10,000,000, testing after each step; prints the count and
-- the best of five CPU times.
local function count()
  local i = 0
  repeat
    i = i + 1
  until not (i < 10000000)
  return i
end
local best, result = math.huge, nil
for _ = 1, 5 do
  local t = os.clock()
  result = count()
  best = math.min(best, os.clock() - t)
end
print(result, best)
