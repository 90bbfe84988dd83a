# The empty program: each interpreter's start-up alone.
