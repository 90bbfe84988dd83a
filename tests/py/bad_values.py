# Values that once crashed the interpreter, with the results Python gives.

# The empty bytes constant is hashed without writing to it.
print(hash(b'') == hash(''), {b'': 1}[b''], b'' in {b'', 1}, (b'', 2).count(b''))

# A complex compared with a type that has no complex form is just unequal.
print(1j == 'a', 'a' == 1j, 2j != [], (1, 'a', 2.5).count(1j), 1j in {'x': 1})

# hex of bytes, with and without a separator.
print(b''.hex(), b'\x01\xab'.hex(), b'\x01\xab'.hex(':'))

# sys.path replaced by something that is no list: import says so.
import sys
saved = sys.path
sys.path = 5
try:
    import no_module_here
except TypeError as e:
    print('TypeError')
sys.path = saved
try:
    import no_module_here
except ImportError as e:
    print('ImportError')
