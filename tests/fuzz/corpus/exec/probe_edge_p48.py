s = 'é' * 1000 + 'x'
print(s[500:], s.find('x'), s.rfind('é', -3), s.index('x', 999), s.split('é', 3)[-1][:5], s.replace('é', 'ab', 10)[:30], s.center(3000)[:2], s.encode()[-3:], s[::-1][0] if 0 else 0)
print('%s %r' % (s[:3], s[:3]), '{:^10}'.format('é'), 'é'.upper(), 'ÉÀ'.lower(), '\u1234'.isalpha(), str(b'\xc3', 'utf-8', 'ignore') if 0 else 0)
