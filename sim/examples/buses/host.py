#!/usr/bin/env python3
"""The computer's side of code.py: opens the board's UART (the pseudo-terminal
the simulator made, here through its link), prints every line the board sends
and answers it.

    python3 sim/examples/buses/host.py /tmp/korvane-uart [--once]
"""
import os
import sys
import tty


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else '/tmp/korvane-uart'
    once = '--once' in sys.argv
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    line = b''
    while True:
        byte = os.read(fd, 1)
        if not byte:
            return
        line += byte
        if byte == b'\n':
            print(line.decode(errors='replace'), end='', flush=True)
            os.write(fd, b'hello, board\n')
            line = b''
            if once:
                return


if __name__ == '__main__':
    main()
