-- The spectral norm of an infinite matrix, truncated: the same program as
-- spectral_norm.py.
local function eval_a(i, j)
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)
end

local function times(u, transpose)
    local n = #u
    local out = {}
    for i = 0, n - 1 do
        local total = 0.0
        for j = 0, n - 1 do
            total = total + (transpose and eval_a(j, i) or eval_a(i, j)) * u[j + 1]
        end
        out[i + 1] = total
    end
    return out
end

local function times_transposed(u)
    return times(times(u, false), true)
end

local n = 250
local u = {}
for i = 1, n do
    u[i] = 1.0
end
local v
for _ = 1, 10 do
    v = times_transposed(u)
    u = times_transposed(v)
end
local vbv, vv = 0.0, 0.0
for i = 1, n do
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
end
print(string.format("%.5f", (vbv / vv) ^ 0.5))
