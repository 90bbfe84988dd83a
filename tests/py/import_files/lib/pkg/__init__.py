from . import helper
from .helper import NAME
