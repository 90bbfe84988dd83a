t = '\x00\xff\u0100\U0001f600'
print(t, repr(t), ascii(t) if 'ascii' in dir(__builtins__) else 0, len(t), t.encode(), [ord(c) for c in t], t[3], t[-1:], t.find('\U0001f600'))
