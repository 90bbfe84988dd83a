"""python3-mido, the independent reader and writer of MIDI bytes for the board
tests; it runs under Debian's /usr/bin/python3, where python3-mido installs.

    midi_peer.py parse HEX     the messages the bytes hold, one per line, as mido prints them
    midi_peer.py encode SPEC.. the bytes of each message (mido's text form), as hex, one per line
"""
import sys

import mido

if sys.argv[1] == 'parse':
    parser = mido.Parser()
    parser.feed(bytes.fromhex(sys.argv[2]))
    for message in parser:
        print(message)
elif sys.argv[1] == 'encode':
    for spec in sys.argv[2:]:
        print(mido.Message.from_str(spec).hex().lower())
