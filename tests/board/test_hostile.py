"""Programs that turn the board's objects against themselves: the
hostile-call harness (tests/hostile) over the library and board modules
for a few seeds. Each must end in a clear exception, never a crash."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'hostile'))
import run_hostile  # noqa: E402

class Harness(unittest.TestCase):
    def test_hostile_calls_on_the_board_end_cleanly(self):
        failures = run_hostile.board_failures(seeds=range(1, 5), rounds=1500)
        self.assertEqual(failures, [])


if __name__ == '__main__':
    unittest.main()
