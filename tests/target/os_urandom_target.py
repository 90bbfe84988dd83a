# The emulated machine has no random source: urandom says so, after checking
# the size it was given.
import os

for n in (4, 0, -1):
    try:
        print(os.urandom(n))
    except Exception as e:
        print(type(e).__name__, e)
