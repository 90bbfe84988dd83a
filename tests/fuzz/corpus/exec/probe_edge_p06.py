print(eval('-'*20000 + '1'))
