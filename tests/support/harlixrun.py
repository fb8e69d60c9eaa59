"""Running the real program from the oracles' Python drivers: offscreen, unattended, its settings in a folder of
their own, a start-up script doing the work."""

import os
import shutil
import subprocess
import sys
import tempfile


def harlix_env(home, **extra):
    """The environment of a run whose settings stay below home."""
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", HARLIX_UNATTENDED="1", HOME=home,
                XDG_DATA_HOME=os.path.join(home, "share"), XDG_STATE_HOME=os.path.join(home, "state"),
                XDG_CONFIG_HOME=os.path.join(home, "config"), **extra)


def run_harlix(exe, data, script_text, name, log, timeout=300):
    """One run on the data folder data with the start-up script script_text (kept beside it as name.pas); the
    program's output goes to log, and a failed run raises with that output shown."""
    path = os.path.join(data, "..", name + ".pas")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(script_text)
    env = harlix_env(os.path.join(data, "..", "home"))
    with open(log, "w") as out:
        p = subprocess.run([exe, "-d=" + data + "/", "-s=" + path], stdout=out, stderr=subprocess.STDOUT, env=env,
                           timeout=timeout)
    if p.returncode != 0:
        with open(log) as fh:
            sys.stderr.write(fh.read())
        raise RuntimeError("%s: exit code %d" % (name, p.returncode))


def script_answers(harlix, script, case_lines, prefix, timeout=150, **env):
    """Runs script, a start-up script that reads the data folder's cases.txt (case_lines, one a line) and writes
    answers.txt there, on a new data folder; returns the bytes of answers.txt. A failed run ends the oracle with
    the program's output."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    try:
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        with open(os.path.join(data, "cases.txt"), "w") as f:
            f.write("".join(line + "\n" for line in case_lines))
        with open(os.path.join(tmp, "oracle.pas"), "w") as f:
            f.write(script)
        run = subprocess.run([harlix, "-d=" + data + "/", "-s=" + os.path.join(tmp, "oracle.pas")],
                             env=harlix_env(os.path.join(tmp, "home"), **env), capture_output=True, text=True,
                             timeout=timeout)
        answers_path = os.path.join(data, "answers.txt")
        if run.returncode != 0 or not os.path.exists(answers_path):
            sys.exit("harlix failed (%d): %s%s" % (run.returncode, run.stdout, run.stderr))
        with open(answers_path, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(tmp)
