# Streams for tasks: reading and writing any stream that answers the poll
# request (the console's sys.stdin and sys.stdout, UARTs, the USB data
# channel, files) without holding up the other tasks.
#
# Reads take one byte at a time while the stream reports data waiting, so
# they never block, also on a stream whose read waits for every byte asked
# (the console's); with nothing waiting the task waits on the stream. write()
# only collects the bytes; drain() writes them, waiting whenever the stream
# takes none.
import select

from . import core


class Stream:
    def __init__(self, stream, extra=None):
        self.s = stream
        self.extra = extra or {}
        self.out = b""
        self.probe = None

    def get_extra_info(self, name, default=None):
        return self.extra.get(name, default)

    def _readable(self):
        if self.probe is None:
            self.probe = select.poll()
            self.probe.register(self.s, select.POLLIN)
        for _ in self.probe.ipoll(0):
            return True
        return False

    async def _wait(self, which):
        core._io.enqueue(self.s, which)
        await core._suspend

    def _join(self, parts):
        return parts[0][:0].join(parts) if parts else self.s.read(0)

    # The next byte (or character) once one is waiting, empty at the end of
    # the stream; None at once when nothing waits and `wait` is false.
    async def _piece(self, wait=True):
        while not self._readable():
            if not wait:
                return None
            await self._wait(0)
        return self.s.read(1)

    # Up to n bytes (all until the end with n < 0), at least one unless the
    # stream has ended.
    async def read(self, n=-1):
        parts = []
        while n < 0 or len(parts) < n:
            piece = await self._piece(n < 0 or not parts)
            if not piece:
                break
            parts.append(piece)
        return self._join(parts)

    async def readexactly(self, n):
        data = await self.read(n)
        while len(data) < n:
            more = await self.read(n - len(data))
            if not more:
                raise EOFError
            data += more
        return data

    # One line with its "\n", or what came before the end of the stream.
    async def readline(self):
        parts = []
        while True:
            piece = await self._piece()
            if not piece:
                break
            parts.append(piece)
            if piece == "\n" or piece == b"\n":
                break
        return self._join(parts)

    def write(self, data):
        self.out += data.encode() if isinstance(data, str) else bytes(data)

    async def drain(self):
        while self.out:
            written = self.s.write(self.out)
            if not written:
                await self._wait(1)
            else:
                self.out = self.out[written:]

    def close(self):
        self.s.close()

    async def wait_closed(self):
        pass

    async def __aenter__(self):
        return self

    async def __aexit__(self, exc_type, exc, tb):
        await self.drain()
        self.close()


StreamReader = Stream
StreamWriter = Stream
