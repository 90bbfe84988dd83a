# A walrus in a comprehension binds in the enclosing scope, also when its
# value reads the same name first.
def f():
    n = 10
    return [n := n - 1 for _ in range(3)], n
print(f())
m = 5
print([m := m * 2 for _ in range(3)], m)
