class Ex(Exception):
    def __str__(s):
        while True: pass
raise Ex(1)
