exec('def f():\n' + ''.join(' '*i + 'if 1:\n' for i in range(1, 200)) + ' '*200 + 'pass\n')
