try:
    raise ValueError
except ValueError:
    try:
        raise
    except ValueError as e:
        e.__context__ = e
        raise TypeError
