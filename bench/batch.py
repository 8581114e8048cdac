"""Measurements of `qx740ctl apply`: several boxes side by side against one,
and the ledger's own cost per box against a box's whole time.

Used by report.py (--only batch,ledger); each function returns rows."""

import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

PROFILE = """[firmware]
file = fw.bin
[wired]
ip = 192.168.10.50
mask = 255.255.255.0
gateway = 192.168.10.1
dns = 192.168.10.1
[wifi]
ssid = Shop
dhcp = yes
[remote]
app_id = shop
server_url = mqtt://print.example.com:1883
[finish]
restart = yes
"""


def _files(work: str, rows: int, firmware: bool) -> None:
    profile = PROFILE if firmware else PROFILE.replace("[firmware]\nfile = fw.bin\n", "")
    with open(os.path.join(work, "profile.ini"), "w") as f:
        f.write(profile)
    secrets = os.path.join(work, "secrets.ini")
    with open(secrets, "w") as f:
        f.write("wifi_password = pw\napp_key = key\n")
    os.chmod(secrets, 0o600)
    with open(os.path.join(work, "values.csv"), "w") as f:
        f.write("device_sn,wired_ip\n")
        for i in range(rows):
            f.write(f"QX-{i:04},10.0.{i // 200}.{i % 200 + 1}\n")
    with open(os.path.join(work, "fw.bin"), "wb") as f:
        f.write(os.urandom(1 << 20))


def _sim(sim: str, boxes: int, env: dict, first: int = 1) -> subprocess.Popen:
    box = subprocess.Popen([sim, "--no-announce", "--boxes", str(boxes), "--first-box", str(first),
                            "--restart-seconds", "0.2"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    said = b""
    while b"ready\n" not in said:
        line = box.stdout.readline()
        if not line:
            raise RuntimeError("qx740-sim ended before it was ready")
        said += line
    return box


def _each_run(sim: str, ctl: str, boxes: int) -> float:
    """Seconds from start to end of `apply --each` serving `boxes` boxes that
    are all on the link, one CSV row each, 1 MiB of firmware each. Each box
    has a simulator of its own, as each real box has its own processor."""
    with tempfile.TemporaryDirectory(prefix="qx740-batch-") as work:
        os.chmod(work, 0o700)
        _files(work, boxes, firmware=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=work)
        sims = [_sim(sim, 1, env, first) for first in range(1, boxes + 1)]
        try:
            started = time.monotonic()
            result = subprocess.run(
                [ctl, "apply", "profile.ini", "--secrets", "secrets.ini", "--values", "values.csv",
                 "--ledger", "ledger.db", "--each"],
                cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                timeout=300)
            elapsed = time.monotonic() - started
            if result.returncode != 0:
                raise RuntimeError(f"qx740ctl apply failed: {result.stderr.strip()[-300:]}")
            return elapsed
        finally:
            for box in sims:
                box.terminate()
                box.wait(timeout=30)


def measure_batch(ctx, Row, program) -> list:
    sim, ctl = program(ctx, "qx740-sim"), program(ctx, "qx740ctl")
    name = "apply --each, 8 boxes side by side / 1 box (1 MiB firmware, every step)"
    if not sim or not ctl:
        return [Row(name, None, "<=", 1.5, "qx740-sim or qx740ctl not built")]
    times: dict = {1: [], 8: []}
    for i in range(max(3, min(ctx.repetitions, 7))):
        for boxes in ((1, 8) if i % 2 == 0 else (8, 1)):
            times[boxes].append(_each_run(sim, ctl, boxes))
    ctx.raw["batch"] = times
    one, eight = statistics.median(times[1]), statistics.median(times[8])
    return [Row(name, eight / one, "<=", 1.5, f"8 boxes {eight:.2f} s, 1 box {one:.2f} s")]


def _one_box(sim_env: dict, ctl: str, work: str) -> float:
    started = time.monotonic()
    result = subprocess.run([ctl, "apply", "profile.ini", "--secrets", "secrets.ini"], cwd=work,
                            env=sim_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"qx740ctl apply failed: {result.stderr.strip()[-300:]}")
    return time.monotonic() - started


def measure_ledger(ctx, Row, program) -> list:
    sim, ctl, cost = (program(ctx, "qx740-sim"), program(ctx, "qx740ctl"),
                      program(ctx, "ledger_cost"))
    name = "Ledger per box (claim, spent, record) / one box without firmware"
    if not sim or not ctl or not cost:
        return [Row(name, None, "<=", 0.02, "qx740-sim, qx740ctl or ledger_cost not built")]
    with tempfile.TemporaryDirectory(prefix="qx740-ledger-") as work:
        os.chmod(work, 0o700)
        _files(work, 1, firmware=False)
        # No restart: the box stays on the link for the next round.
        with open(os.path.join(work, "profile.ini")) as f:
            profile = f.read().replace("[finish]\nrestart = yes\n", "")
        with open(os.path.join(work, "profile.ini"), "w") as f:
            f.write(profile)
        env = dict(os.environ, XDG_RUNTIME_DIR=work)
        box = _sim(sim, 1, env)
        try:
            boxes, ledger = [], []
            for _ in range(max(5, ctx.repetitions)):
                boxes.append(_one_box(env, ctl, work))
                out = subprocess.run([cost, "50", work], capture_output=True, text=True, timeout=120)
                if out.returncode != 0:
                    raise RuntimeError(f"ledger_cost failed: {out.stderr.strip()[-300:]}")
                ledger.append(json.loads(out.stdout)["per_box_us"] / 1e6)
        finally:
            box.terminate()
            box.wait(timeout=30)
    ctx.raw["ledger"] = {"box_s": boxes, "ledger_s": ledger}
    one, own = statistics.median(boxes), statistics.median(ledger)
    rows = [Row(name, own / one, "<=", 0.02,
                f"ledger {own * 1e3:.2f} ms per box, a box {one * 1e3:.1f} ms (qx740ctl apply)")]
    rows.append(_measure_postgres(ctx, Row, cost, one, own))
    return rows


def _postgres_bin() -> str:
    found = sorted(d for d in (os.path.join("/usr/lib/postgresql", v, "bin")
                               for v in (os.listdir("/usr/lib/postgresql")
                                         if os.path.isdir("/usr/lib/postgresql") else []))
                   if os.path.exists(os.path.join(d, "initdb")))
    return found[-1] if found else ""


def _measure_postgres(ctx, Row, cost: str, one: float, sqlite: float):
    """The same rounds on PostgreSQL over a Unix socket, a server of our own."""
    name = "Ledger per box on PostgreSQL (Unix socket) / one box without firmware"
    pg = _postgres_bin()
    if os.geteuid() == 0 or not pg:
        return Row(name, None, "<=", 0.1,
                   "needs the PostgreSQL server programs and an ordinary user (initdb refuses root)")
    with tempfile.TemporaryDirectory(prefix="qx740-pg-") as work:
        data = os.path.join(work, "data")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
        subprocess.run([os.path.join(pg, "initdb"), "-D", data, "-U", "qx740", "-A", "trust",
                        "--no-sync"], **quiet)
        with open(os.path.join(data, "postgresql.conf"), "a") as f:
            f.write(f"listen_addresses = ''\nunix_socket_directories = '{work}'\nport = 5432\n")
        subprocess.run([os.path.join(pg, "pg_ctl"), "-D", data, "-l",
                        os.path.join(work, "server.log"), "-w", "start"], **quiet)
        try:
            subprocess.run([os.path.join(pg, "createdb"), "-h", work, "-U", "qx740", "bench"],
                           **quiet)
            uri = f"postgresql://qx740@/bench?host={work}&port=5432"
            costs = []
            for _ in range(max(5, ctx.repetitions)):
                out = subprocess.run([cost, "50", uri], capture_output=True, text=True,
                                     timeout=120)
                if out.returncode != 0:
                    raise RuntimeError(f"ledger_cost failed: {out.stderr.strip()[-300:]}")
                costs.append(json.loads(out.stdout)["per_box_us"] / 1e6)
        finally:
            subprocess.run([os.path.join(pg, "pg_ctl"), "-D", data, "-m", "immediate", "-w",
                            "stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=60)
    ctx.raw["ledger_postgres"] = {"ledger_s": costs}
    own = statistics.median(costs)
    return Row(name, own / one, "<=", 0.1,
               f"ledger {own * 1e3:.2f} ms per box on PostgreSQL, {sqlite * 1e3:.2f} ms on SQLite, "
               f"a box {one * 1e3:.1f} ms")
