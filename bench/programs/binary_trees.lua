-- Binary trees: the same program as binary_trees.py (a node is a table of
-- its two subtrees; every leaf is one shared empty table, as every leaf is
-- one constant tuple there).
local LEAF = {}

local function make(depth)
    if depth == 0 then
        return LEAF
    end
    depth = depth - 1
    return {make(depth), make(depth)}
end

local function check(node)
    local left = node[1]
    if left == nil then
        return 1
    end
    return 1 + check(left) + check(node[2])
end

local MIN_DEPTH = 4
local MAX_DEPTH = 12

local stretch = MAX_DEPTH + 1
print(string.format("stretch tree of depth %d\t check: %d", stretch, check(make(stretch))))

local long_lived = make(MAX_DEPTH)
for depth = MIN_DEPTH, MAX_DEPTH, 2 do
    local iterations = 8 << (MAX_DEPTH - depth + MIN_DEPTH)
    local total = 0
    for _ = 1, iterations do
        total = total + check(make(depth))
    end
    print(string.format("%d\t trees of depth %d\t check: %d", iterations, depth, total))
end
print(string.format("long lived tree of depth %d\t check: %d", MAX_DEPTH, check(long_lived)))
