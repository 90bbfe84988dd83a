# The task core of the event loop (_asyncio): the task queue's order on the
# wrapping 29-bit clock against a sorted model, the task's attributes, and
# every operation fed the wrong operands (data and state are assignable from
# Python). A small loop below drives tasks the way the Python event loop
# does, for awaiting and cancelling.
import random

from _asyncio import Task, TaskQueue


def raises(fn, *args):
    try:
        fn(*args)
    except Exception as e:
        print("  ", type(e).__name__ + ":", e)
    else:
        print("   no error")


print("queue order")
q = TaskQueue()
print(q.peek())
raises(q.pop)
for keys in ((5, 1, 3), (0x1FFFFFF0, 0x10), (7, 7, 7)):
    tasks = [Task(k) for k in keys]
    for t in tasks:
        q.push(t, t.coro)
    popped = [q.pop() for t in tasks]
    print([t.ph_key for t in popped], [tasks.index(t) for t in popped], q.peek())

# Random pushes, pops and removes against a model ordered by the distance
# from a base near the wrap; equal keys leave in the order they came.
random.seed(3)
mismatches = 0
for base in (0, 0x1FFFFF00):
    for trial in range(40):
        q = TaskQueue()
        model = []
        for n in range(60):
            r = random.random()
            if model and r < 0.3:
                want = min(model)
                model.remove(want)
                mismatches += q.pop() is not want[2]
            elif model and r < 0.45:
                entry = model.pop(random.randrange(len(model)))
                q.remove(entry[2])
            else:
                offset = random.randrange(200)
                t = Task(None)
                q.push(t, (base + offset) & 0x1FFFFFFF)
                model.append((offset, n, t))
        while model:
            want = min(model)
            model.remove(want)
            mismatches += q.pop() is not want[2]
        mismatches += q.peek() is not None
print("model mismatches", mismatches)

print("push and remove")
q, other = TaskQueue(), TaskQueue()
t = Task(None)
t.data = "stale"
q.push(t, 1)
print(t.data, t.ph_key, q.peek() is t)
raises(q.push, t, 2)
raises(other.push, t)
other.remove(t)  # not in that queue: nothing happens
print(q.peek() is t)
q.remove(t)
q.remove(t)  # in no queue any more
print(q.peek())
raises(q.push, 5)
raises(q.push, t, "soon")
raises(q.push, t, 1 << 40)
raises(q.remove, None)
raises(TaskQueue, 1)
print(q.peek())
q.push(t)
print(type(t.ph_key).__name__, 0 <= t.ph_key < 1 << 29)
q.pop()

print("task attributes")
t = Task("coro")
print(t.coro, t.data, t.state, t.ph_key, t.done())
for state, done in ((None, True), (False, True), (True, False), (0, False)):
    t.state = state
    print(repr(state), t.done() == done)
t.data = [1]
print(t.data)
for name in ("coro", "ph_key", "other"):
    raises(setattr, t, name, 1)
for name in ("data", "state", "coro"):
    raises(delattr, t, name)
raises(Task)
raises(Task, 1, 2, 3)
raises(Task, 1, "not a dict")


class MyTask(Task):
    pass


m = MyTask(None)
print(m.done(), m.state)
raises(q.push, m)

print("no context yet")
t = Task(None)
raises(next, iter(t))
raises(t.cancel)


# The loop: runs the queue's tasks (but not those parked at FAR), throwing in
# what `data` holds; a task's outcome (its StopIteration or exception) goes to
# `data`, its waiters back to the queue. Keys come from the core's own clock.
class Cancelled(BaseException):
    pass


context = {"cur_task": None, "_task_queue": TaskQueue(), "CancelledError": Cancelled}
probe = Task(None)
TaskQueue().push(probe)
FAR = (probe.ph_key + 0x100000) & 0x1FFFFFFF  # about 17 minutes ahead


def spawn(coro):
    task = Task(coro, context)
    context["_task_queue"].push(task)
    return task


def run():
    queue = context["_task_queue"]
    while queue.peek() is not None and queue.peek().ph_key != FAR:
        task = queue.pop()
        context["cur_task"] = task
        try:
            throw = task.data
            task.data = None
            if throw is None:
                task.coro.send(None)
            else:
                task.coro.throw(throw)
        except BaseException as e:
            task.data = e
            waiters = task.state
            task.state = None
            if type(waiters) is TaskQueue:
                task.state = False
                while waiters.peek() is not None:
                    queue.push(waiters.pop())
        context["cur_task"] = None


class Pause:
    # Parks the task until someone cancels it.
    def __await__(self):
        context["_task_queue"].push(context["cur_task"], FAR)
        yield


async def child(log, value):
    log.append("child runs")
    if value == "fail":
        raise ValueError("child failed")
    if value == "pause":
        try:
            await Pause()
        except Cancelled:
            log.append("child cancelled")
            raise
    return value


async def parent(log, inner):
    try:
        result = await inner
        log.append("parent got %r" % (result,))
        log.append("again %r" % (await inner,))
    except Exception as e:
        log.append("parent caught %s" % e)
    except Cancelled:
        log.append("parent cancelled")
        raise


print("awaiting and cancelling")
for value in (5, "fail", "pause"):
    log = []
    inner = spawn(child(log, value))
    outer = spawn(parent(log, inner))
    run()
    if value == "pause":
        print(outer.cancel(), inner.data is Cancelled, outer.cancel())
        run()
    print(log, inner.state, outer.state, type(outer.data).__name__)

# A task waiting on itself, cancelling itself, or the chain it waits on
# ending at itself.
async def selfish(log):
    me = context["cur_task"]
    for action in (lambda: me.cancel(), lambda: next(iter(me))):
        try:
            action()
        except RuntimeError as e:
            log.append(str(e))
    log.append(other.cancel())

log = []
other = spawn(child(log, "pause"))
me = spawn(selfish(log))
run()
print(log)
waiting = Task(None, context)
waiting.data = me
me.data = None
context["cur_task"] = me
raises(waiting.cancel)
context["cur_task"] = None

print("a done task again")
done = Task(None)
done.state = None
print(iter(done) is done, done.state, done.cancel())
raises(next, done)
done.data = StopIteration(9)
try:
    next(done)
except StopIteration as e:
    print("   value", e.value)
for data in (ValueError("stored"), KeyError, 3):
    done.data = data
    raises(next, done)

print("the context is kept while only the core holds it")
import gc
Task(None, {"cur_task": None, "_task_queue": TaskQueue(), "CancelledError": KeyError})
gc.collect()
junk = [{"n": i} for i in range(200)]
t = Task(None)
print(t.cancel(), t.data)
context["_task_queue"].remove(t)
Task(None, context)

print("hostile data and state")
a, b = Task(None, context), Task(None, context)
a.data, b.data = b, a
raises(a.cancel)
a.data = a
raises(a.cancel)
# A waiter whose data claims to be in a queue it is not in.
queue = context["_task_queue"]
q = TaskQueue()
w = Task(None)
q.push(w, 5)
w.data = TaskQueue()
raises(w.cancel)
print(q.peek() is w, w.data is Cancelled)


class FakeQueue:
    def remove(self, task):
        pass


w.data = FakeQueue()
raises(w.cancel)
q.remove(w)
print(q.peek(), queue.peek())
# Waiting while state or the context holds the wrong things.
t = Task(None)
it = iter(t)
t.state = 1
raises(next, it)
t.state = TaskQueue()
context["cur_task"] = "not a task"
raises(next, it)
context["cur_task"] = None
raises(next, it)
context["cur_task"] = Task(None)
context["_task_queue"] = []
raises(Task(None, context).cancel)
del context["cur_task"]
raises(t.cancel)
print("end")
