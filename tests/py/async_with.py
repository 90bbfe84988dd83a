# async with: every way out of the body awaits __aexit__ once, with the
# exception when there is one; a true result suppresses it; return, break
# and continue go on after the exit; an exception from __aexit__ itself
# passes the statement by.


class Manager:
    def __init__(self, log, name, suppress=False, fail_exit=False):
        self.log = log
        self.name = name
        self.suppress = suppress
        self.fail_exit = fail_exit

    async def __aenter__(self):
        self.log.append("enter " + self.name)
        return self.name

    async def __aexit__(self, kind, value, tb):
        self.log.append("exit %s %s" % (self.name, kind.__name__ if kind else None))
        if self.fail_exit:
            raise RuntimeError("from exit")
        return self.suppress


def run(coroutine):
    try:
        coroutine.send(None)
    except StopIteration as stop:
        return stop.value
    return "suspended"


async def returns(log):
    async with Manager(log, "r") as name:
        return "returned " + name


async def loops(log):
    seen = []
    for i in range(4):
        async with Manager(log, "l%d" % i):
            if i == 1:
                continue
            if i == 2:
                break
            seen.append(i)
    return seen


async def raises(log, suppress):
    try:
        async with Manager(log, "e", suppress):
            raise ValueError("inside")
        return "suppressed"
    except ValueError as e:
        return "caught " + str(e)


async def exit_fails(log):
    try:
        async with Manager(log, "x", fail_exit=True):
            raise ValueError("inside")
    except RuntimeError as e:
        return "exit raised %s" % e


async def nested(log):
    async with Manager(log, "a") as a, Manager(log, "b") as b:
        try:
            return a + b
        finally:
            log.append("finally")


async def in_finally(log):
    for i in range(3):
        try:
            async with Manager(log, "f%d" % i):
                if i == 1:
                    break
        finally:
            log.append("outer finally %d" % i)
    return i


for case in (returns, loops, nested, in_finally, exit_fails):
    log = []
    print(case.__name__, run(case(log)), log)
for suppress in (False, True):
    log = []
    print("raises", suppress, run(raises(log, suppress)), log)
