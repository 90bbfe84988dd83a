import circ_a
B = "b"
seen_a = circ_a.A
seen_a2 = hasattr(circ_a, "A2")
