"""The prompts over the console in virtual time: the friendly prompt's
editing, continuation, paste mode and completion, Ctrl-C in running code,
SystemExit, and the raw prompt's framing and raw-paste flow control that
host tools rely on."""
import re
import unittest

from board import Board

BANNER = rb'\r\nTillwick Korvane \S+ on \S+; MAX32690 EvKit with max32690\r\n'
RAW_BANNER = b'raw REPL; CTRL-B to exit\r\n'
ENTER_REPL_MS = 1500  # the wait prompt is up by then; any key opens the prompt


def at_prompt(*steps, end_ms=None):
    """Runs the board to its prompt, then sends each step 100 ms apart; returns
    the console after the prompt's first banner and the run."""
    timeline = [(ENTER_REPL_MS, 'bytes', b'x')]
    t = ENTER_REPL_MS + 200
    for data in steps:
        timeline.append((t, 'bytes', data))
        t += 100
    timeline.append((end_ms or t + 500, 'quit'))
    run = Board().run(timeline)
    match = re.search(BANNER + b'>>> ', run.console)
    assert match, run.console
    return run.console[match.end():], run


class FriendlyPrompt(unittest.TestCase):
    def test_expression_values_and_history(self):
        out, _ = at_prompt(b'1+2\r', b'\x1b[A\r')
        self.assertEqual(out, b'1+2\r\n3\r\n>>> 1+2\r\n3\r\n>>> ')

    def test_continuation_auto_indent_and_two_blank_lines_end_the_block(self):
        out, _ = at_prompt(b'if 1:\r', b'print(5)\r', b'\r', b'\r', b'\r')
        self.assertEqual(out, b'if 1:\r\n...     print(5)\r\n...     \r\n...     \r\n... \r\n5\r\n>>> ')

    def test_pasted_indentation_is_kept_after_auto_indent(self):
        out, _ = at_prompt(b'for i in range(2):\r    print(i)\r\x7f\r')
        # The first space takes back three of the four inserted ones.
        self.assertEqual(out, b'for i in range(2):\r\n...     \x08\x08\x08\x1b[K   print(i)\r\n'
                              b'...     \x08\x08\x08\x08\x1b[K\r\n0\r\n1\r\n>>> ')

    def test_tab_completes_a_name(self):
        out, _ = at_prompt(b'pri\t(2)\r')
        self.assertEqual(out, b'print(2)\r\n2\r\n>>> ')

    def test_paste_mode_runs_on_ctrl_d_and_ctrl_c_cancels(self):
        out, _ = at_prompt(b'\x05x = 1\rprint(x + 1)\r\x04', b'\x05print(9)\r\x03')
        paste = b'\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== '
        self.assertEqual(out, paste + b'x = 1\r\n=== print(x + 1)\r\n=== \r\n2\r\n>>> ' +
                         paste + b'print(9)\r\n=== \r\n>>> ')

    def test_ctrl_c_interrupts_a_running_loop(self):
        out, _ = at_prompt(b'while True:\r', b'pass\r', b'\x7f\r', b'\x03', b'print(4)\r')
        self.assertEqual(out, b'while True:\r\n...     pass\r\n...     \x08\x08\x08\x08\x1b[K\r\n'
                              b'Traceback (most recent call last):\r\n'
                              b'  File "<stdin>", line 2, in <module>\r\n'
                              b'KeyboardInterrupt: \r\n>>> print(4)\r\n4\r\n>>> ')

    def test_ctrl_c_at_the_prompt_abandons_the_entry(self):
        out, _ = at_prompt(b'x = (1,\r', b'2\x03', b'1\r')
        self.assertEqual(out, b'x = (1,\r\n... 2\r\n>>> 1\r\n1\r\n>>> ')

    def test_system_exit_soft_reboots_and_errors_return_to_the_prompt(self):
        out, _ = at_prompt(b'1/0\r', b'raise SystemExit(0x800)\r')
        self.assertTrue(out.startswith(b'1/0\r\nTraceback (most recent call last):\r\n'), out)
        self.assertIn(b'ZeroDivisionError: division by zero\r\n>>> raise SystemExit(0x800)\r\nsoft reboot\r\n', out)

    def test_the_prompt_stays_usable_after_a_program_fills_the_heap(self):
        # Twice over: the heap fills, and a line as small as "del L" still
        # compiles and runs, after which the heap is free again.
        # (n exists beforehand: adding a name to a full heap would fail.)
        fill = [b'L = []; n = 0\r', b'try:\r', b'while True: L.append(str(len(L)))\r',
                b'\x7fexcept MemoryError: n = len(L)\r', b'\r', b'\r']
        out, _ = at_prompt(*fill, b'del L\r', *fill, b'del L\r', b'print(n > 20000, [0] * 3)\r')
        self.assertEqual(out.count(b'>>> del L\r\n>>> '), 2, out)
        self.assertTrue(out.endswith(b'>>> print(n > 20000, [0] * 3)\r\nTrue [0, 0, 0]\r\n>>> '), out)

    def test_ctrl_a_enters_the_raw_prompt_and_ctrl_b_returns(self):
        out, _ = at_prompt(b'\x01', b'\x02')
        self.assertRegex(out, b'^' + re.escape(b'\r\n' + RAW_BANNER + b'>\r\n') + BANNER + b'>>> $')


class RawPrompt(unittest.TestCase):
    def raw(self, *steps):
        out, run = at_prompt(b'\x01', *steps)
        prefix = b'\r\n' + RAW_BANNER + b'>'
        self.assertTrue(out.startswith(prefix), out)
        return out[len(prefix):], run

    def test_ok_framing_for_success_and_error(self):
        out, _ = self.raw(b'print(1)\x04', b'1/0\x04', b'pri\x03print(3)\x04')
        self.assertEqual(out, b'OK1\r\n\x04\x04>'
                              b'OK\x04Traceback (most recent call last):\r\n'
                              b'  File "<stdin>", line 1, in <module>\r\n'
                              b'ZeroDivisionError: division by zero\r\n\x04>'
                              b'OK3\r\n\x04\x04>')

    def test_empty_ctrl_d_soft_reboots_back_into_the_raw_prompt(self):
        out, _ = self.raw(b'\x04')
        # The mode survives the soft reboot: no program runs, the raw prompt returns.
        self.assertEqual(out, b'OK\r\nsoft reboot\r\n' + RAW_BANNER + b'>')

    def test_raw_paste_window_and_flow_control(self):
        code = b'x = 0\n' + b''.join(b'x += %d\n' % i for i in range(40)) + b'print(x)\n'
        self.assertGreater(len(code), 256)
        out, _ = self.raw(b'\x05A\x01', code, b'\x04', b'\x05B\x01')
        # 0x01 after every 128 bytes received; the end mark, the output, the framing.
        self.assertEqual(out, b'R\x01\x80\x00\x01' + b'\x01' * (len(code) // 128) + b'\x04780\r\n\x04\x04>'
                              b'R\x00>')

    def test_a_program_after_the_heap_filled_compiles(self):
        out, _ = self.raw(b'L = []\ntry:\n    while True: L.append(str(len(L)))\nexcept MemoryError: pass\n\x04',
                          b'del L\nprint(5)\x04')
        self.assertEqual(out, b'OK\x04\x04>OK5\r\n\x04\x04>')

    def test_raw_paste_error_and_ctrl_c(self):
        out, _ = self.raw(b'\x05A\x01', b'1/0\n\x04', b'\x05A\x01', b'while True:\n', b'\x03')
        self.assertEqual(out, b'R\x01\x80\x00\x01\x04\x04Traceback (most recent call last):\r\n'
                              b'  File "<stdin>", line 1, in <module>\r\n'
                              b'ZeroDivisionError: division by zero\r\n\x04>'
                              b'R\x01\x80\x00\x01\x04\x04KeyboardInterrupt: \r\n\x04>')


if __name__ == '__main__':
    unittest.main()
