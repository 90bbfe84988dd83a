print("running plain")
VALUE = 21


def double(x):
    return 2 * x


def __getattr__(name):
    return "dynamic " + name
