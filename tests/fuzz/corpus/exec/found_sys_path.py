import sys
sys.path = 5
import q
