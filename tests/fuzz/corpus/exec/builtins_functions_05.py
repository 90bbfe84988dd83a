g = {'x': 1}
x = 3
g = {'x': 1}
d = {}
exec('z = 7', g)
print(g['z'], 'z' in globals())
exec(compile('w = x * 10', 'thing', 'exec'), None, d)
print(d['w'])
print(eval(compile('x + 100', 'f', 'eval'), {'x': 1}), eval(b'x'))
exec(compile('print(42)', 's', 'single'))
exec('def f(a):\n    return a * x\nr = f(2)', g)
print(g['r'])
try:
    eval('1 +')
except SyntaxError:
    print('SyntaxError')
try:
    exec('raise KeyError(1)', {})
except KeyError:
    print('KeyError', x)
print(pow(3, 200, 7), pow(2, 10, 1000), pow(-3, 5, 7), pow(2**70, 3, 10**9 + 7))
