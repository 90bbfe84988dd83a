# Handlers registered with atexit run after the script, the last registered
# first, with copies of their arguments; unregister drops every registration
# of a function; a handler that raises does not stop the others.
import atexit


def show(*args, **kwargs):
    print("show", args, sorted(kwargs.items()))


def dropped():
    print("dropped: never runs")


def fails():
    print("fails")
    raise RuntimeError("from a handler")


args = [1, 2]
print(atexit.register(show, *args, x=2, y="y") is show)
args.append(3)  # the registration keeps what it was given
atexit.register(dropped)
atexit.register(fails)
atexit.register(dropped, 5)
atexit.register(show, "second")
atexit.unregister(dropped)


@atexit.register
def decorated():
    print("decorated runs first")


print(decorated.__name__)
atexit.unregister(print)  # never registered: nothing happens
print("end of script")
raise RuntimeError("the script fails: the handlers still run")
