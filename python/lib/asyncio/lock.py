# Lock: one task holds it at a time; the others wait in a TaskQueue, in the
# order they asked. release() hands the lock straight to the first waiter
# (`state` then names that task until it runs), so a task that asks later
# cannot take it first; a waiter cancelled after it was handed the lock
# passes it on.
from . import core

_UNLOCKED = 0
_LOCKED = 1


class Lock:
    def __init__(self):
        self.state = _UNLOCKED
        self.waiting = core.TaskQueue()

    def locked(self):
        return self.state != _UNLOCKED

    def release(self):
        if self.state != _LOCKED:
            raise RuntimeError("Lock not acquired")
        if self.waiting.peek() is None:
            self.state = _UNLOCKED
        else:
            self.state = self.waiting.pop()
            core._task_queue.push(self.state)

    async def acquire(self):
        if self.state != _UNLOCKED:
            self.waiting.push(core.cur_task)
            core.cur_task.data = self.waiting
            try:
                await core._suspend
            except BaseException:
                if self.state is core.cur_task:
                    self.state = _LOCKED
                    self.release()
                raise
        self.state = _LOCKED
        return True

    async def __aenter__(self):
        return await self.acquire()

    async def __aexit__(self, exc_type, exc, tb):
        self.release()
