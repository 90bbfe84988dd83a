# __main__ is the main program's module, from any scope: its globals are the
# program's, so what it is given the program sees.
marker = "main"
import __main__

print(__main__.__name__, __main__.marker, __main__.__dict__ is globals())
__main__.added = 5
print(added)
exec("import __main__\nprint(__main__.marker)", {})
del __main__.added
print("added" in globals())
from __main__ import marker as again
print(again)
