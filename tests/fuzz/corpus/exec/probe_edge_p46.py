import builtins
builtins.len = None
print(len)
del builtins.print
print(1)
