# A small ray tracer: spheres over a checkered floor, one point light, hard
# shadows, Lambert and Phong shading and one level of reflection, on a small
# image. Vector objects with arithmetic methods: many short-lived objects, and
# float arithmetic through method calls. Prints the sums of the red, green and
# blue levels (0 to 255 each); single and double precision may disagree on a
# few pixels at an edge, so the sums agree within a small tolerance.
import math


class Vec:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def __add__(self, o):
        return Vec(self.x + o.x, self.y + o.y, self.z + o.z)

    def __sub__(self, o):
        return Vec(self.x - o.x, self.y - o.y, self.z - o.z)

    def scale(self, k):
        return Vec(self.x * k, self.y * k, self.z * k)

    def dot(self, o):
        return self.x * o.x + self.y * o.y + self.z * o.z

    def norm(self):
        return self.scale(1.0 / math.sqrt(self.dot(self)))


class Ray:
    def __init__(self, origin, direction):
        self.origin = origin
        self.direction = direction

    def at(self, t):
        return self.origin + self.direction.scale(t)


class Sphere:
    def __init__(self, centre, radius, colour, reflect):
        self.centre = centre
        self.radius = radius
        self.colour = colour
        self.reflect = reflect

    def hit(self, ray):
        """The distance along the ray to the nearer crossing, or None."""
        oc = ray.origin - self.centre
        b = oc.dot(ray.direction)
        c = oc.dot(oc) - self.radius * self.radius
        disc = b * b - c
        if disc < 0.0:
            return None
        root = math.sqrt(disc)
        t = -b - root
        if t > 1e-3:
            return t
        t = -b + root
        return t if t > 1e-3 else None

    def normal(self, point):
        return (point - self.centre).scale(1.0 / self.radius)

    def colour_at(self, point):
        return self.colour


class Floor:
    reflect = 0.3

    def hit(self, ray):
        if ray.direction.y >= -1e-6:
            return None
        t = (-1.0 - ray.origin.y) / ray.direction.y
        # Far squares would be finer than a pixel: the floor ends there.
        return t if 1e-3 < t < 25.0 else None

    def normal(self, point):
        return Vec(0.0, 1.0, 0.0)

    def colour_at(self, point):
        # Offset, so that no edge of a square falls exactly on a pixel's ray.
        if (math.floor(point.x + 0.37) + math.floor(point.z + 0.61)) % 2 == 0:
            return Vec(0.9, 0.9, 0.9)
        return Vec(0.1, 0.1, 0.1)


SCENE = [
    Sphere(Vec(0.0, 0.0, 5.0), 1.0, Vec(0.9, 0.2, 0.2), 0.2),
    Sphere(Vec(-2.1, -0.3, 6.0), 0.7, Vec(0.2, 0.8, 0.2), 0.1),
    Sphere(Vec(1.9, 0.4, 6.5), 1.4, Vec(0.3, 0.3, 0.9), 0.5),
    Floor(),
]
LIGHT = Vec(-4.0, 6.0, -1.0)
EYE = Vec(0.0, 0.5, -2.0)


def nearest(ray):
    best, best_t = None, 1e9
    for thing in SCENE:
        t = thing.hit(ray)
        if t is not None and t < best_t:
            best, best_t = thing, t
    return best, best_t


def trace(ray, depth):
    thing, t = nearest(ray)
    if thing is None:
        return Vec(0.25, 0.35, 0.55)  # sky
    point = ray.at(t)
    normal = thing.normal(point)
    base = thing.colour_at(point)
    to_light = (LIGHT - point).norm()
    lit = 0.1
    shadowed, _ = nearest(Ray(point, to_light))
    if shadowed is None:
        diffuse = normal.dot(to_light)
        if diffuse > 0.0:
            lit += 0.8 * diffuse
    colour = base.scale(lit)
    if shadowed is None:
        half = (to_light - ray.direction).norm()
        shine = normal.dot(half)
        if shine > 0.0:
            shine = shine ** 24
            colour = colour + Vec(shine, shine, shine).scale(0.5)
    if depth > 0 and thing.reflect > 0.0:
        d = ray.direction
        bounce = Ray(point, (d - normal.scale(2.0 * d.dot(normal))).norm())
        colour = colour.scale(1.0 - thing.reflect) + trace(bounce, depth - 1).scale(thing.reflect)
    return colour


def level(v):
    return 255 if v >= 1.0 else (0 if v <= 0.0 else int(v * 255.0 + 0.5))


WIDTH, HEIGHT = 240, 180  # emulated target: 16, 12
red = green = blue = 0
for j in range(HEIGHT):
    y = 1.0 - 2.0 * (j + 0.5) / HEIGHT
    for i in range(WIDTH):
        x = (2.0 * (i + 0.5) / WIDTH - 1.0) * WIDTH / HEIGHT
        c = trace(Ray(EYE, Vec(x, y * 0.75, 1.5).norm()), 2)
        red += level(c.x)
        green += level(c.y)
        blue += level(c.z)
print(red, green, blue)
