"""Vexlor's video effects on NumPy arrays.

Every effect is a function that takes an H x W x 3 or H x W x 4 array of uint8 in RGB(A) order
(as Pillow and imageio give them; pass order="bgr" for OpenCV's) and returns a new array of the
same shape. Alpha comes back as it was at each pixel. The keyword parameters are the options of
the `vexlor` tool, with '_' for '-': sizes are a fraction of the shorter side (0.02) or pixels
("8px"), positions a fraction (0.25) or a pixel ("160px"), colours hex strings ("ff8000").

    import vexlor
    glowing = vexlor.glow(picture, radius=0.05, strength=1.0)

Every effect also takes mix (0..1), its result blended over the input. chain() applies several
effects in one call, written as in the tool's -vf: effects separated by commas, options key=value
separated by colons, enable=A-B for a time range and TIME:VALUE keyframes at `time` seconds:

    frame = vexlor.chain(picture, "glow=radius=0.02:mix=0.5,kaleidoscope=segments=6", time=2.5)

A bad value raises ValueError naming the parameter; a picture the library cannot process raises
RuntimeError with the reason. A value brought within the library's limits gives a UserWarning.

Calls from several threads are safe and give the same results, but they do not run their effects
side by side: the library runs one effect at a time in the whole process, each on all the cores it
may use. A call lets go of the interpreter's lock, so while one thread's effect runs the other
threads go on, and convert their arrays to and from the library's frames: a pool of threads
gains little over the same calls in a row.
"""

import inspect as _inspect

from . import _vexlor

__all__ = []


def _default(option):
    text = option["default"]
    if option["kind"] == "flag":
        return False
    if text is None:
        return None
    if option["kind"] == "integer":
        return int(text)
    if option["kind"] in ("number", "size", "position") and not text.endswith("px"):
        return float(text)
    return text


def _make(effect):
    name = effect["name"]
    parameters = [_inspect.Parameter("image", _inspect.Parameter.POSITIONAL_ONLY)]
    for option in effect["options"]:
        parameters.append(
            _inspect.Parameter(option["name"], _inspect.Parameter.KEYWORD_ONLY, default=_default(option)))
    parameters.append(_inspect.Parameter("order", _inspect.Parameter.KEYWORD_ONLY, default="rgb"))
    signature = _inspect.Signature(parameters)

    names = [parameter.name for parameter in parameters[1:]]

    def run(image, /, **keywords):
        for keyword in keywords:
            if keyword not in names:
                nearest = _vexlor.nearest(keyword, names)
                raise TypeError(f"{name}() got an unexpected keyword argument '{keyword}'"
                                + (f"; did you mean {nearest}?" if nearest else ""))
        bound = signature.bind(image, **keywords)
        order = bound.arguments.pop("order", "rgb")
        bound.arguments.pop("image")
        return _vexlor.apply(name, image, dict(bound.arguments), order)

    lines = [effect["summary"].capitalize() + ".", ""]
    for option in effect["options"]:
        detail = option["help"] + (f"; {option['range']}" if option["range"] else "")
        lines.append(f"{option['name']}: {detail}")
    lines.append("order: 'rgb' (the default) or 'bgr', the order of the channels")
    run.__name__ = run.__qualname__ = name
    run.__doc__ = "\n".join(lines)
    run.__signature__ = signature
    return run


def chain(image, chain, /, *, time=0.0, order="rgb"):
    """Applies a chain of effects, "glow=radius=0.02:strength=1,kaleidoscope=segments=6", to a picture.

    Each effect takes its options as key=value pairs separated by colons, mix=M (0..1), enable=A-B
    or enable='between(t,A,B)' (from A to B seconds: at other times the picture passes through),
    and for a numeric option keyframes, TIME:VALUE pairs separated by spaces ('0:0.01 5:0.05'),
    interpolated linearly. time: the picture's time in seconds. order: 'rgb' or 'bgr'.
    """
    return _vexlor.chain(image, chain, float(time), order)


__all__.append("chain")

for _effect in _vexlor.effects():
    globals()[_effect["name"]] = _make(_effect)
    __all__.append(_effect["name"])

max_pixels = _vexlor.max_pixels
