# Waiting on several awaitables at once (gather) and with a time limit
# (wait_for, wait_for_ms).
#
# gather runs each awaitable in a task of its own at once (a watcher, which
# awaits it and records how it ended); awaiting the gathering suspends the
# caller until all have ended or, without return_exceptions, the first one
# fails. The caller's `data` is then the gathering, whose remove() is how
# cancel() of the caller cancels the watchers and so what they await.
#
# wait_for awaits the awaitable as a task, with an alarm task that cancels
# it when the time is up; the cancellation then comes out as TimeoutError.
from . import core


class _Gathering:
    # What gather() returns: the watchers run at once; awaiting it suspends
    # the caller until the outcome is settled.
    def __init__(self, count, return_exceptions):
        self.results = [None] * count
        self.left = count
        self.return_exceptions = return_exceptions
        self.settled = count == 0
        self.error = None
        self.caller = None
        self.watchers = []

    def settle(self, error):
        if not self.settled:
            self.settled = True
            self.error = error
            if self.caller is not None:
                core._task_queue.push(self.caller)
                self.caller = None

    # cancel() of the caller: the members are cancelled too.
    def remove(self, task):
        self.caller = None
        for watcher in self.watchers:
            if watcher is not core.cur_task:
                watcher.cancel()

    def __await__(self):
        if not self.settled:
            if self.caller is not None:
                raise RuntimeError("gather awaited twice at once")
            self.caller = core.cur_task
            core.cur_task.data = self
            yield
        if self.error is not None:
            raise self.error
        return self.results


async def _watch(gathering, index, awaitable):
    try:
        gathering.results[index] = await awaitable
    except (core.CancelledError, Exception) as error:
        if not gathering.return_exceptions:
            gathering.settle(error)
            return
        gathering.results[index] = error
    gathering.left -= 1
    if gathering.left == 0:
        gathering.settle(None)


def gather(*awaitables, return_exceptions=False):
    gathering = _Gathering(len(awaitables), return_exceptions)
    for index, awaitable in enumerate(awaitables):
        gathering.watchers.append(core.create_task(_watch(gathering, index, awaitable)))
    return gathering


async def _alarm(task, ms, fired):
    await core.sleep_ms(ms)
    if not task.done():
        fired.append(True)
        task.cancel()


async def wait_for_ms(awaitable, ms):
    if ms is None:
        return await awaitable
    task = awaitable if isinstance(awaitable, core.Task) else core.create_task(awaitable)
    fired = []
    alarm = core.create_task(_alarm(task, ms, fired))
    try:
        return await task
    except core.CancelledError:
        if fired:
            raise TimeoutError
        raise
    finally:
        alarm.cancel()


async def wait_for(awaitable, timeout):
    return await wait_for_ms(awaitable, None if timeout is None else int(timeout * 1000 + 0.5))
