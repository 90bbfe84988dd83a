-- Fannkuch-redux: the same program as fannkuch.py (items numbered from 0,
-- in tables indexed from 1).
local function fannkuch(n)
    local perm, count = {}, {}
    for i = 1, n do
        perm[i] = i - 1
        count[i] = 0
    end
    local max_flips, checksum, sign = 0, 0, 1
    local r = n
    local p = {}
    while true do
        while r > 1 do
            count[r] = r
            r = r - 1
        end
        if perm[1] ~= 0 then
            for i = 1, n do
                p[i] = perm[i]
            end
            local flips = 0
            local first = p[1]
            while first ~= 0 do
                local i, j = 1, first + 1
                while i < j do
                    p[i], p[j] = p[j], p[i]
                    i = i + 1
                    j = j - 1
                end
                flips = flips + 1
                first = p[1]
            end
            if flips > max_flips then
                max_flips = flips
            end
            if sign > 0 then
                checksum = checksum + flips
            else
                checksum = checksum - flips
            end
        end
        sign = -sign
        while true do
            if r == n then
                return checksum, max_flips
            end
            local first = perm[1]
            for i = 1, r do
                perm[i] = perm[i + 1]
            end
            perm[r + 1] = first
            count[r + 1] = count[r + 1] - 1
            if count[r + 1] > 0 then
                break
            end
            r = r + 1
        end
    end
end

local N = 9
local checksum, max_flips = fannkuch(N)
print(checksum)
print(string.format("Pfannkuchen(%d) = %d", N, max_flips))
