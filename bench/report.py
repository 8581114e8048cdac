#!/usr/bin/env python3
"""Runs every measurement of bench/ and prints one table of ratios.

Each ratio compares two things measured side by side in the same run, on
the same core, in alternating order: on a shared machine absolute times are
noise, ratios are not. bench/run builds the programs first; this script
only runs them (see --help).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

import batch

ANNOUNCE_PORT = 8899


@dataclass
class Row:
    name: str
    ratio: float | None  # None: not measured (see figures)
    goal_op: str  # "<=" or ">=" or "" (no goal)
    goal: float | None
    figures: str

    def met(self) -> str:
        if self.ratio is None:
            return "-"
        if not self.goal_op:
            return ""
        ok = self.ratio <= self.goal if self.goal_op == "<=" else self.ratio >= self.goal
        return "yes" if ok else "NO"


@dataclass
class Context:
    bin_dir: str
    cpu: int | None  # the core every measured program is pinned to
    runs: int
    repetitions: int
    notes: list = field(default_factory=list)
    raw: dict = field(default_factory=dict)


def log(message: str) -> None:
    print(f"[bench] {message}", file=sys.stderr, flush=True)


def pin(cpu):
    if cpu is None:
        return None
    return lambda: os.sched_setaffinity(0, {cpu})


def program(ctx: Context, name: str) -> str | None:
    path = os.path.join(ctx.bin_dir, name)
    return path if os.access(path, os.X_OK) else None


# --- Google Benchmark programs ---------------------------------------------


def run_gbench(ctx: Context, path: str, bench_filter: str, repetitions=None, env=None) -> dict:
    """Runs a Google Benchmark program with interleaved repetitions; returns
    {run_name: [one dict per repetition]}."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    try:
        args = [
            path,
            f"--benchmark_filter={bench_filter}",
            f"--benchmark_repetitions={repetitions or ctx.repetitions}",
            "--benchmark_enable_random_interleaving=true",
            f"--benchmark_out={out_path}",
            "--benchmark_out_format=json",
        ]
        result = subprocess.run(
            args,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            env=env,
            preexec_fn=pin(ctx.cpu),
        )
        if result.returncode != 0:
            raise RuntimeError(f"{os.path.basename(path)} failed: {result.stderr.strip()[-400:]}")
        with open(out_path, encoding="utf-8") as f:
            data = json.load(f)
    finally:
        os.unlink(out_path)
    runs: dict = {}
    for entry in data.get("benchmarks", []):
        if entry.get("run_type") != "iteration":
            continue
        if entry.get("error_occurred"):
            raise RuntimeError(f"{entry['run_name']}: {entry.get('error_message', 'error')}")
        runs.setdefault(entry["run_name"], []).append(entry)
    return runs


def median_of(runs: dict, pattern: str, metric: str) -> float:
    """Median of metric over the repetitions of the one run whose name
    matches pattern (a regular expression for the whole name)."""
    names = [name for name in runs if re.fullmatch(pattern, name)]
    if len(names) != 1:
        raise RuntimeError(f"{len(names)} results for {pattern} among {sorted(runs)}")
    return statistics.median(float(entry[metric]) for entry in runs[names[0]])


def gib_per_s(value: float) -> str:
    return f"{value / 2**30:.2f} GiB/s"


def measure_checksum(ctx: Context) -> list:
    path = program(ctx, "checksum_bench")
    name = "Firmware byte sum / memcpy (64 MiB)"
    if not path:
        return [Row(name, None, ">=", 0.5, "checksum_bench not built")]
    runs = run_gbench(ctx, path, "BM_FileByteSum|BM_Memcpy")
    ctx.raw["checksum"] = runs
    total = median_of(runs, r"BM_FileByteSum(/.*)?", "bytes_per_second")
    copy = median_of(runs, r"BM_Memcpy(/.*)?", "bytes_per_second")
    return [Row(name, total / copy, ">=", 0.5, f"sum {gib_per_s(total)}, memcpy {gib_per_s(copy)}")]


def measure_datagrams(ctx: Context) -> list:
    path = program(ctx, "datagram_intake_bench")
    names = {0: "Datagram cost, 10,000 senders / 10", 1: "  same, event loop between bursts"}
    if not path:
        return [Row(names[0], None, "<=", 2.0, "datagram_intake_bench not built")]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    runs = run_gbench(ctx, path, "BM_DatagramIntake/senders:(10|10000)/", env=env)
    ctx.raw["datagram_intake"] = runs
    rows = []
    for loop in (0, 1):
        few = median_of(runs, f"BM_DatagramIntake/senders:10/loop:{loop}.*", "ns_per_datagram")
        many = median_of(runs, f"BM_DatagramIntake/senders:10000/loop:{loop}.*", "ns_per_datagram")
        figures = f"{many / 1000:.2f} us vs {few / 1000:.2f} us per datagram (CPU)"
        rows.append(Row(names[loop], many / few, "<=", 2.0, figures))
    return rows


def measure_upload(ctx: Context) -> list:
    path = program(ctx, "upload_throughput_bench")
    name = "Upload throughput, window / bare loop"
    if not path:
        return [Row(name, None, ">=", 0.95, "upload_throughput_bench not built")]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # Every iteration already uploads through both paths in turn; a few
    # repetitions of the whole program are enough.
    runs = run_gbench(ctx, path, "BM_UploadPaths", repetitions=min(ctx.repetitions, 3), env=env)
    ctx.raw["upload_throughput"] = runs
    rows = []
    for mib in (1, 8):
        pattern = f"BM_UploadPaths/MiB:{mib}(/.*)?"
        ratio = median_of(runs, pattern, "ratio")
        window = median_of(runs, pattern, "window_MiB_per_s")
        bare = median_of(runs, pattern, "bare_MiB_per_s")
        figures = f"window {window:.1f} MiB/s, bare loop {bare:.1f} MiB/s to qx740-sim"
        rows.append(Row(f"{name} ({mib} MiB)", ratio, ">=", 0.95, figures))
    return rows


# --- The simulator's state file during an upload ---------------------------


def upload_once(ctx: Context, sim: str, ctl: str, work: str, firmware: str, with_state: bool) -> float:
    """Seconds that `qx740ctl upload` takes against a fresh qx740-sim, with or
    without --state-file."""
    runtime = tempfile.mkdtemp(dir=work)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    args = [sim, "--no-announce"]
    if with_state:
        args += ["--state-file", os.path.join(runtime, "state.json")]
    box = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                           preexec_fn=pin(ctx.cpu))
    try:
        said = b""
        while b"ready\n" not in said:
            line = box.stdout.readline()
            if not line:
                raise RuntimeError("qx740-sim ended before it was ready")
            said += line
        started = time.monotonic()
        result = subprocess.run([ctl, "upload", firmware], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, env=env, preexec_fn=pin(ctx.cpu))
        elapsed = time.monotonic() - started
        if result.returncode != 0:
            raise RuntimeError(f"qx740ctl upload failed: {result.stderr.strip()[-300:]}")
        return elapsed
    finally:
        box.terminate()
        box.wait(timeout=30)


def measure_state_file(ctx: Context) -> list:
    sim, ctl = program(ctx, "qx740-sim"), program(ctx, "qx740ctl")
    name = "Upload with / without the simulator's state file (8 MiB)"
    if not sim or not ctl:
        return [Row(name, None, "<=", 2.0, "qx740-sim or qx740ctl not built")]
    with tempfile.TemporaryDirectory(prefix="qx740-bench-") as work:
        firmware = os.path.join(work, "fw.bin")
        with open(firmware, "wb") as f:
            f.write(os.urandom(8 << 20))
        times: dict = {True: [], False: []}
        # Alternating order, so that a change in the machine's load hits both.
        for i in range(ctx.repetitions):
            for with_state in ((True, False) if i % 2 == 0 else (False, True)):
                times[with_state].append(upload_once(ctx, sim, ctl, work, firmware, with_state))
    ctx.raw["state_file"] = times
    with_state, without = statistics.median(times[True]), statistics.median(times[False])
    figures = f"qx740ctl upload {with_state:.2f} s with --state-file, {without:.2f} s without"
    return [Row(name, with_state / without, "<=", 2.0, figures)]


# --- Upload over the kernel's USB link (QEMU guest) -------------------------


def measure_kernel_usb(ctx: Context) -> list:
    name = "Upload over the kernel's USB link, qx740ctl / bare libusb"
    bench = program(ctx, "kernel_usb_upload_bench")
    guest = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                         "tests", "kernel-usb", "usb-guest")
    if not bench:
        return [Row(name, None, ">=", 0.9, "kernel_usb_upload_bench not built")]
    if not shutil.which("qemu-system-x86_64"):
        return [Row(name, None, ">=", 0.9, "qemu-system-x86_64 not installed")]
    kib, rounds = 256, 5
    rows = []
    # Full speed has eight times the packets of high speed for the same bytes.
    for speed in ("high", "full"):
        log(f"kernel USB link, {speed} speed: {rounds} rounds of {kib} KiB uploads in a QEMU guest")
        result = subprocess.run(
            [guest, "--speed", speed, "--timeout", "1200", "--", bench, str(kib), str(rounds)],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            preexec_fn=pin(ctx.cpu),
        )
        if result.returncode != 0:
            raise RuntimeError(f"kernel_usb_upload_bench failed: {result.stderr.strip()[-400:]}")
        figures = json.loads(result.stdout.strip().splitlines()[-1])
        ctx.raw[f"kernel_usb_upload_{speed}"] = figures
        where = f"{kib} KiB, median of {rounds}, {speed} speed in a QEMU guest"
        rows += [
            Row(f"{name} ({speed})" if speed != "high" else name, figures["tool_ratio"], ">=", 0.9,
                f"qx740ctl {figures['tool_s']:.2f} s, bare program {figures['bare_program_s']:.2f} s ({where})"),
            Row("  same, window / bare libusb loop", figures["window_ratio"], ">=", 0.9,
                f"window {figures['window_s']:.2f} s, bare loop {figures['bare_loop_s']:.2f} s"),
            Row("  same, command routines in a loop / bare libusb loop", figures["link_ratio"], "", None,
                f"routines {figures['link_loop_s']:.2f} s, unheld: the link opens and closes the box for "
                "every exchange"),
        ]
    return rows


# --- Instructions per exchange under callgrind -----------------------------


def callgrind_total(path: str, mode: str, count: int) -> int:
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        # Valgrind counts every byte of a "rep stosb" as an instruction; with
        # the threshold raised glibc clears com_wbuf with vector stores,
        # which is close to what the processor really does.
        env = dict(os.environ, GLIBC_TUNABLES="glibc.cpu.x86_rep_stosb_threshold=100000000")
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", path, mode, str(count)],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            env=env,
        )
        if result.returncode != 0:
            raise RuntimeError(f"exchange_loop {mode} failed: {result.stderr.strip()[-400:]}")
        with open(out, encoding="utf-8") as f:
            for line in f:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
    raise RuntimeError("no instruction total in the callgrind output")


def measure_exchange(ctx: Context) -> list:
    path = program(ctx, "exchange_loop")
    name = "Exchange, whole cmd_get_sysinfo / frame"
    if not path:
        return [Row(name, None, "<=", 1.3, "exchange_loop not built")]
    if not shutil.which("valgrind"):
        return [Row(name, None, "<=", 1.3, "valgrind not installed")]
    few, many = 1000, 11000
    per = {}
    for mode in ("frame", "sysinfo"):
        # The difference of two counts leaves out the program's start and end.
        per[mode] = (callgrind_total(path, mode, many) - callgrind_total(path, mode, few)) / (many - few)
    ctx.raw["exchange_ir"] = per
    figures = (
        f"{per['sysinfo']:.0f} Ir per exchange over an in-memory link; "
        f"build + check {per['frame']:.0f} Ir (of which ~10 KiB clearing of the request buffer)"
    )
    return [Row(name, per["sysinfo"] / per["frame"], "<=", 1.3, figures)]


# --- Start-up ---------------------------------------------------------------


def announce_port_free() -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("0.0.0.0", ANNOUNCE_PORT))
            return True
        except OSError:
            return False


def start_once(args, env, cwd, cpu):
    began = time.perf_counter()
    child = subprocess.Popen(
        args, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=pin(cpu)
    )
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - began
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{os.path.basename(args[0])} exited with {code}")
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def start_series(ctx: Context, tool_args, minimal_args, env):
    """Alternates the two programs (tool first, then minimal first, ...)
    after one warm-up start each; returns {label: [(wall, rss_kib, cpu)]}."""
    programs = {"tool": tool_args, "minimal": minimal_args}
    for args in programs.values():
        start_once(args, env, ctx.bin_dir, ctx.cpu)
    samples = {label: [] for label in programs}
    for i in range(ctx.runs):
        order = list(programs) if i % 2 == 0 else list(reversed(programs))
        for label in order:
            samples[label].append(start_once(programs[label], env, ctx.bin_dir, ctx.cpu))
    return samples


def start_rows(ctx: Context, samples, where: str) -> list:
    def med(label, index):
        return statistics.median(s[index] for s in samples[label])

    wall_t, wall_m = med("tool", 0), med("minimal", 0)
    rss_t, rss_m = med("tool", 1), med("minimal", 1)
    cpu_t, cpu_m = med("tool", 2), med("minimal", 2)
    n = f"median of {ctx.runs}"
    return [
        Row(f"Start-up wall time ({where})", wall_t / wall_m, "<=", 1.3,
            f"tool {wall_t * 1000:.1f} ms, minimal {wall_m * 1000:.1f} ms ({n})"),
        Row(f"Start-up peak memory ({where})", rss_t / rss_m, "<=", 1.25,
            f"tool {rss_t / 1024:.1f} MiB, minimal {rss_m / 1024:.1f} MiB max RSS ({n})"),
        Row(f"Start-up CPU time ({where})", cpu_t / cpu_m, "<=", 1.3,
            f"tool {cpu_t * 1000:.1f} ms, minimal {cpu_m * 1000:.1f} ms user+sys ({n})"),
    ]


def start_xvfb():
    """Starts a private Xvfb server; returns (process, display) or None."""
    if not shutil.which("Xvfb"):
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        server.wait()
        return None
    return server, f":{display}"


def measure_startup(ctx: Context, use_xvfb: bool) -> list:
    tool, minimal = program(ctx, "startup_tool"), program(ctx, "startup_minimal")
    if not tool or not minimal:
        return [Row("Start-up", None, "<=", 1.3, "startup_tool / startup_minimal not built")]
    tool_args = [tool]
    if not announce_port_free():
        tool_args.append("--any-port")
        ctx.notes.append(
            f"UDP port {ANNOUNCE_PORT} was taken on this machine: the tool's start bound a free "
            "port instead (the same work)."
        )
    with tempfile.TemporaryDirectory() as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        log(f"start-up, offscreen: {ctx.runs} starts of each program")
        samples = start_series(ctx, tool_args, [minimal], env)
        ctx.raw["startup_offscreen"] = samples
        rows = start_rows(ctx, samples, "offscreen")
        if use_xvfb:
            xvfb = start_xvfb()
            if xvfb is None:
                ctx.notes.append("Xvfb is not available: start-up measured offscreen only.")
            else:
                server, display = xvfb
                try:
                    env = dict(env, QT_QPA_PLATFORM="xcb", DISPLAY=display)
                    log(f"start-up, Xvfb {display}: {ctx.runs} starts of each program")
                    samples = start_series(ctx, tool_args, [minimal], env)
                    ctx.raw["startup_xvfb"] = samples
                    rows += start_rows(ctx, samples, "Xvfb")
                finally:
                    server.terminate()
                    server.wait()
    return rows


# --- Report -----------------------------------------------------------------


def machine() -> str:
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs ({model}), {platform.system()} {platform.release()}"


def print_table(rows, ctx: Context, started: float) -> None:
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    core = f"core {ctx.cpu}" if ctx.cpu is not None else "no pinning"
    print(f"QX740 Config measurements, {now}, {machine()}, measured on {core}")
    width = max(len(r.name) for r in rows)
    print(f"{'Measurement':<{width}}  {'Ratio':>6}  {'Goal':<7}  {'Met':<3}  Figures")
    for r in rows:
        ratio = f"{r.ratio:6.2f}" if r.ratio is not None else "     -"
        goal = f"{r.goal_op} {r.goal:g}" if r.goal_op else ""
        print(f"{r.name:<{width}}  {ratio}  {goal:<7}  {r.met():<3}  {r.figures}")
    for note in ctx.notes:
        print(f"Note: {note}")
    print(f"Total time of the measurements: {time.monotonic() - started:.0f} s")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="build directory (programs in its bin/)")
    parser.add_argument("--runs", type=int, default=21, help="starts of each program (default 21)")
    parser.add_argument("--repetitions", type=int, default=5, help="Google Benchmark repetitions (default 5)")
    parser.add_argument("--no-xvfb", action="store_true", help="measure start-up offscreen only")
    parser.add_argument("--only", default="", help="comma list: startup,upload,datagram,checksum,exchange,kernel-usb,state-file,batch,ledger")
    parser.add_argument("--json", help="also write all raw figures to this file")
    args = parser.parse_args()

    available = sorted(os.sched_getaffinity(0))
    ctx = Context(
        bin_dir=os.path.join(os.path.abspath(args.build_dir), "bin"),
        cpu=available[-1] if len(available) > 1 else None,
        runs=args.runs,
        repetitions=args.repetitions,
    )
    steps = {
        "startup": lambda: measure_startup(ctx, not args.no_xvfb),
        "upload": lambda: measure_upload(ctx),
        "datagram": lambda: measure_datagrams(ctx),
        "checksum": lambda: measure_checksum(ctx),
        "exchange": lambda: measure_exchange(ctx),
        "kernel-usb": lambda: measure_kernel_usb(ctx),
        "state-file": lambda: measure_state_file(ctx),
        "batch": lambda: batch.measure_batch(ctx, Row, program),
        "ledger": lambda: batch.measure_ledger(ctx, Row, program),
    }
    chosen = [s for s in args.only.split(",") if s] or list(steps)
    unknown = [s for s in chosen if s not in steps]
    if unknown:
        parser.error(f"unknown measurement: {', '.join(unknown)}")

    started = time.monotonic()
    rows = []
    failed = False
    for step in chosen:
        log(f"{step} ...")
        try:
            rows += steps[step]()
        except (RuntimeError, OSError, json.JSONDecodeError) as error:
            failed = True
            rows.append(Row(step, None, "", None, f"failed: {error}"))
    print_table(rows, ctx, started)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"rows": [r.__dict__ for r in rows], "raw": ctx.raw}, f, indent=1, default=str)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
