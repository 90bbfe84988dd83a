-- The Mandelbrot set on a grid: the same program as mandelbrot.py.
local function escape_count(cr, ci, limit)
    local zr, zi = 0.0, 0.0
    for n = 0, limit - 1 do
        local zr2 = zr * zr
        local zi2 = zi * zi
        if zr2 + zi2 > 4.0 then
            return n
        end
        zi = 2.0 * zr * zi + ci
        zr = zr2 - zi2 + cr
    end
    return limit
end

local SIZE = 512
local LIMIT = 50
local inside, total = 0, 0
for y = 0, SIZE - 1 do
    local ci = 2.0 * y / SIZE - 1.0
    for x = 0, SIZE - 1 do
        local cr = 2.5 * x / SIZE - 2.0
        local n = escape_count(cr, ci, LIMIT)
        if n == LIMIT then
            inside = inside + 1
        end
        total = total + n
    end
end
print(inside .. " " .. total)
