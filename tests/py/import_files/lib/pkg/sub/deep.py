from ..helper import NAME
from . import __name__ as parent_name
X = NAME + " seen from " + __name__
