# Inside a device: the handler's setup run twice (full, then unchanged),
# timed without strace, then again under strace for the processes.
# Prints: <name> <microseconds> <processes> <pauses> <config_add calls>
import subprocess
import sys
import time

work, setup_json = sys.argv[1], sys.argv[2]
msg = open(setup_json).read()
handler = ["/lib/varnid/wireless/mac80211.sh", "mac80211"]


def setup(trace):
    for f in ("sleeps", "calls"):
        open(f"{work}/{f}", "w").close()
    cmd = handler + ["setup", "radio0", msg]
    if trace:
        cmd = ["strace", "-f", "-qq", "-o", f"{work}/trace",
               "-e", "trace=fork,vfork,clone,clone3"] + cmd
    s = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    us = int((time.perf_counter() - s) * 1e6)
    sleeps = open(f"{work}/sleeps").read().split()
    adds = open(f"{work}/calls").read().count("config_add")
    forks = 0
    if trace:
        forks = sum(1 for line in open(f"{work}/trace")
                    if "fork(" in line or "clone(" in line or "clone3(" in line)
    return us, forks, ",".join(sleeps) or "none", adds


def reset():
    subprocess.run(handler + ["teardown", "radio0", '{"config":{},"data":{"phy":"phy0"}}'],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(f"{work}/objects", "w").close()


full = setup(False)
same = setup(False)
reset()
full_forks = setup(True)[1]
same_forks = setup(True)[1]
print("full", full[0], full_forks, full[2], full[3])
print("unchanged", same[0], same_forks, same[2], same[3])
