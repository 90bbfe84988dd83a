s=set(); 
try: s.add(s)
except TypeError as e: print(e)
