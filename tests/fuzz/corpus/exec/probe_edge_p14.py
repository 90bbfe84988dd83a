d={i:i for i in range(10)}
try:
    for k in d: d[k+100]=1
except RuntimeError as e: print(e)
