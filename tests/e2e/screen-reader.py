"""Walks Brimvale through its accessibility tree, as a screen reader user would, and checks what it reads.

Run by tests/e2e/screen-reader inside a private session bus and a virtual display:
    screen-reader.py PROGRAM
The program is started with the environment given; its buttons are pressed through their accessible
actions; what each screen reads is printed, and any missing name fails the run.
"""

import re
import subprocess
import sys
import time

import pyatspi

LIMIT = 60.0
STEP_RAIL = re.compile(r", (current step|not started|done)$")


def fail(message):
    print("FAIL: " + message)
    raise SystemExit(1)


def wait(what, probe, limit=LIMIT):
    end = time.time() + limit
    while time.time() < end:
        try:
            found = probe()
        except Exception:  # the tree changes under the walk; look again
            found = None
        if found:
            return found
        time.sleep(0.3)
    fail("timed out waiting for " + what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Brimvale":
            return app
    return None


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def read(root):
    """What a screen reader reads under a node: (role, name, node) of every shown node, in tree order."""
    out = []

    def walk(node, depth):
        if depth > 60:
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            if showing(child):
                out.append((child.getRoleName(), child.name or "", child))
            walk(child, depth + 1)

    walk(root, 0)
    return out


def everything(root):
    """Every node's name under a node, shown or not."""
    names = []

    def walk(node, depth):
        if depth > 60:
            return
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                names.append(child.name or "")
                walk(child, depth + 1)

    walk(root, 0)
    return names


def main_window(app):
    for i in range(app.childCount):
        frame = app.getChildAtIndex(i)
        if frame is not None and frame.name == "Brimvale" and showing(frame):
            return frame
    return None


def button(root, name):
    for role, text, node in read(root):
        if role in ("push button", "link", "page tab", "radio button", "list item") and text == name:
            return node
    return None


def press(root, name):
    node = wait('"%s"' % name, lambda: button(root(), name))
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "activate", "SetFocus") or i == action.nActions - 1:
            action.doAction(i)
            return
    fail('"%s" has no action' % name)


CONTROLS = ("push button", "check box", "radio button", "link", "page tab", "text", "slider", "combo box")


def transcript(title, nodes):
    print("== " + title)
    for role, text, _ in nodes:
        print("   %s: %s" % (role, text))
    nameless = [role for role, text, _ in nodes if role in CONTROLS and not text.strip()]
    if nameless:
        fail("%s: controls without a name: %s" % (title, ", ".join(nameless)))


def labels(nodes):
    return [text for role, text, _ in nodes if role in ("label", "static", "heading", "table cell", "cell") and text]


def stage_reads_its_title(title, nodes):
    own = [t for t in labels(nodes) if not STEP_RAIL.search(t)]
    if not own:
        fail(title + ": no text of the stage itself is read (its title and message)")


def main():
    program = sys.argv[1]
    app_process = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app = wait("the program on the accessibility bus", application)
        window = lambda: main_window(app)
        wait("the main window", window)

        nodes = wait("the welcome stage", lambda: button(window(), "Get started") and read(window()))
        transcript("welcome", nodes)
        stage_reads_its_title("welcome", nodes)
        for hidden in ("Later",):
            if hidden in everything(window()):
                fail('welcome: the hidden update banner\'s "%s" is in the tree' % hidden)
        press(window, "Get started")

        # The usage question comes up after the first step.
        press(lambda: app, "Don't share")

        nodes = wait("the location stage", lambda: button(window(), "Continue") and read(window()))
        transcript("location", nodes)
        stage_reads_its_title("location", nodes)
        press(window, "Continue")

        nodes = wait("the done stage", lambda: button(window(), "Show my media") and read(window()), 120)
        transcript("done", nodes)
        stage_reads_its_title("done", nodes)
        if not any(re.search(r"\d", t) and not STEP_RAIL.search(t) for t in labels(nodes)):
            fail("done: the counts of what was saved are not read")
        press(window, "Show my media")

        nodes = wait("home", lambda: button(window(), "Safe to delete") and read(window()))
        transcript("home", nodes)
        if not [t for t in labels(nodes)]:
            fail("home: no text is read")
        names = everything(window())
        for hidden in ("Later", "Update"):
            if hidden in names:
                fail('home: the hidden update banner\'s "%s" is in the tree' % hidden)

        press(window, "Safe to delete")
        nodes = wait("the safe-to-delete table", lambda: [n for n in read(window()) if n[0] == "table cell"]
                     and read(window()))
        transcript("safe to delete", nodes)
        cells = [t for role, t, _ in nodes if role == "table cell"]
        if len(cells) < 4 * 4:
            fail("safe to delete: %d cells read, not every row's chat, count, date and status" % len(cells))
        for header in ("Chat", "Saved", "Newest", "Status"):
            if header not in labels(nodes) + [t for r, t, _ in nodes if r.endswith("column header")]:
                fail('safe to delete: the column "%s" is not read' % header)

        press(window, "Photos & Videos")
        tile = wait("a media tile", lambda: next((n for r, t, n in read(window()) if r == "push button"
                                                    and " from " in t), None))
        tile_name = tile.name
        tile.queryAction().doAction(0)
        nodes = wait("the preview's facts", lambda: button(window(), "Open") and
                     [n for n in read(window()) if ": " in n[1]] and read(window()))
        transcript("preview pane", nodes)
        for role, text, _ in nodes:
            # The window's "File" menu is not a fact of the pane.
            if role != "menu bar" and text in ("File", "Type", "Size"):
                fail('preview pane: the fact "%s" is read twice, once without its value' % text)
        if [t for r, t, _ in nodes if r == "menu bar" and t] != ["File", "Help"]:
            fail("the menu bar is not read as its menus' titles, File and Help")

        # The preview window opens on a double click of the tile, and takes the keyboard at once.
        tile = wait("the tile", lambda: button(window(), tile_name))  # the grid lays out again beside the pane
        box = tile.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
                        "click", "--repeat", "2", "--delay", "50", "1"], check=True)

        preview = wait("the preview window", lambda: next(
            (f for f in (app.getChildAtIndex(i) for i in range(app.childCount))
             if f is not None and f.name != "Brimvale" and f.getRoleName() in ("frame", "window")
             and showing(f) and f.getState().contains(pyatspi.STATE_ACTIVE)), None))
        print("== preview window: " + preview.name + " (active)")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait("the preview window to close on Escape", lambda: not showing(preview))
        print("screen reader: ok")
    finally:
        app_process.terminate()
        try:
            app_process.wait(20)
        except subprocess.TimeoutExpired:
            app_process.kill()


if __name__ == "__main__":
    main()
