class Sleep:
    def __init__(self, n):
        self.n = n

    def __await__(self):
        for _ in range(self.n):
            yield "sleep"
        return self.n


class Cancelled(Exception):
    pass


def run(tasks):
    results = {}
    order = list(tasks)
    rounds = 0
    while order:
        rounds += 1
        for name in list(order):
            try:
                tasks[name].send(None)
            except StopIteration as e:
                results[name] = e.value
                order.remove(name)
            except Exception as e:
                results[name] = "failed: %s %s" % (type(e).__name__, e)
                order.remove(name)
    return results, rounds


log = []


async def add(a, b):
    await Sleep(1)
    return a + b
