#!/usr/bin/env python3
"""The Debian packages as a Debian user meets them: lintian finds no error in
them; quavdesk's maintainer scripts ask nothing (they refresh the library
cache); apt installs it from the file without downloading; its desktop entry
and metainfo validate; the installed program resolves its libraries under /usr,
starts from the entry's Exec line with the build and source folders out of
its reach and shows its window; and a purge leaves none of its files behind.

Runs as root (apt, dpkg); scripts/test runs it under CI=true after
scripts/package.

usage: package_test.py --packages DIR --source DIR --probe WINDOW_PROBE
           --hide DIR [--hide DIR ...]
"""

import argparse
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed_program_test import (WINDOW_BOUND_MS, desktop_entry, desktop_session, end_program,  # noqa: E402
                                    english_text, fail, hidden_run)

PACKAGE = "quavdesk"
LIBRARIES = ("libTavlinSDK.so.1", "libTavlinPlatform.so.1")
MAINTAINER_SCRIPTS = ("preinst", "postinst", "prerm", "postrm", "config", "templates")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def installed(package):
    status = run(["dpkg-query", "-W", "-f=${Status}", package])
    return status.returncode == 0 and "ok installed" in status.stdout


def check_lintian(debs):
    """Errors fail; warnings are printed for the reader."""
    result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0"] + debs)
    print("lintian:\n" + (result.stdout + result.stderr).strip())
    if result.returncode != 0:
        fail("lintian reports errors (exit %d)" % result.returncode)


def check_no_questions(deb):
    """No debconf, and the scripts do nothing but refresh the library cache."""
    allowed = ("#!/bin/sh", "set -e", 'if [ "$1" = "configure" ]; then', 'if [ "$1" = "remove" ]; then',
               "ldconfig", "fi")
    with tempfile.TemporaryDirectory() as control:
        subprocess.run(["dpkg-deb", "--control", deb, control], check=True)
        for name in sorted(set(os.listdir(control)) & set(MAINTAINER_SCRIPTS)):
            with open(os.path.join(control, name), encoding="utf-8") as f:
                lines = [line.strip() for line in f if line.strip()]
            if name in ("config", "templates") or any(line not in allowed for line in lines):
                fail("%s's %s does more than refresh the library cache: %s" % (os.path.basename(deb), name, lines))


def install(deb):
    """apt installs the file with what the machine already has, or says
    which packages it would have to download. (apt-get's --no-download
    refuses a package given as a file.)"""
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    plan = run(["apt-get", "install", "-s", "-q", deb], env=env)
    if plan.returncode != 0:
        fail("apt cannot install %s:\n%s%s" % (deb, plan.stdout, plan.stderr))
    others = [line.split()[1] for line in plan.stdout.splitlines()
              if line.startswith("Inst ") and line.split()[1] != PACKAGE]
    if others:
        fail("installing %s would download packages the machine lacks: %s" % (deb, " ".join(others)))
    result = run(["apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", deb],
                 env=env, stdin=subprocess.DEVNULL)
    if result.returncode != 0 or not installed(PACKAGE):
        fail("apt-get install %s failed:\n%s%s" % (deb, result.stdout, result.stderr))
    print("installed " + os.path.basename(deb))


def check_libraries(program):
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    result = run(["ldd", program], env=env)
    if result.returncode != 0:
        fail("ldd %s: %s" % (program, result.stderr))
    if "not found" in result.stdout:
        fail("the installed program misses libraries:\n" + result.stdout)
    resolved = {}
    for line in result.stdout.splitlines():
        name, arrow, rest = line.strip().partition(" => ")
        if arrow:
            resolved[name] = os.path.normpath(rest.split(" (")[0])
    for library in LIBRARIES:
        where = resolved.get(library, "")
        print("%s => %s" % (library, where))
        if not where.startswith("/usr/lib/"):
            fail("%s resolves to %r, not the package's copy under /usr/lib" % (library, where))


def start_from_entry(entry, hide, probe):
    """The program as a launcher starts it, in a home of its own."""
    command = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
    work = tempfile.mkdtemp(prefix="quavdesk-package-")
    program = None
    try:
        home, env = desktop_session(work, "/usr/bin:/bin")
        # A Release build: the sanitizers' settings mean nothing to it.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            env.pop(name, None)
        program = subprocess.Popen(hidden_run(hide, command), env=env, cwd=home)
        probe = run([probe, entry.get("StartupWMClass", ""), str(WINDOW_BOUND_MS)])
        if probe.returncode != 0:
            fail("the installed program's window did not appear with class %r (program %s): %s"
                 % (entry.get("StartupWMClass"), program.poll(), probe.stderr))
        print("window of the installed program: " + " ".join(probe.stdout.split()))
        end_program(program)
        program = None
    finally:
        if program is not None:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)


def purge_and_check(files):
    result = run(["apt-get", "purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", PACKAGE],
                 env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdin=subprocess.DEVNULL)
    if result.returncode != 0 or installed(PACKAGE):
        fail("apt-get purge %s failed:\n%s%s" % (PACKAGE, result.stdout, result.stderr))
    left = []
    for path in files:
        if os.path.isdir(path) and not os.path.islink(path):
            # A folder may stay when another package owns it or holds
            # something else in it.
            if not os.listdir(path) and run(["dpkg-query", "-S", path]).returncode != 0:
                left.append(path)
        elif os.path.lexists(path):
            left.append(path)
    if left:
        fail("the purge left the package's files behind: %s" % left)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--packages", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--hide", action="append", default=[])
    args = parser.parse_args()
    if os.geteuid() != 0:
        fail("installing a package needs root")
    for tool in ("apt-get", "dpkg-deb", "lintian", "desktop-file-validate", "appstreamcli", "unshare", "ldd"):
        if not shutil.which(tool):
            fail(tool + " is missing")
    if not os.environ.get("DISPLAY"):
        fail("no X display")
    if installed(PACKAGE):
        fail("%s is installed already; this test installs and purges its own" % PACKAGE)

    # apt reads the file as its own unprivileged user.
    work = tempfile.mkdtemp(prefix="quavdesk-debs-")
    os.chmod(work, 0o755)
    try:
        debs = []
        for deb in sorted(glob.glob(os.path.join(args.packages, "*.deb"))):
            debs.append(shutil.copy(deb, work))
            os.chmod(debs[-1], 0o644)
        runtime = [deb for deb in debs if os.path.basename(deb).startswith(PACKAGE + "_")]
        if len(runtime) != 1 or not any(os.path.basename(deb).startswith(PACKAGE + "-dev_") for deb in debs):
            fail("expected %s_*.deb and %s-dev_*.deb in %s, found %s" % (PACKAGE, PACKAGE, args.packages, debs))
        check_lintian(debs)
        check_no_questions(runtime[0])

        install(runtime[0])
        files = []
        try:
            files = [f for f in run(["dpkg", "-L", PACKAGE]).stdout.split("\n") if f and f != "/."]

            entries = [f for f in files if f.startswith("/usr/share/applications/") and f.endswith(".desktop")]
            if len(entries) != 1:
                fail("the package holds %d desktop entries: %s" % (len(entries), entries))
            entry_path = entries[0]
            app_id = os.path.basename(entry_path)[:-len(".desktop")]
            metainfo = "/usr/share/metainfo/%s.metainfo.xml" % app_id
            for path in (metainfo, "/usr/share/icons/hicolor/48x48/apps/%s.png" % app_id, "/usr/bin/Quavdesk"):
                if path not in files:
                    fail("the package does not hold " + path)
            validation = run(["desktop-file-validate", entry_path])
            if validation.returncode != 0 or validation.stdout.strip() or validation.stderr.strip():
                fail("desktop-file-validate: " + validation.stdout + validation.stderr)
            validation = run(["appstreamcli", "validate", "--no-net", metainfo])
            if validation.returncode != 0:
                fail("appstreamcli validate: " + validation.stdout + validation.stderr)
            entry = desktop_entry(entry_path)
            if entry.get("Name") != english_text(args.source, "app_name"):
                fail("entry Name %r" % entry.get("Name"))
            program = shlex.split(entry.get("Exec", ""))[0] if entry.get("Exec") else ""
            if program != "/usr/bin/Quavdesk":
                fail("the entry's Exec %r does not name the installed program" % entry.get("Exec"))
            check_libraries(program)
            start_from_entry(entry, [os.path.realpath(d) for d in args.hide], args.probe)
        finally:
            if installed(PACKAGE):
                purge_and_check(files)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("package: lintian clean of errors, installed, started from its entry and purged")


if __name__ == "__main__":
    main()
