#!/usr/bin/env python3
"""The Kdenlive and Shotcut descriptions that the build writes, checked against the plug-ins
themselves: every Kdenlive description names its plug-in's parameters in order, with their types
and defaults as f0r_get_param_info and f0r_get_param_value give them (through dlopen); every
Shotcut metadata file loads in Qt's QML runtime and its panel sets the plug-in's defaults on a new
filter; and melt renders a Kdenlive project and a Shotcut project, written as those editors write
them, to the same bytes as the tool on the same frames.

    editor_tests.py BUILD_DIR
"""
import ctypes
import re
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
plugins = build / "lib" / "frei0r-1"
kdenlive = build / "share" / "kdenlive" / "effects"
shotcut = build / "share" / "shotcut" / "qml" / "filters"
tool = build / "bin" / "vexlor"
passed, failed = 0, 0
spans = {}  # the plug-ins' explanations of their parameters, by plug-in and parameter


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAIL: {what}", file=sys.stderr)
    return condition


# frei0r's own structures (frei0r.h, API 1.2).
F0R_PARAM_BOOL, F0R_PARAM_DOUBLE, F0R_PARAM_COLOR, F0R_PARAM_POSITION, F0R_PARAM_STRING = range(5)


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int), ("major_version", ctypes.c_int),
                ("minor_version", ctypes.c_int), ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class Color(ctypes.Structure):
    _fields_ = [("r", ctypes.c_float), ("g", ctypes.c_float), ("b", ctypes.c_float)]


def plugin_parameters(name):
    """[(name, type, default)] of a plug-in, from the plug-in itself."""
    library = ctypes.CDLL(str(plugins / f"{name}.so"))
    library.f0r_construct.restype = ctypes.c_void_p
    library.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
    library.f0r_get_param_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    library.f0r_destruct.argtypes = [ctypes.c_void_p]
    assert library.f0r_init() == 1
    info = PluginInfo()
    library.f0r_get_plugin_info(ctypes.byref(info))
    instance = library.f0r_construct(64, 36)
    parameters = []
    for index in range(info.num_params):
        param = ParamInfo()
        library.f0r_get_param_info(ctypes.byref(param), index)
        if param.type in (F0R_PARAM_BOOL, F0R_PARAM_DOUBLE):
            value = ctypes.c_double()
            library.f0r_get_param_value(instance, ctypes.byref(value), index)
            default = value.value
        elif param.type == F0R_PARAM_COLOR:
            value = Color()
            library.f0r_get_param_value(instance, ctypes.byref(value), index)
            default = "%02x%02x%02x" % tuple(round(c * 255) for c in (value.r, value.g, value.b))
        else:
            value = ctypes.c_char_p()
            library.f0r_get_param_value(instance, ctypes.byref(value), index)
            default = value.value.decode()
        parameters.append((param.name.decode(), param.type, default))
        spans.setdefault(info.name.decode(), {})[param.name.decode()] = param.explanation.decode()
    library.f0r_destruct(instance)
    library.f0r_deinit()
    return info.name.decode(), parameters


names = sorted(path.stem for path in plugins.glob("vexlor_*.so"))
check(len(names) == 18, f"18 plug-ins, found {len(names)}")
facts = {name: plugin_parameters(name) for name in names}

print("-- Kdenlive: a description per plug-in, its parameters the plug-in's own")
check(sorted(path.stem for path in kdenlive.glob("*.xml")) == names, "a Kdenlive description for every plug-in")
kinds = {"bool": F0R_PARAM_BOOL, "animated": F0R_PARAM_DOUBLE, "color": F0R_PARAM_COLOR, "list": F0R_PARAM_STRING}
for name in names:
    plugin_name, parameters = facts[name]
    effect = ET.parse(kdenlive / f"{name}.xml").getroot()
    service = f"frei0r.{plugin_name}"
    check(effect.tag == "effect" and effect.get("tag") == service and effect.get("id") == service,
          f"{name}: <effect tag= id=> names {service}")
    check(bool(effect.findtext("name")) and bool(effect.findtext("description")), f"{name}: a name and a description")
    described = effect.findall("parameter")
    check([p.get("name") for p in described] == [p[0] for p in parameters],
          f"{name}: parameters {[p.get('name') for p in described]} against the plug-in's {[p[0] for p in parameters]}")
    for element, (param, kind, default) in zip(described, parameters):
        where = f"{name} {param}"
        check(kinds.get(element.get("type")) == kind, f"{where}: type {element.get('type')} for frei0r type {kind}")
        check(bool(element.findtext("name")), f"{where}: a name")
        text = element.get("default")
        if kind == F0R_PARAM_DOUBLE:
            # Kdenlive shows the value times the factor, between min and max of what it shows.
            check(element.get("min") == "0" and float(element.get("max")) == float(element.get("factor")),
                  f"{where}: min 0 and max = factor, so that the whole of 0..1 is shown")
            check(abs(float(text) - default) < 1e-9, f"{where}: default {text}, the plug-in's is {default}")
        elif kind == F0R_PARAM_BOOL:
            check(float(text) == default, f"{where}: default {text}, the plug-in's is {default}")
        elif kind == F0R_PARAM_COLOR:
            check(text == f"0x{default}ff", f"{where}: default {text}, the plug-in's is #{default}")
        else:
            check(text == default and default in element.get("paramlist").split(";"),
                  f"{where}: default {text} among the choices {element.get('paramlist')}, the plug-in's is {default}")

qmlscene = shutil.which("qmlscene")
work = Path(tempfile.mkdtemp(prefix="editor-tests.", dir=build))
try:
    print("-- Shotcut: every metadata file and panel in Qt's QML runtime")
    check(sorted(path.name for path in shotcut.iterdir()) == names, "a Shotcut folder for every plug-in")
    if qmlscene is None:
        print("qmlscene not found (Debian: qmlscene, qml-module-qtquick-controls2, qml-module-qtquick-layouts): "
              "the QML files are not loaded")
    else:
        # Shotcut's Metadata type, as a QML type with the properties that Shotcut 22.12 gives it:
        # a meta.qml that sets any other does not load.
        stub = work / "imports" / "org" / "shotcut" / "qml"
        stub.mkdir(parents=True)
        (stub / "qmldir").write_text("module org.shotcut.qml\nMetadata 1.0 Metadata.qml\n")
        (stub / "Metadata.qml").write_text("""import QtQuick 2.0
QtObject {
    enum PluginType { Filter, Producer, Transition, Link, FilterSet }
    property int type: -1
    property string name
    property string mlt_service
    property bool needsGPU
    property string qml
    property string vui
    property string icon
    property string keywords
    property string gpuAlt
    property string help
    property string minimumVersion
    property bool isAudio
    property bool isHidden
    property bool isDeprecated
    property bool isClipOnly
    property bool isTrackOnly
    property bool isOutputOnly
    property bool isGpuCompatible: true
    property bool allowMultiple: true
}
""")
        folders = json.dumps([str(shotcut / name) for name in names])
        # A new filter as the panel sees it: it records what the panel sets.
        (work / "load.qml").write_text("""import QtQuick 2.12
Item {
    QtObject {
        id: filter
        property bool isNew: true
        property var values: ({})
        function set(name, value) { values[name] = value }
        function get(name) { return values[name] === undefined ? '' : String(values[name]) }
        function getDouble(name) { return Number(values[name] || 0) }
    }
    Loader { id: panel }
    // Once the event loop runs: a quit before it is lost.
    Timer { id: done; interval: 0; onTriggered: Qt.quit() }
    Component.onCompleted: {
        var folders = %s;
        for (var i = 0; i < folders.length; ++i) {
            var meta = Qt.createComponent('file://' + folders[i] + '/meta.qml');
            if (meta.status !== Component.Ready) {
                console.log('RESULT ' + JSON.stringify({folder: folders[i], error: meta.errorString()}));
                continue;
            }
            var m = meta.createObject(null);
            filter.values = {};
            panel.source = 'file://' + folders[i] + '/' + m.qml;
            var defaults = JSON.parse(JSON.stringify(filter.values));
            // Each slider moved a quarter of its way, as a person would.
            var moved = [];
            var items = panel.item ? [panel.item] : [];
            while (items.length) {
                var item = items.pop();
                for (var c = 0; c < item.children.length; ++c) items.push(item.children[c]);
                if (!item.visible || !item.objectName || item.objectName.indexOf('slider ') !== 0) continue;
                var name = item.objectName.substring(7);
                item.value = item.from + 0.25 * (item.to - item.from);
                item.moved();
                moved.push({name: name, shown: item.value, set: filter.values[name]});
            }
            console.log('RESULT ' + JSON.stringify({folder: folders[i], type: m.type, name: m.name,
                mlt_service: m.mlt_service, objectName: m.objectName, qml: m.qml,
                panel: panel.status === Loader.Ready, set: defaults, moved: moved}));
            panel.source = '';
        }
        done.start();
    }
}
""" % folders)
        # No display and no OpenGL: Qt's offscreen platform and Qt Quick's software renderer.
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
                           XDG_RUNTIME_DIR=str(runtime))
        run = subprocess.run([qmlscene, "-I", str(work / "imports"), str(work / "load.qml")], env=environment,
                             capture_output=True, text=True, timeout=60)
        results = [json.loads(line.split("RESULT ", 1)[1]) for line in run.stderr.splitlines() if "RESULT " in line]
        check(len(results) == len(names), f"qmlscene loaded {len(results)} folders of {len(names)}: {run.stderr[-2000:]}")
        warnings = [line for line in run.stderr.splitlines() if "RESULT " not in line and line.strip()]
        check(not warnings, f"qmlscene warned: {warnings[:5]}")
        for result in results:
            name = Path(result["folder"]).name
            plugin_name, parameters = facts[name]
            if not check("error" not in result, f"{name}: meta.qml does not load: {result.get('error')}"):
                continue
            check(result["type"] == 0 and result["mlt_service"] == f"frei0r.{plugin_name}" and
                  result["objectName"] == name and result["name"], f"{name}: metadata {result}")
            check(result["panel"], f"{name}: {result['qml']} does not load")
            expected = {param: (f"#{default}" if kind == F0R_PARAM_COLOR else default)
                        for param, kind, default in parameters}
            check(result["set"] == expected, f"{name}: the panel sets {result['set']} on a new filter, "
                                             f"the plug-in's defaults are {expected}")
            # A slider shows the option's value; the plug-in's explanation says what 0..1 maps onto.
            numbers = [param for param, kind, _ in parameters if kind == F0R_PARAM_DOUBLE]
            check(sorted(move["name"] for move in result["moved"]) == sorted(numbers),
                  f"{name}: sliders for {[move['name'] for move in result['moved']]}, numbers {numbers}")
            for move in result["moved"]:
                span = re.search(r"0\.\.1 maps onto (-?[\d.e+-]+)\.\.(-?[\d.e+-]+)", spans[name][move["name"]])
                low, high = (float(span.group(1)), float(span.group(2))) if span else (0.0, 1.0)
                unit = (move["shown"] - low) / (high - low)
                check(abs(move["set"] - unit) < 1e-3, f"{name} {move['name']}: shown {move['shown']} sets "
                                                     f"{move['set']}, the plug-in maps {unit} onto it")

    print("-- melt: a Kdenlive project and a Shotcut project with three effects, against the tool")

    def run(*command):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)

    def raw(video, out):
        run("ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "bgra", "-y", out)
        return (work / out).read_bytes()

    run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=200x120:rate=25", "-frames:v", "10",
        "-c:v", "ffv1", "-pix_fmt", "bgra", "clip.mkv")
    environment = dict(os.environ, FREI0R_PATH=str(plugins))

    def render(project, out):
        subprocess.run(["melt", "-silent", project, "-consumer", f"avformat:{out}", "vcodec=ffv1", "pix_fmt=bgra",
                        "an=1"], check=True, cwd=work, env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def chain(steps, out):
        source = "clip.mkv"
        for number, step in enumerate(steps):
            target = f"{out}-{number}.mkv"
            run(str(tool), *step, "--codec", "ffv1", "-y", source, target)
            source = target
        return raw(source, f"{out}.raw")

    profile = ('<profile description="200x120 25 fps" width="200" height="120" progressive="1" '
               'sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="5" display_aspect_den="3" '
               'frame_rate_num="25" frame_rate_den="1" colorspace="709"/>')

    def filters(effects, editor):
        text = ""
        for number, (service, values) in enumerate(effects):
            text += f'    <filter id="filter{number}">\n'
            text += f'     <property name="mlt_service">frei0r.{service}</property>\n'
            if editor == "kdenlive":
                text += f'     <property name="kdenlive_id">frei0r.{service}</property>\n'
                text += '     <property name="kdenlive:collapsed">0</property>\n'
            else:
                text += f'     <property name="shotcut:filter">{service}</property>\n'
            for key, value in values.items():
                text += f'     <property name="{key}">{value}</property>\n'
            text += '    </filter>\n'
        return text

    # Kdenlive keeps an animated parameter as keyframes ("time=value"), even a constant one.
    kdenlive_effects = [("vexlor_glow", {"radius": "00:00:00.000=0.1", "strength": "00:00:00.000=0.2"}),
                        ("vexlor_dreamy", {"shape": "box", "inverse": "1"}),
                        ("vexlor_kaleidoscope", {"segments": "00:00:00.000=0.5", "source-x": "00:00:00.000=0.3"})]
    (work / "project.kdenlive").write_text(f"""<?xml version='1.0' encoding='utf-8'?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0" root="{work}">
 {profile}
 <producer id="producer0" in="00:00:00.000" out="00:00:00.360">
  <property name="length">10</property>
  <property name="eof">pause</property>
  <property name="resource">clip.mkv</property>
  <property name="mlt_service">avformat-novalidate</property>
  <property name="kdenlive:clipname"/>
  <property name="kdenlive:clip_type">1</property>
  <property name="kdenlive:id">2</property>
 </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="kdenlive:docproperties.kdenliveversion">22.12.3</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="00:00:00.000" out="00:00:00.360"/>
 </playlist>
 <producer id="black_track" in="00:00:00.000" out="00:00:00.360">
  <property name="length">10</property>
  <property name="resource">black</property>
  <property name="aspect_ratio">1</property>
  <property name="mlt_service">color</property>
  <property name="mlt_image_format">rgba</property>
  <property name="set.test_audio">0</property>
 </producer>
 <producer id="producer1" in="00:00:00.000" out="00:00:00.360">
  <property name="length">10</property>
  <property name="resource">clip.mkv</property>
  <property name="mlt_service">avformat-novalidate</property>
  <property name="kdenlive:id">2</property>
 </producer>
 <playlist id="playlist0">
  <property name="kdenlive:track_name">V1</property>
  <entry producer="producer1" in="00:00:00.000" out="00:00:00.360">
   <property name="kdenlive:id">2</property>
{filters(kdenlive_effects, "kdenlive")}  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="00:00:00.000" out="00:00:00.360">
  <property name="kdenlive:trackheight">67</property>
  <track hide="audio" producer="playlist0"/>
  <track hide="audio" producer="playlist1"/>
 </tractor>
 <tractor id="tractor1" global_feed="1" in="00:00:00.000" out="00:00:00.360">
  <track producer="black_track"/>
  <track producer="tractor0"/>
 </tractor>
</mlt>
""")
    render("project.kdenlive", "kdenlive.mkv")
    expected = chain([["glow", "--radius", "0.05", "--strength", "2"], ["dreamy", "--shape", "box", "--inverse"],
                      ["kaleidoscope", "--segments", "51", "--source-x", "0.3"]], "kdenlive-tool")
    check(raw("kdenlive.mkv", "kdenlive.raw") == expected, "melt's render of the Kdenlive project against the tool")

    # Shotcut keeps a clip as a chain on a playlist over a black background.
    shotcut_effects = [("vexlor_woodcut", {"radius": "0.1"}),
                       ("vexlor_replacecolor", {"from": "#ffff00", "to": "#0000ff", "tolerance": "0.3"}),
                       ("vexlor_lightray", {"center-x": "0.2", "length": "0.5"})]
    (work / "project.mlt").write_text(f"""<?xml version="1.0" standalone="no"?>
<mlt LC_NUMERIC="C" version="7.12.0" title="Shotcut version 22.12.21" producer="main_bin">
  {profile}
  <playlist id="main_bin">
    <property name="xml_retain">1</property>
  </playlist>
  <producer id="black" in="00:00:00.000" out="00:00:00.360">
    <property name="length">00:00:00.400</property>
    <property name="eof">pause</property>
    <property name="resource">0</property>
    <property name="aspect_ratio">1</property>
    <property name="mlt_service">color</property>
    <property name="mlt_image_format">rgba</property>
    <property name="set.test_audio">0</property>
  </producer>
  <playlist id="background">
    <entry producer="black" in="00:00:00.000" out="00:00:00.360"/>
  </playlist>
  <chain id="chain0" out="00:00:00.360">
    <property name="length">00:00:00.400</property>
    <property name="eof">pause</property>
    <property name="resource">clip.mkv</property>
    <property name="mlt_service">avformat-novalidate</property>
    <property name="seekable">1</property>
    <property name="shotcut:caption">clip.mkv</property>
{filters(shotcut_effects, "shotcut")}  </chain>
  <playlist id="playlist0">
    <property name="shotcut:video">1</property>
    <property name="shotcut:name">V1</property>
    <entry producer="chain0" in="00:00:00.000" out="00:00:00.360"/>
  </playlist>
  <tractor id="tractor0" title="Shotcut version 22.12.21" in="00:00:00.000" out="00:00:00.360">
    <property name="shotcut">1</property>
    <track producer="background"/>
    <track producer="playlist0"/>
  </tractor>
</mlt>
""")
    render("project.mlt", "shotcut.mkv")
    expected = chain([["woodcut", "--radius", "0.05"], ["replacecolor", "--from", "ffff00", "--to", "0000ff",
                                                         "--tolerance", "54"],
                      ["lightray", "--center-x", "0.2", "--length", "0.5"]], "shotcut-tool")
    check(raw("shotcut.mkv", "shotcut.raw") == expected, "melt's render of the Shotcut project against the tool")
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
