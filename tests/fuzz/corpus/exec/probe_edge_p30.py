class Ex(Exception):
    def __str__(s): raise ValueError('in str')
    def __repr__(s): raise ValueError('in repr')
raise Ex(1)
