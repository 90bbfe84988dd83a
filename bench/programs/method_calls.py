# Method calls on instances: attribute loads and stores, a subclass calling
# through super(), a property and a special method.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def moved(self, dx, dy):
        return Point(self.x + dx, self.y + dy)

    def __add__(self, other):
        return Point(self.x + other.x, self.y + other.y)


class Walker(Point):
    def __init__(self, x, y):
        super().__init__(x, y)
        self.steps = 0

    def step(self):
        self.steps += 1
        self.x += 1
        return self

    @property
    def dist(self):
        return self.x + self.y


w = Walker(0, 0)
p = Point(0, 0)
one = Point(1, 2)
total = 0
for i in range(900000):
    w.step()
    p = p + one
    total += w.dist
    if i % 1000 == 0:
        p = p.moved(-p.x, -p.y)
print(w.steps, p.x, p.y, total)
