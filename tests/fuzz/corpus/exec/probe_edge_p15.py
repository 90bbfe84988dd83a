s={1,2,3}
try:
    for k in s: s.add(k+100)
except RuntimeError as e: print(e)
