-- N queens by brute force: the same program as nqueens.py, with a coroutine
-- in place of each generator and tables in place of tuples and sets.
local function permutations(n)
    return coroutine.wrap(function()
        local items, counters = {}, {}
        for i = 1, n do
            items[i] = i - 1
            counters[i] = 0
        end
        coroutine.yield(table.move(items, 1, n, 1, {}))
        local i = 1
        while i <= n do
            if counters[i] < i - 1 then
                local j = (i - 1) % 2 == 0 and 1 or counters[i] + 1
                items[j], items[i] = items[i], items[j]
                coroutine.yield(table.move(items, 1, n, 1, {}))
                counters[i] = counters[i] + 1
                i = 1
            else
                counters[i] = 0
                i = i + 1
            end
        end
    end)
end

local function distinct(columns, n, sign)
    local seen, count = {}, 0
    for r = 0, n - 1 do
        local d = columns[r + 1] + sign * r
        if not seen[d] then
            seen[d] = true
            count = count + 1
        end
    end
    return count
end

local function solutions(n)
    return coroutine.wrap(function()
        for columns in permutations(n) do
            if distinct(columns, n, 1) == n and distinct(columns, n, -1) == n then
                coroutine.yield(columns)
            end
        end
    end)
end

local N = 9
local count, checksum = 0, 0
for placement in solutions(N) do
    count = count + 1
    local value = 0
    for _, column in ipairs(placement) do
        value = value * N + column
    end
    checksum = (checksum + value) % 1000003
end
print(count .. " " .. checksum)
