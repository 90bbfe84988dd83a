it = iter([7, 8])
step = it.__next__
print(step(), next(it))
