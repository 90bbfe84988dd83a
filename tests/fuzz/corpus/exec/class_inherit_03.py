class Registry:
    classes = []

    def __init_subclass__(cls):
        Registry.classes.append(cls.__name__)


class Explicit:
    @classmethod
    def __init_subclass__(cls):
        cls.tag = "tagged " + cls.__name__


class Three(Explicit):
    pass


print(Registry.classes, Three.tag, hasattr(Explicit, "tag"))
