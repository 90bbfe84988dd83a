print(1j == 'a', (1,).count(1j))
