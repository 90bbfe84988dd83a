e = ValueError(); e.__cause__ = e
raise e
