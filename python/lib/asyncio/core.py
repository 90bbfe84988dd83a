# The event loop: tasks, the run queue, sleeping and waiting on streams.
#
# Every task sits in exactly one place while it is not running: the run
# queue (_task_queue, ordered by the tick at which it may run next), the
# waiters of another task, of an Event or a Lock (each a TaskQueue), or the
# stream waits (_io). A task's `data` says where, so that cancel() can find
# it: the task it waits on, the queue or object holding it (anything with a
# remove(task) method), or None while it is in the run queue.
#
# A coroutine gives control back to the loop by yielding None, and only
# after it has put its task where something will wake it (`await _suspend`
# after a push). The loop then picks the next task that is due, or waits
# for the first one due while the streams are polled.
#
# This module's globals are the context of the task core (_asyncio): it
# reads cur_task, _task_queue and CancelledError from them.
import sys

import select
from _asyncio import Task, TaskQueue


class CancelledError(BaseException):
    pass


# The clock: milliseconds on the supervisor's 29-bit wrapping count, which
# also orders the task queue. Where the supervisor module is missing (the
# host tools), the task core's own reading is taken: a task pushed without a
# key gets the current tick (it stays queued until the next reading).
try:
    from supervisor import ticks_ms as ticks
except ImportError:
    _clock_queue = TaskQueue()
    _clock_task = Task(None)

    def ticks():
        _clock_queue.remove(_clock_task)
        _clock_queue.push(_clock_task)
        return _clock_task.ph_key


_TICKS_PERIOD = 1 << 29
_TICKS_MASK = _TICKS_PERIOD - 1
_TICKS_HALF = _TICKS_PERIOD // 2


def ticks_add(t, ms):
    return (t + ms) & _TICKS_MASK


def ticks_diff(a, b):
    return ((a - b + _TICKS_HALF) & _TICKS_MASK) - _TICKS_HALF


class _Suspend:
    # Awaiting it hands control to the loop once.
    def __await__(self):
        yield


_suspend = _Suspend()


async def sleep_ms(ms, result=None):
    _task_queue.push(cur_task, ticks_add(ticks(), max(0, ms)))
    await _suspend
    return result


async def sleep(seconds, result=None):
    _task_queue.push(cur_task, ticks_add(ticks(), max(0, int(seconds * 1000 + 0.5))))
    await _suspend
    return result


class _StreamWaits:
    # The tasks waiting until streams can be read or written: one poll
    # object, and for each stream [reader, writer] (None where nobody
    # waits). One task at a time may wait to read a stream, and one to
    # write it.
    def __init__(self):
        self.poller = select.poll()
        self.waits = {}

    def _watch(self, stream, entry):
        if entry[0] is None and entry[1] is None:
            del self.waits[stream]
            self.poller.unregister(stream)
        else:
            mask = (select.POLLIN if entry[0] is not None else 0) | (select.POLLOUT if entry[1] is not None else 0)
            self.poller.register(stream, mask)

    # The current task waits until `stream` can be read (which 0) or
    # written (which 1); the caller then awaits _suspend.
    def enqueue(self, stream, which):
        entry = self.waits.get(stream)
        if entry is None:
            entry = [None, None]
        elif entry[which] is not None:
            raise RuntimeError("another task waits on this stream")
        entry[which] = cur_task
        self._watch(stream, entry)
        self.waits[stream] = entry
        cur_task.data = self

    # cancel() of a waiting task takes it out here.
    def remove(self, task):
        for stream, entry in list(self.waits.items()):
            if entry[0] is task or entry[1] is task:
                if entry[0] is task:
                    entry[0] = None
                if entry[1] is task:
                    entry[1] = None
                self._watch(stream, entry)

    # Polls for up to `ms` milliseconds (-1: until a stream is ready) and
    # queues the tasks whose streams are ready; an error or a hang-up wakes
    # both.
    def wait(self, ms):
        for stream, events in self.poller.ipoll(ms):
            entry = self.waits[stream]
            if events & ~select.POLLOUT and entry[0] is not None:
                _task_queue.push(entry[0])
                entry[0] = None
            if events & ~select.POLLIN and entry[1] is not None:
                _task_queue.push(entry[1])
                entry[1] = None
            self._watch(stream, entry)


def create_task(coro):
    if not hasattr(coro, "send"):
        raise TypeError("coroutine expected")
    task = Task(coro, globals())
    _task_queue.push(task)
    return task


def current_task():
    return cur_task


# A task has ended with `outcome` (the StopIteration holding its result, or
# its exception): its waiters run next; an error nobody waits for goes to
# the exception handler.
def _finish(task, outcome):
    task.data = outcome
    waiters = task.state
    if type(waiters) is TaskQueue:
        while waiters.peek() is not None:
            _task_queue.push(waiters.pop())
        task.state = False
        return
    task.state = None
    if not isinstance(outcome, (StopIteration, CancelledError)):
        _loop.call_exception_handler({"message": "Task exception wasn't retrieved", "exception": outcome,
                                      "future": task})
        task.data = None


# Runs tasks until `main` is done, stop() is called or no task can ever run
# again. KeyboardInterrupt, SystemExit and an auto-reload end the loop.
def _run(main):
    global cur_task, _stopping
    _stopping = False
    while not _stopping:
        task = _task_queue.peek()
        while True:
            if task is None:
                if not _io.waits:
                    return
                ms = -1
            else:
                ms = ticks_diff(task.ph_key, ticks())
                if ms <= 0:
                    if _io.waits:
                        _io.wait(0)
                    break
            _io.wait(ms)
            task = _task_queue.peek()
        task = _task_queue.pop()
        cur_task = task
        try:
            throw = task.data
            if throw is None:
                task.coro.send(None)
            else:
                task.data = None
                task.coro.throw(throw)
        except (CancelledError, Exception) as outcome:
            _finish(task, outcome)
        cur_task = None
        if main is not None and main.done():
            return


class Loop:
    # The event loop object, for programs written against the loop API.
    _handler = None

    def create_task(self, coro):
        return create_task(coro)

    def run_forever(self):
        _run(None)

    def run_until_complete(self, awaitable):
        task = awaitable if isinstance(awaitable, Task) else create_task(awaitable)
        if task.state is True:
            task.state = TaskQueue()  # the loop waits on it: its outcome comes back here
        _run(task)
        if not task.done():
            if _stopping:
                raise RuntimeError("event loop stopped before the task completed")
            raise RuntimeError("no task can run: the awaited task waits for ever")
        task.state = False
        outcome = task.data
        if outcome is None:
            return None
        if isinstance(outcome, StopIteration):
            return outcome.value
        raise outcome

    def stop(self):
        global _stopping
        _stopping = True

    def close(self):
        pass

    def set_exception_handler(self, handler):
        Loop._handler = handler

    def get_exception_handler(self):
        return Loop._handler

    def default_exception_handler(self, context):
        print(context["message"])
        print("future:", context["future"], "coro=", context["future"].coro)
        sys.print_exception(context["exception"])

    def call_exception_handler(self, context):
        (Loop._handler or Loop.default_exception_handler)(self, context)


_loop = Loop()


def get_event_loop():
    return _loop


# A fresh loop: no task queued or waiting on a stream.
def new_event_loop():
    global _task_queue, _io, cur_task, _stopping
    _task_queue = TaskQueue()
    _io = _StreamWaits()
    cur_task = None
    _stopping = False
    return _loop


def run(main):
    return new_event_loop().run_until_complete(main)


new_event_loop()
