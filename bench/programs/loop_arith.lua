-- A loop of small-integer arithmetic: the same program as loop_arith.py.
local total = 0
local i = 0
while i < 3000000 do
    total = (total + i * 7 - (i >> 2)) % 1000003
    i = i + 1
end
print(total)
