# try/except/else/finally, with, raise from, and unwinding out of loops.
class Resource:
    def __init__(self, log):
        self.log = log
    def __enter__(self):
        self.log.append("in")
        return self
    def __exit__(self, kind, value, tb):
        self.log.append("out")
        return kind is KeyError

def divide(a, b):
    try:
        q = a // b
    except ZeroDivisionError as e:
        return "zero"
    else:
        return q
    finally:
        a = None

log = []
for i in range(5):
    try:
        with Resource(log):
            if i == 1:
                continue
            if i == 2:
                raise KeyError(i)
            if i == 3:
                break
    finally:
        log.append(i)
print(divide(7, 2), divide(1, 0), log)
try:
    try:
        raise ValueError("inner")
    except ValueError as e:
        raise TypeError("outer") from e
except TypeError as e:
    print(e, e.__cause__)

def early():
    for x in range(3):
        try:
            return x
        finally:
            print("finally", x)
print(early())
