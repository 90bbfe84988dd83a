import sys
print(sys.argv, sys.path, sys.modules if hasattr(sys, 'modules') else 0, sys.implementation if hasattr(sys, 'implementation') else 0)
sys.path.append(1)
try: import q
except Exception as e: print(type(e))
sys.path = 5
try: import q2
except Exception as e: print(type(e))
