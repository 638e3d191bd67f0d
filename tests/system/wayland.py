"""A native Wayland desktop for the program: sway, headless, with the
program on Qt's Wayland platform (qt6-wayland), keys typed through the
compositor's virtual keyboard (wtype) and windows read from sway's tree
(swaymsg). Alt+Tab gives the keyboard to the next window, as a desktop's
window switcher does; on a Wayland desktop only the program can tie a dialog
to the window it blocks.

sway refuses to run as root: under root it runs as `nobody`, in a runtime
folder of its own; the program and the tools stay root and reach its sockets
by their paths.
"""

import json
import os
import pwd
import subprocess
import time

import rig as R
from rig import Failure, wait_until

SWAY_CONFIG = """\
output HEADLESS-1 resolution 1280x1024
# Only Wayland clients: the program must not slip onto Xwayland.
xwayland disable
# A window switcher: Alt+Tab gives the keyboard to the next window.
bindsym Mod1+Tab focus next
bindsym Mod1+Shift+Tab focus prev
"""

MODIFIERS = {"ctrl": "ctrl", "alt": "alt", "shift": "shift", "super": "logo"}


class WaylandRig(R.Rig):
    qpa = "wayland"

    def start_desktop(self):
        self.wl_dir = os.path.join(self.top, "wl")
        os.makedirs(self.wl_dir, mode=0o700)
        config = os.path.join(self.top, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        os.chmod(config, 0o644)
        as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.wl_dir, nobody.pw_uid, nobody.pw_gid)
            as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups", "--"]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.wl_dir, "XDG_RUNTIME_DIR": self.wl_dir,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        sway_log = open(os.path.join(self.top, "sway.log"), "wb")
        sway = subprocess.Popen(as_user + ["sway", "-c", config], env=env, stdout=sway_log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        sway_log.close()
        self.procs.append(sway)

        def sockets():
            if sway.poll() is not None:
                with open(os.path.join(self.top, "sway.log"), "rb") as f:
                    raise Failure("sway ended (%s): %s" % (sway.returncode, f.read().decode(errors="replace")[-2000:]))
            names = os.listdir(self.wl_dir)
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return wayland and ipc and (wayland[0], ipc[0])
        wayland, ipc = wait_until("sway's sockets", sockets, 30)
        self.wayland_socket = os.path.join(self.wl_dir, wayland)
        self.sway_socket = os.path.join(self.wl_dir, ipc)
        wait_until("sway to answer", lambda: self._sway(["-t", "get_version"], check=False), 10)
        # The desktop's keyboard, there all along as a real one is: a virtual
        # keyboard that types nothing. Each wtype below adds a keyboard of its
        # own for its keys; without this one the seat would have none between
        # them, and the program would lose the keyboard (its open menu closes)
        # and get it back only after the next key was sent (that key is lost).
        keyboard = subprocess.Popen(["wtype"] + ["-s", "600000"] * 12, env=self.x_env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(keyboard)
        R.log("sway desktop", self.wayland_socket)

    def x_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "QT_QPA_PLATFORM", "ALSOFT_DRIVERS", "ALSOFT_CONF")}
        # A path names the socket whatever the client's runtime folder is.
        env["WAYLAND_DISPLAY"] = self.wayland_socket
        env["SWAYSOCK"] = self.sway_socket
        return env

    def _sway(self, args, check=True):
        out = subprocess.run(["swaymsg"] + args, env=self.x_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=20 * R.SLOW)
        if check and out.returncode != 0:
            raise Failure("swaymsg %s failed: %s" % (" ".join(args), out.stderr.decode(errors="replace")))
        return out.stdout if out.returncode == 0 else None

    def _views(self):
        """Every window: (sway's id, title, focused)."""
        views = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                views.append((node["id"], node.get("name") or "", bool(node.get("focused"))))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self._sway(["-t", "get_tree"])))
        return views

    def windows(self, title):
        return [v[0] for v in self._views() if v[1] == title]

    def active_window(self):
        focused = [v[0] for v in self._views() if v[2]]
        return focused[0] if focused else None

    def active_title(self):
        focused = [v[1] for v in self._views() if v[2]]
        return focused[0] if focused else ""

    def _wtype(self, args):
        out = subprocess.run(["wtype"] + args, env=self.x_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=20 * R.SLOW)
        if out.returncode != 0:
            raise Failure("wtype %s failed: %s" % (" ".join(args), out.stderr.decode(errors="replace")))

    def key(self, *keys):
        """Keys named as xdotool names them: "ctrl+s", "alt+Tab", "Return"."""
        for k in keys:
            self.keys_sent.append((time.monotonic(), k))
            *mods, name = k.split("+")
            args = []
            for m in mods:
                args += ["-M", MODIFIERS[m.lower()]]
            args += ["-k", name]
            for m in reversed(mods):
                args += ["-m", MODIFIERS[m.lower()]]
            self._wtype(args)
            time.sleep(0.05)

    def type(self, text):
        self.keys_sent.append((time.monotonic(), text))
        self._wtype(["-d", "80", text])
        time.sleep(0.05)

    def chord(self, keys):
        raise Failure("braille chords are not played on the Wayland desktop")

    def click_close_box(self, window):
        raise Failure("sway draws no close boxes")

    def keyboard_layout(self, layout):
        raise Failure("the Wayland desktop keeps its layout")

    def screenshot(self, name):
        """No screenshots: sway's tree, with where each window is and which has the keyboard."""
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, os.path.splitext(name)[0] + "-sway-tree.json")
        with open(path, "wb") as f:
            f.write(self._sway(["-t", "get_tree"], check=False) or b"")
        return path
