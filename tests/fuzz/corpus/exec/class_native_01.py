class Upper(list):
    def __getitem__(self, i):
        return list.__getitem__(self, i) * 10 if False else 100


u = Upper([1, 2])
print(u[0], len(u))


class AppError(Exception):
    pass


class DetailError(AppError):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


for exc in [AppError("plain"), DetailError(7, "detailed")]:
    try:
        raise exc
    except AppError as e:
        print(type(e).__name__, e.args, str(e), getattr(e, "code", None), isinstance(e, Exception))
try:
    try:
        raise DetailError(1, "inner")
    except DetailError as e:
        raise ValueError("outer") from e
except ValueError as e:
    print("cause", type(e.__cause__).__name__, e.__cause__.code)


class MyKey(KeyError):
    pass


try:
    {}["x"]
except KeyError:
    pass
