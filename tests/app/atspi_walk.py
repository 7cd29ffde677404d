"""What a screen reader finds in Tunvira's window, through the desktop's accessibility bus.

Run by atspi-run.sh inside a virtual display with a session bus of its own. Starts the
program in a private installation with a generated track on its command line, then checks
that every object of the default skin is an accessible object with its role and a name,
that pressing Stop and Play through their accessible actions stops and plays (as the
program's media interface reports), that the now-playing name is announced when the track
starts, and that setting the volume slider's value moves the bar and the output volume.

Usage: atspi_walk.py <tunvira binary> <skin.json>
"""

import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import warnings
import wave

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

PROGRAM, SKIN_JSON = os.path.abspath(sys.argv[1]), sys.argv[2]
TITLE = "Morning Tone"
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, timeout=60.0):
    """Polls probe (events dispatched in between) until it answers truthy; None on time-out."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = probe()
        except GLib.Error as error:
            value = None
            if os.environ.get("TUNVIRA_ATSPI_DEBUG"):
                print("while waiting for %s: %s" % (what, error.message), file=sys.stderr)
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)
    return None


def write_tone(path, seconds=600, rate=8000):
    """A 400 Hz tone, long enough to still play however slowly the machine starts the program."""
    period = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * i / 20))) for i in range(20))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(period * (seconds * rate // 20))


def install(root):
    """A program folder of its own (so data files go to its record folder) and XDG folders."""
    for folder in ("prog", "run", "config", "data", "music"):
        os.makedirs(os.path.join(root, folder), mode=0o700)
    binary = os.path.join(root, "prog", "tunvira")
    try:
        os.link(PROGRAM, binary)
    except OSError:
        shutil.copy2(PROGRAM, binary)
    os.symlink(os.path.join(os.path.dirname(PROGRAM), "mp3enc.dll"),
               os.path.join(root, "prog", "mp3enc.dll"))
    track = os.path.join(root, "music", TITLE + ".wav")
    write_tone(track)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "TUNVIRA_AUDIO_DEVICE": "null",
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
    })
    return binary, track, env


class Mpris:
    """The program's media interface on the session bus: an account of what plays that does
    not come through the accessibility code."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def get(self, name):
        reply = self.bus.call_sync(
            "org.mpris.MediaPlayer2.tunvira", "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.mpris.MediaPlayer2.Player", name)),
            None, Gio.DBusCallFlags.NONE, 2000, None)
        return reply.unpack()[0]


def main_window(app, skin):
    """The shown top-level window at least as large as the skin."""
    for i in range(app.get_child_count()):
        child = app.get_child_at_index(i)
        if child is None or not child.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        _, _, w, h = extents(child)
        if w >= skin["size"][0] and h >= skin["size"][1]:
            return child
    if os.environ.get("TUNVIRA_ATSPI_DEBUG"):
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            print("top level:", child.get_role_name(), repr(child.get_name()), extents(child),
                  child.get_state_set().get_states(), file=sys.stderr)
    return None


def show_windows(app):
    """What is on screen, for a failure's report."""
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None or not window.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        nodes = []
        walk(window, nodes)
        texts = [n.get_name() for n in nodes if n.get_role() == Atspi.Role.LABEL and n.get_name()]
        print("shown: %s %r %s" % (window.get_role_name(), window.get_name(), texts[:8]), file=sys.stderr)


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


# Lists hold a row per station or track; the skin's objects are never inside one.
SKIP_INSIDE = {Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.TREE, Atspi.Role.LIST,
               Atspi.Role.LIST_BOX, Atspi.Role.MENU, Atspi.Role.POPUP_MENU}


def walk(node, out, depth=0):
    if node is None or depth > 12:
        return
    out.append(node)
    if node.get_role() in SKIP_INSIDE:
        return
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), out, depth + 1)


def extents(node):
    r = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return (r.x, r.y, r.width, r.height)


def stretch_edge(edge, line, extra):
    return edge + extra if line >= 0 and edge > line else edge


def expected_role(obj):
    kind = obj.get("kind", "button")
    if kind == "text":
        return {Atspi.Role.LABEL, Atspi.Role.STATIC}
    if kind == "bar":
        return {Atspi.Role.SLIDER}
    if obj.get("group"):
        return {Atspi.Role.PAGE_TAB}
    if obj.get("altTip") or obj.get("altIcon"):
        return {Atspi.Role.TOGGLE_BUTTON, Atspi.Role.PUSH_BUTTON}
    return {Atspi.Role.PUSH_BUTTON}


def press(node):
    for i in range(Atspi.Action.get_n_actions(node)):
        # The binding offers the action's name only under its old, deprecated call.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            name = Atspi.Action.get_action_name(node, i)
        if name.lower() == "press":
            return Atspi.Action.do_action(node, i)
    fail("%s offers no press action" % node.get_name())
    return False


def name_of(node):
    node.clear_cache()
    return node.get_name()


def checked(node):
    node.clear_cache()
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def main():
    with open(SKIN_JSON, encoding="utf-8") as f:
        skin = next(s for s in json.load(f)["skins"] if s["name"] == "tunvira")
    Atspi.init()
    root = tempfile.mkdtemp(prefix="tunvira-atspi-")
    binary, track, env = install(root)
    process = subprocess.Popen([binary, track], env=env, cwd=root)
    try:
        run(skin, process)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        sys.exit(1)
    print("every skin object found, named and working through the accessibility bus")


def run(skin, process):
    mpris = Mpris()
    app = wait_for("the program on the accessibility bus", lambda: find_app(process.pid))
    if not app:
        return
    if not wait_for("the command-line track to play", lambda: mpris.get("PlaybackStatus") == "Playing"):
        print("the media interface says %r" % mpris.get("PlaybackStatus"), file=sys.stderr)
        show_windows(app)
        return

    frame = wait_for("the main window", lambda: main_window(app, skin))
    if not frame:
        return
    fx, fy, fw, fh = extents(frame)
    extra_w = max(0, fw - skin["size"][0]) if skin.get("stretch", [-1, -1])[0] >= 0 else 0
    extra_h = max(0, fh - skin["size"][1]) if skin.get("stretch", [-1, -1])[1] >= 0 else 0
    sx, sy = skin.get("stretch", [-1, -1])
    nodes = []
    walk(frame, nodes)
    placed = {}
    for node in nodes:
        try:
            placed.setdefault(extents(node), []).append(node)
        except GLib.Error:
            pass

    # Every object of the skin, found where the skin draws it, with its role and a name.
    found = {}
    for obj in skin["objects"]:
        x, y, w, h = obj["rect"]
        left, right = stretch_edge(x, sx, extra_w), stretch_edge(x + w, sx, extra_w)
        top, bottom = stretch_edge(y, sy, extra_h), stretch_edge(y + h, sy, extra_h)
        where = (fx + left, fy + top, right - left, bottom - top)
        roles = expected_role(obj)
        match = [n for n in placed.get(where, []) if n.get_role() in roles]
        if not match:
            seen = ["%s %r" % (n.get_role_name(), n.get_name()) for n in placed.get(where, [])]
            fail("skin object %r: no %s at %r (found there: %s)" % (
                obj["name"], "/".join(r.value_nick for r in roles), where, seen or "nothing"))
            continue
        node = match[0]
        if not node.get_name().strip():
            fail("skin object %r (%s) has no name" % (obj["name"], node.get_role_name()))
        found[obj["name"]] = node
    print("%d of %d skin objects found with their roles" % (len(found), len(skin["objects"])))
    for needed in ("btnplay", "btnstop", "barv", "labtitle", "labtime", "local", "file", "tools"):
        if needed not in found:
            return

    if found["local"].get_state_set().contains(Atspi.StateType.SELECTED) is not True:
        fail("the library view entry is not the selected page tab while the library shows")
    if not checked(found["btnplay"]):
        fail("play is not checked while the track plays")

    # Stop and Play through their accessible actions; the now-playing name is announced.
    named = []
    listener = Atspi.EventListener.new(lambda event: named.append(event.source))
    listener.register("object:property-change:accessible-name")
    press(found["btnstop"])
    wait_for("Stop to stop the track", lambda: mpris.get("PlaybackStatus") == "Stopped")
    wait_for("the now-playing text to empty", lambda: TITLE not in name_of(found["labtitle"]))
    wait_for("play to turn unchecked", lambda: not checked(found["btnplay"]))
    named.clear()
    press(found["btnplay"])
    wait_for("Play to play the track", lambda: mpris.get("PlaybackStatus") == "Playing")
    wait_for("the now-playing name to show the track",
             lambda: TITLE in name_of(found["labtitle"]))
    wait_for("the name change of the now-playing text to be announced",
             lambda: any(TITLE in (source.get_name() or "") for source in named))
    wait_for("play to turn checked", lambda: checked(found["btnplay"]))

    # The volume slider: its range, and a value set moves the bar and the output volume.
    volume = found["barv"]
    if (Atspi.Value.get_minimum_value(volume), Atspi.Value.get_maximum_value(volume)) != (0.0, 100.0):
        fail("volume range is %r..%r, not 0..100" % (Atspi.Value.get_minimum_value(volume),
                                                       Atspi.Value.get_maximum_value(volume)))
    target = 23 if round(Atspi.Value.get_current_value(volume)) != 23 else 61
    values = []
    value_listener = Atspi.EventListener.new(lambda event: values.append(event.source))
    value_listener.register("object:property-change:accessible-value")
    Atspi.Value.set_current_value(volume, float(target))
    wait_for("the volume bar to move to %d" % target,
             lambda: round(Atspi.Value.get_current_value(volume)) == target)
    wait_for("the output volume to follow the bar",
             lambda: abs(mpris.get("Volume") - target / 100.0) < 0.005)
    wait_for("the volume change to be announced", lambda: len(values) > 0, timeout=10)

    # Tab walks the skin's buttons and bars; each step is reported as the focus of the one
    # reached, so the screen reader speaks it.
    focused = []
    focus_listener = Atspi.EventListener.new(
        lambda event: focused.append(event.source) if event.detail1 else None)
    focus_listener.register("object:state-changed:focused")
    # A click on the time display (no command) makes the window the active one; without a
    # window manager nothing else does.
    x, y, w, h = extents(found["labtime"])
    Atspi.generate_mouse_event(x + w // 2, y + h // 2, "b1c")
    Atspi.Component.grab_focus(found["file"].get_parent())
    wait_for("the first skin button to be reported focused",
             lambda: focused and focused[-1].get_name() == found["file"].get_name())
    Atspi.generate_keyboard_event(0xff09, None, Atspi.KeySynthType.SYM)  # Tab
    wait_for("Tab to report the next skin button focused",
             lambda: focused and focused[-1].get_name() == found["tools"].get_name())
    if os.environ.get("TUNVIRA_ATSPI_DEBUG"):
        print("focus reports:", [(n.get_role_name(), n.get_name()) for n in focused], file=sys.stderr)
    focus_listener.deregister("object:state-changed:focused")
    listener.deregister("object:property-change:accessible-name")
    value_listener.deregister("object:property-change:accessible-value")


if __name__ == "__main__":
    main()
