# asyncio for Korvane boards: cooperative tasks on the task core of the
# _asyncio module. Copy this folder to the drive's /lib.
from .core import (CancelledError, Loop, Task, create_task, current_task, get_event_loop, new_event_loop, run,
                   sleep, sleep_ms, ticks, ticks_add, ticks_diff)
from .event import Event
from .funcs import gather, wait_for, wait_for_ms
from .lock import Lock
from .stream import Stream, StreamReader, StreamWriter

TimeoutError = TimeoutError
