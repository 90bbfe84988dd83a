a=[]; a.append(a); d={}; d[1]=d; print(a, d, str(a), repr(d))
