A = "a"
import circ_b as b
A2 = "a2"
