"""The Python module against the vexlor tool: the same picture and options give the same bytes."""

import os
import pathlib
import struct
import subprocess
import threading
import zlib

import numpy as np
import pytest

import vexlor

ROOT = pathlib.Path(__file__).resolve().parents[2]
PICTURE = ROOT / "tests" / "data" / "landscape-alpha.png"
TOOL = pathlib.Path(os.environ.get("VEXLOR_TOOL", ROOT / "build" / "bin" / "vexlor"))
EFFECTS = [effect["name"] for effect in vexlor._vexlor.effects()]


def read_png(path):
    """An 8-bit, non-interlaced RGB or RGBA PNG file as an H x W x 3 or 4 array."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, compressed = 8, b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            compressed += body
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows = np.zeros((height, stride), np.int32)
    previous = np.zeros(stride, np.int32)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], np.frombuffer(line[1:], np.uint8).astype(np.int32)
        out = np.zeros(stride, np.int32)
        for x in range(stride):
            left = out[x - channels] if x >= channels else 0
            up = previous[x]
            upper_left = previous[x - channels] if x >= channels else 0
            if kind == 0:
                predictor = 0
            elif kind == 1:
                predictor = left
            elif kind == 2:
                predictor = up
            elif kind == 3:
                predictor = (left + up) // 2
            else:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
            out[x] = (row[x] + predictor) & 0xFF
        rows[y] = previous = out
    return rows.astype(np.uint8).reshape(height, width, channels)


def run_tool(tmp_path, command, *options):
    output = tmp_path / f"{command}.png"
    subprocess.run([str(TOOL), command, *options, str(PICTURE), str(output)], check=True, capture_output=True)
    return read_png(output)


@pytest.fixture(scope="module")
def picture():
    return read_png(PICTURE)


@pytest.mark.parametrize("method, command", vexlor._vexlor.methods)
def test_every_method_of_the_library_has_its_function(method, command):
    assert callable(getattr(vexlor, command, None)), f"{method}: no function vexlor.{command}"


@pytest.mark.parametrize("name", EFFECTS)
def test_every_effect_at_its_defaults_gives_the_tools_bytes(tmp_path, picture, name):
    result = getattr(vexlor, name)(picture)
    assert result.shape == picture.shape and result.dtype == np.uint8
    np.testing.assert_array_equal(result, run_tool(tmp_path, name))


@pytest.mark.parametrize("name, keywords, options", [
    ("glow", {"radius": "3px", "strength": 1.0, "yuv": True}, ["--radius", "3px", "--strength", "1", "--yuv"]),
    ("dreamy", {"radius": 0.05, "shape": "box", "inverse": True, "left": 0.1},
     ["--radius", "0.05", "--shape", "box", "--inverse", "--left", "0.1"]),
    ("replacecolor", {"from_": "#5a9646", "to": "2040c0", "tolerance": 60},
     ["--from", "#5a9646", "--to", "2040c0", "--tolerance", "60"]),
    ("gaussianblur", {"radius": "4px"}, ["--radius", "4px"]),
    ("fisheye", {"center_x": "30px", "inverse": True}, ["--center-x", "30px", "--inverse"]),
    ("pencilsketch", {"gray": True, "seed": 9}, ["--gray", "--seed", "9"]),
])
def test_keywords_are_the_tools_options(tmp_path, picture, name, keywords, options):
    np.testing.assert_array_equal(getattr(vexlor, name)(picture, **keywords), run_tool(tmp_path, name, *options))


def test_colour_order_and_channels(picture):
    rgba = vexlor.kaleidoscope(picture)
    np.testing.assert_array_equal(vexlor.kaleidoscope(picture[..., [2, 1, 0, 3]], order="bgr"), rgba[..., [2, 1, 0, 3]])
    rgb = vexlor.kaleidoscope(np.ascontiguousarray(picture[..., :3]))
    assert rgb.shape == picture.shape[:2] + (3,)
    np.testing.assert_array_equal(rgb, rgba[..., :3])
    np.testing.assert_array_equal(rgba[..., 3], picture[..., 3])
    bgr = vexlor.kaleidoscope(np.ascontiguousarray(picture[..., 2::-1]), order="bgr")
    np.testing.assert_array_equal(bgr, rgba[..., 2::-1])


def test_an_array_that_is_a_view_gives_what_its_copy_gives(picture):
    view = picture[::2, ::3]
    assert not view.flags.c_contiguous
    np.testing.assert_array_equal(vexlor.glow(view), vexlor.glow(view.copy()))


@pytest.mark.parametrize("call, error, message", [
    (lambda p: vexlor.glow(p, radius=5), ValueError, "radius=5: as a fraction of the shorter side must lie in 0..0.5"),
    (lambda p: vexlor.glow(p, strength=-1), ValueError, "strength=-1: must lie in 0..10"),
    (lambda p: vexlor.pencilsketch2(p, degree=21474837), ValueError, "must lie in 0..11705"),
    (lambda p: vexlor.dreamy(p, left=0.9), ValueError, "left=0.9 must lie left of right=0.8"),
    (lambda p: vexlor.kaleidoscope(p, segments=2.5), ValueError, "is not a whole number"),
    (lambda p: vexlor.glow(p, bogus=1), TypeError, "bogus"),
    (lambda p: vexlor.glow(p, radus=1), TypeError, "unexpected keyword argument 'radus'; did you mean radius?"),
    (lambda p: vexlor.fisheye(p, centre_x=1), TypeError, "did you mean center_x?"),
    (lambda p: vexlor.glow(p.astype(np.float32)), TypeError, "must be an array of uint8"),
    (lambda p: vexlor.glow(p[..., :2]), ValueError, "H x W x 3 or H x W x 4"),
    (lambda p: vexlor.glow(p, order="rbg"), ValueError, "order must be"),
    (lambda p: vexlor.woodcut(p, radius="1000px"), RuntimeError, "more than 0.5 of this picture's shorter side"),
])
def test_errors_say_what_is_wrong(picture, call, error, message):
    with pytest.raises(error, match=message.replace(".", r"\.")):
        call(picture)


def test_a_value_cut_to_the_effects_limit_warns():
    with pytest.warns(UserWarning, match="radius=0.5 of 400 px is 200 px, more than the 127 px"):
        vexlor.glow(np.zeros((400, 600, 3), np.uint8), radius=0.5)


def test_calls_from_threads_agree(picture):
    expected = vexlor.radialblur(picture, strength=0.4)
    results = [None] * 4

    def work(i):
        results[i] = vexlor.radialblur(picture, strength=0.4)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result in results:
        np.testing.assert_array_equal(result, expected)


def test_a_chain_gives_its_effects_one_after_the_other_as_the_tool_does(tmp_path, picture):
    text = "glow=radius=0.02:strength=1,kaleidoscope=segments=6"
    chained = vexlor.chain(picture, text)
    np.testing.assert_array_equal(chained, vexlor.kaleidoscope(vexlor.glow(picture, radius=0.02, strength=1),
                                                               segments=6))
    output = tmp_path / "chain.png"
    subprocess.run([str(TOOL), "-vf", text, str(PICTURE), str(output)], check=True, capture_output=True)
    np.testing.assert_array_equal(chained, read_png(output))


def test_a_chain_at_a_time_takes_its_ranges_and_keyframes(picture):
    np.testing.assert_array_equal(vexlor.chain(picture, "glow=enable=2-5", time=1), picture)
    np.testing.assert_array_equal(vexlor.chain(picture, "glow=enable='between(t,2,5)'", time=5), vexlor.glow(picture))
    np.testing.assert_array_equal(vexlor.chain(picture, "woodcut=radius='0:2px 4:6px'", time=2),
                                  vexlor.woodcut(picture, radius="4px"))
    np.testing.assert_array_equal(vexlor.chain(picture[..., [2, 1, 0, 3]], "kaleidoscope", order="bgr"),
                                  vexlor.kaleidoscope(picture)[..., [2, 1, 0, 3]])


def test_the_mix_gives_the_input_the_effect_and_the_tools_blend(tmp_path, picture):
    np.testing.assert_array_equal(vexlor.glow(picture, mix=0), picture)
    np.testing.assert_array_equal(vexlor.glow(picture, mix=1.0), vexlor.glow(picture))
    np.testing.assert_array_equal(vexlor.glow(picture, mix=0.5), run_tool(tmp_path, "glow", "--mix", "0.5"))
    np.testing.assert_array_equal(vexlor.chain(picture, "glow=mix=0.5"), vexlor.glow(picture, mix=0.5))


@pytest.mark.parametrize("text, message", [
    ("glw", "unknown effect 'glw' in the chain; did you mean glow?"),
    ("glow=radus=0.02", "glow (effect 1 of the chain): unknown option radus; did you mean radius?"),
    ("glow=mix=2", "mix=2: must lie in 0..1"),
    ("glow=enable=x", "enable=x: give a range of seconds"),
    ("", "the chain is empty"),
])
def test_a_bad_chain_says_what_is_wrong(picture, text, message):
    with pytest.raises(ValueError, match=message.replace(".", r"\.").replace("(", r"\(").replace(")", r"\)")):
        vexlor.chain(picture, text)
