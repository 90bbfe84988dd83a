x = 'not '*10000 + 'x'
exec(x)
