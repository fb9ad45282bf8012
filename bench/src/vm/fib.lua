-- fib(30) by plain recursion; prints the result and the best of five CPU times.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local best, result = math.huge, nil
for _ = 1, 5 do
  local t = os.clock()
  result = fib(30)
  best = math.min(best, os.clock() - t)
end
print(result, best)
