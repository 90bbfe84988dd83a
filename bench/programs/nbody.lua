-- The planets' orbits: the same program as nbody.py.
local PI = 3.14159265358979323
local SOLAR_MASS = 4 * PI * PI
local DAYS_PER_YEAR = 365.24

local function body(x, y, z, vx, vy, vz, mass)
    return {x, y, z, vx * DAYS_PER_YEAR, vy * DAYS_PER_YEAR, vz * DAYS_PER_YEAR, mass * SOLAR_MASS}
end

local BODIES = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, SOLAR_MASS},
    body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
         1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
    body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
         -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
    body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
         2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
    body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
         2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
}
local N = #BODIES

local function advance(dt, steps)
    for _ = 1, steps do
        for i = 1, N do
            local a = BODIES[i]
            local x1, y1, z1, m1 = a[1], a[2], a[3], a[7]
            for j = i + 1, N do
                local b = BODIES[j]
                local dx, dy, dz = x1 - b[1], y1 - b[2], z1 - b[3]
                local mag = dt * ((dx * dx + dy * dy + dz * dz) ^ -1.5)
                local b1 = m1 * mag
                local b2 = b[7] * mag
                a[4] = a[4] - dx * b2
                a[5] = a[5] - dy * b2
                a[6] = a[6] - dz * b2
                b[4] = b[4] + dx * b1
                b[5] = b[5] + dy * b1
                b[6] = b[6] + dz * b1
            end
        end
        for i = 1, N do
            local a = BODIES[i]
            a[1] = a[1] + dt * a[4]
            a[2] = a[2] + dt * a[5]
            a[3] = a[3] + dt * a[6]
        end
    end
end

local function energy()
    local e = 0.0
    for i = 1, N do
        local a = BODIES[i]
        for j = i + 1, N do
            local b = BODIES[j]
            local dx, dy, dz = a[1] - b[1], a[2] - b[2], a[3] - b[3]
            e = e - (a[7] * b[7]) / ((dx * dx + dy * dy + dz * dz) ^ 0.5)
        end
    end
    for i = 1, N do
        local a = BODIES[i]
        e = e + a[7] * (a[4] * a[4] + a[5] * a[5] + a[6] * a[6]) / 2.0
    end
    return e
end

local function offset_momentum()
    local px, py, pz = 0.0, 0.0, 0.0
    for i = 1, N do
        local a = BODIES[i]
        px = px - a[4] * a[7]
        py = py - a[5] * a[7]
        pz = pz - a[6] * a[7]
    end
    local sun = BODIES[1]
    sun[4] = px / SOLAR_MASS
    sun[5] = py / SOLAR_MASS
    sun[6] = pz / SOLAR_MASS
end

offset_momentum()
print(string.format("%.5f", energy()))
advance(0.01, 100000)
print(string.format("%.5f", energy()))
