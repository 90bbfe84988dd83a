from .. import helper
