"""Builds both programs of a git revision, or of the working tree, for the benchmark and the build comparison.

A revision is exported with `git archive` into a folder of its own, so the
repository and its worktrees are left as they are, configured as an
optimised build without tests and built with four jobs.
"""
import os
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = {"Tarnwick": os.path.join("tarnwick", "Tarnwick"), "Oxmere": os.path.join("oxmere", "Oxmere")}
JOBS = 4


def resolve(rev):
    """The full commit hash of REV; raises ValueError if it names no commit."""
    done = subprocess.run(["git", "-C", REPO, "rev-parse", "--verify", "--quiet", f"{rev}^{{commit}}"],
                          capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise ValueError(f"{rev} is not a commit of {REPO}")
    return done.stdout.strip()


def binaries(build_dir):
    """The program binaries of a build folder, by program name."""
    return {name: os.path.join(build_dir, path) for name, path in PROGRAMS.items()}


def _run(command, log):
    done = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed (status {done.returncode}); see {log.name}")


def build_tree(source_dir, build_dir, log_path):
    """Configures build_dir from source_dir unless it is configured already, then builds both programs."""
    with open(log_path, "a") as log:
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            # BUILD_TESTING, and FLOW_BUILD_TESTS for revisions from before it.
            _run(["cmake", "-S", source_dir, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                  "-DBUILD_TESTING=OFF", "-DFLOW_BUILD_TESTS=OFF"], log)
        _run(["cmake", "--build", build_dir, "-j", str(JOBS), "--target", *PROGRAMS], log)
    return binaries(build_dir)


def build_revision(rev, root):
    """Exports commit REV into root/source, builds it in root/build; gives (commit hash, binaries)."""
    commit = resolve(rev)
    source = os.path.join(root, "source")
    os.makedirs(source, exist_ok=True)
    archive = subprocess.Popen(["git", "-C", REPO, "archive", "--format=tar", commit], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    archive.stdout.close()
    if archive.wait() != 0:
        raise RuntimeError(f"git archive {commit} failed")
    return commit, build_tree(source, os.path.join(root, "build"), os.path.join(root, "build.log"))


def build_working_tree(build_dir):
    """Brings the working tree's build folder up to date (configuring it the same way if it is new)."""
    build_dir = os.path.abspath(build_dir)
    os.makedirs(build_dir, exist_ok=True)
    return build_tree(REPO, build_dir, os.path.join(build_dir, "revision_build.log"))


def build_both(rev, root, build_dir):
    """Builds REV in root and brings the working tree's build_dir up to date, saying which it is at.

    Gives (commit hash, REV's binaries, the working tree's binaries); raises
    ValueError, RuntimeError or CalledProcessError when either build fails.
    """
    print(f"building {rev} in {root} ...", file=sys.stderr, flush=True)
    commit, rev_binaries = build_revision(rev, root)
    print(f"building the working tree in {build_dir} ...", file=sys.stderr, flush=True)
    return commit, rev_binaries, build_working_tree(build_dir)
