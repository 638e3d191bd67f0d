"""The installed program, as a user who may write neither where it is
installed nor in the folder it is started from: the same desktop, sound server
and steps as the build tree's scenarios, with the files where an installation
keeps them.

    run.py --install-from BUILD ...   installs BUILD into a fresh prefix first
    run.py --installed PREFIX ...     the program already installed at PREFIX

As root, the program, the sound server and the recorder run as nobody; as
another user, the prefix and the working folder are made read-only instead.
"""

import grp
import os
import pwd
import shutil
import subprocess
import time

import rig as R
from rig import Failure
from steps import (MAIN, INPUT, SCREEN, active, braille_answer, call, ends, heard, hurry_to, key, listened,
                   no_window, pause, ram_image, ram_kept, restart, said, settings_are, setting, start)


class InstalledRig(R.Rig):
    def __init__(self, name, prefix, install_from, source_dir, artifacts):
        super().__init__(name, tavela=None, data_dir=None, source_dir=source_dir, artifacts=artifacts)
        self.install_from = install_from
        self.prefix = prefix or os.path.join(self.top, "prefix")
        self.as_root = os.geteuid() == 0
        if self.as_root:
            self.uid = pwd.getpwnam("nobody").pw_uid
            self.gid = grp.getgrnam("nogroup").gr_gid
            self.runner = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"]
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
        # Folders the user owns: the home (whose .config and .local/share the
        # program makes), the speech log's, the sound server's.
        self.logs = os.path.join(self.top, "log")
        os.makedirs(self.logs)
        os.makedirs(self.speechd_dir)
        for d in (self.home, self.logs, self.speechd_dir):
            os.chown(d, self.uid, self.gid)
        self.speech_log = R.SpeechLog(os.path.join(self.logs, "speech.log"))
        self.locked = []

    @property
    def exe(self):
        return os.path.join(self.prefix, "bin", "tavela")

    @property
    def data_folder(self):
        return os.path.join(self.prefix, "share", "tavela")

    @property
    def settings_path(self):
        return os.path.join(self.home, ".config", "tavela", "tavela.ini")

    @property
    def ram_path(self):
        return os.path.join(self.home, ".local", "share", "tavela", "ram.dat")

    def prepare(self, settings=None, ram=None, drop=(), replace=None):
        if drop or replace:
            raise Failure("the installed program's data files are not changed by a scenario")
        if self.install_from:
            out = subprocess.run(["cmake", "--install", self.install_from, "--prefix", self.prefix],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if out.returncode != 0:
                raise Failure("cmake --install failed:\n" + out.stdout.decode(errors="replace"))
            R.log("installed into", self.prefix)
        if not os.path.exists(self.exe):
            raise Failure("no program installed at " + self.exe)
        if not self.as_root:
            # The user cannot write into the installation nor the working folder.
            for d in [self.run] + ([os.path.join(self.prefix, "bin"), self.data_folder] if self.install_from else []):
                os.chmod(d, 0o555)
                self.locked.append(d)
        if settings is not None:
            self.write_settings(settings)
        if ram is not None:
            self.write_user_file(self.ram_path, ram)

    def write_settings(self, data):
        self.write_user_file(self.settings_path, data)

    def write_user_file(self, path, data):
        folder = os.path.dirname(path)
        os.makedirs(folder, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        # Every folder from the home down, and the file, are the user's.
        d = folder
        while d.startswith(self.home):
            os.chown(d, self.uid, self.gid)
            d = os.path.dirname(d)
        os.chown(path, self.uid, self.gid)

    def start_sound(self, recorder_latency_ms=10):
        """The sound server and speech-dispatcher run as the user, who may
        then use them; the recorder, as root, finds the server's cookie in
        the same home."""
        env = dict(os.environ, TAV_SPEECHD_DIR=self.speechd_dir)
        out = subprocess.run(self.runner + ["bash", os.path.join(self.source_dir, "scripts", "speechd-server.sh"),
                                            "start"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60 * R.SLOW)
        if out.returncode != 0:
            raise Failure("speech server did not start: " + out.stderr.decode(errors="replace"))
        self.speechd_socket = out.stdout.decode().strip()
        self.recorder = R.Recorder(self.pulse_env())
        self.recorder.wait_first_block()
        R.log("sound server", self.speechd_socket)

    def launch(self, read_only_bin=False, speechd=True):
        if read_only_bin:
            raise Failure("the installation is read-only for the user already")
        return super().launch(speechd=speechd)

    def as_user(self, args, **kwargs):
        env = dict(self.x_env(), HOME=self.home)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        return subprocess.run(self.runner + args, cwd=self.run, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30, **kwargs)

    def keep_evidence(self):
        super().keep_evidence()
        for path in (self.settings_path, self.ram_path):
            if os.path.isfile(path):
                shutil.copy2(path, os.path.join(self.artifacts, "user-" + os.path.basename(path)))

    def stop(self):
        for d in self.locked:
            os.chmod(d, 0o755)
        super().stop()


# ---- steps of the installed program ----

def put_ram(data):
    """Replaces the memory image in the user's data folder between starts."""
    return call("the user's memory image replaced", lambda s: s.rig.write_user_file(s.rig.ram_path, data))


def no_report():
    """Start-up said nothing went wrong: no message box beside the main window."""
    def run(s):
        pause(1.0)(s)
        boxes = [w for w in s.rig.windows(MAIN) if w != s.rig.main_window]
        if boxes:
            raise Failure("a report box is shown; the program said:\n" + s.rig.program_output())
    return call("no report at start-up", run)


def nothing_written_elsewhere():
    def run(s):
        left = os.listdir(s.rig.run)
        if left:
            raise Failure("files written into the working folder: %s" % left)
        beside = os.path.join(s.rig.prefix, "bin", "tavela.ini")
        if os.path.exists(beside):
            raise Failure("a settings file was written beside the executable")
    return call("nothing written into the working folder or the installation", run)


def help_names_the_files():
    def run(s):
        out = s.rig.as_user([s.rig.exe, "--help"])
        text = out.stdout.decode(errors="replace")
        if out.returncode != 0:
            raise Failure("--help ended with %d:\n%s" % (out.returncode, text))
        for wanted in (s.rig.settings_path, s.rig.ram_path, s.rig.data_folder):
            if wanted not in text:
                raise Failure("--help does not name %s:\n%s" % (wanted, text))
    return call("--help names the per-user files and the data folder", run)


def desktop_files_valid():
    """The desktop entry starts the installed program in its data folder; it
    and the metainfo pass their validators; the icon and man page are there."""
    def run(s):
        share = os.path.join(s.rig.prefix, "share")
        entry = os.path.join(share, "applications", "org.tavela.Tavela.desktop")
        with open(entry) as f:
            lines = f.read().splitlines()
        for wanted in ("Exec=" + s.rig.exe, "Path=" + s.rig.data_folder, "Categories=Game;Accessibility;"):
            if wanted not in lines:
                raise Failure("the desktop entry has no line %r:\n%s" % (wanted, "\n".join(lines)))
        metainfo = os.path.join(share, "metainfo", "org.tavela.Tavela.metainfo.xml")
        checks = [["desktop-file-validate", entry],
                  ["appstreamcli", "validate", "--no-net", metainfo],
                  ["man", "--warnings", "-l", "-Tutf8", os.path.join(share, "man", "man6", "tavela.6")]]
        for check in checks:
            out = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            errors = out.stderr.decode(errors="replace").strip()
            if out.returncode != 0 or (check[0] == "man" and errors):
                raise Failure("%s: %s\n%s" % (" ".join(check), out.returncode,
                                              out.stdout.decode(errors="replace") + errors))
        if not os.path.isfile(os.path.join(share, "icons", "hicolor", "scalable", "apps", "tavela.svg")):
            raise Failure("no icon installed")
    return call("desktop entry, metainfo, icon and man page", run)


A = ("f",)
NUMBER_SIGN, ONE = ("s", "j", "k", "l"), ("f",)

INSTALLED_SCENARIOS = {}

INSTALLED_SCENARIOS["installed.first-start-and-back"] = [
    # The first start: no settings, no memory image; the wave bank, braille
    # table and key texts come from the data folder.
    start(settings=None, ram=False), no_report(), desktop_files_valid(),
    settings_are(b"[voice]\r\nvoiceallowed=1\r\n"),
    help_names_the_files(),
    key("ctrl+b"), heard(within=1.0), setting("braillekeys", "1"),
    key("ctrl+s"), said("hra větší menší.", timeout=15), hurry_to(INPUT),
    braille_answer(A), said("chceš ještě hrát?"), braille_answer(NUMBER_SIGN, ONE),
    said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(), ram_kept(), nothing_written_elsewhere(),
    # The second start reads both back: the braille keyboard is on without
    # Ctrl+B, and a memory image that forbids the virtual screen is obeyed
    # and kept.
    put_ram(ram_image(review_forbidden=True)),
    restart(), no_report(),
    key("ctrl+s"), hurry_to(INPUT),
    key("Down"), no_window(SCREEN),
    braille_answer(A), said("chceš ještě hrát?"), braille_answer(NUMBER_SIGN, ONE),
    said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(), ram_kept(), setting("braillekeys", "1"), nothing_written_elsewhere(),
]

# The package's program (run.py --installed /usr): it shows its window, speaks
# a game's start and keeps its files in the user's folders.
INSTALLED_SCENARIOS["installed.package-start"] = [
    start(settings=None, ram=False), no_report(), desktop_files_valid(),
    settings_are(b"[voice]\r\nvoiceallowed=1\r\n"),
    key("ctrl+s"), said("hra větší menší.", timeout=15), heard(within=2.0),
    key("alt+F4"), ends(), ram_kept(), nothing_written_elsewhere(),
]
