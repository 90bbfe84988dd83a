-- Counting words: the same program as word_count.py, with tables for the
-- dict and the sets, and the report printed in Python's notation.
local SYLLABLES = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po",
                   "qua", "der", "shi", "ban", "tor", "el"}

local state = 2024

local function random_next()
    state = (state * 1021 + 12345) % 1048576
    return state
end

local function make_vocabulary(size)
    local words = {}
    for i = 1, size do
        local n, syllables = i, {}
        while n ~= 0 do
            syllables[#syllables + 1] = SYLLABLES[n % 16 + 1]
            n = n // 16
        end
        words[i] = table.concat(syllables)
    end
    return words
end

local function make_line(vocabulary, n_words)
    local picks = {}
    for i = 1, n_words do
        local r = random_next()
        picks[i] = vocabulary[(r % 97) * (r // 97 % #vocabulary) // 97 + 1]
    end
    return table.concat(picks, " ")
end

local function split(line)
    local words = {}
    for word in line:gmatch("%S+") do
        words[#words + 1] = word
    end
    return words
end

local function set_of(list)
    local set = {}
    for _, item in ipairs(list) do
        set[item] = true
    end
    return set
end

local function size(set)
    local n = 0
    for _ in pairs(set) do
        n = n + 1
    end
    return n
end

local function count_text(vocabulary, n_lines)
    local counts, first, last = {}, nil, nil
    for n = 0, n_lines - 1 do
        local words = split(make_line(vocabulary, 40))
        for _, word in ipairs(words) do
            counts[word] = (counts[word] or 0) + 1
        end
        if n == 0 then
            first = set_of(words)
        end
        last = words
    end
    return counts, first, set_of(last)
end

local function report(counts, first, last, final)
    local distinct, once, common, total = {}, {}, 0, 0
    for word, n in pairs(counts) do
        distinct[word] = true
        total = total + n
        if n == 1 then
            once[word] = true
        end
    end
    for word in pairs(first) do
        if counts[word] > 2 then
            common = common + 1
        end
    end
    local only_first, both, either, one_side = {}, 0, size(first), 0
    for word in pairs(first) do
        if last[word] then
            both = both + 1
        else
            only_first[#only_first + 1] = word
            one_side = one_side + 1
        end
    end
    for word in pairs(last) do
        if not first[word] then
            either = either + 1
            one_side = one_side + 1
        end
    end
    if final then
        local items = {}
        for word, n in pairs(counts) do
            items[#items + 1] = {word, n}
        end
        table.sort(items, function(a, b)
            if a[2] ~= b[2] then
                return a[2] > b[2]
            end
            return a[1] < b[1]
        end)
        table.sort(only_first)
        print(string.format("%d %d %d %d", total, size(distinct), size(once), common))
        local shown = {}
        for i = 1, math.min(6, #only_first) do
            shown[i] = "'" .. only_first[i] .. "'"
        end
        print(string.format("[%s] %d %d %d", table.concat(shown, ", "), both, either, one_side))
        local top = {}
        for i = 1, math.min(6, #items) do
            top[i] = string.format("('%s', %d)", items[i][1], items[i][2])
        end
        print("[" .. table.concat(top, ", ") .. "]")
    end
    return size(distinct), size(once), common, #only_first
end

local vocabulary = make_vocabulary(1200)
local totals = {0, 0, 0, 0}
local ROUNDS = 70
for round = 0, ROUNDS - 1 do
    local counts, first, last = count_text(vocabulary, 400)
    local figures = {report(counts, first, last, round == ROUNDS - 1)}
    for i = 1, 4 do
        totals[i] = totals[i] + figures[i]
    end
end
print(string.format("%d %d %d %d", totals[1], totals[2], totals[3], totals[4]))
