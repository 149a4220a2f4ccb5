"""Whether a fragment program compiled at a draw on one device of the software
adapter spares another device of the same adapter, in the same process, that
compile at its own first draw.

lavapipe compiles a fragment program's variant with LLVM on the device's queue
thread when a draw first needs it, and keeps it in Mesa's on-disk shader cache
(keyed by the program and the variant's state, read by every device of the
process). This script times device A's first draw of a large generated
fragment program in three cases, each in a fresh process with a private,
empty Mesa cache folder, the cases alternated round by round:

- ``alone``: device A compiles and draws;
- ``beside``: device B of the same adapter makes the same pipeline and draws
  once first (waited for), then device A makes its pipeline and draws;
- ``beside-no-cache``: as ``beside`` with ``MESA_SHADER_CACHE_DISABLE=true``.

It reports the median of A's first draw (submit to readback) and of its
pipeline creation per case. Uses the PyPI ``wgpu`` package (its own
wgpu-native over the same Mesa driver), so it observes the driver only.

    python bench/shader_cache_across_devices.py [--rounds 3] [--lines 150]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

CASES = ("alone", "beside", "beside-no-cache")


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--lines", type=int, default=150, help="statements of the generated fragment program")
    parser.add_argument("--child", choices=CASES, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.rounds < 1 or not 1 <= args.lines <= 5000:
        parser.error("--rounds must be at least 1 and --lines within 1..5000")
    return args


def program(lines):
    body = []
    for i in range(lines):
        body.append(
            f"  v = vec4f(sin(v.y * {1.0 + i * 0.013:.4f} + v.x), cos(v.z * {0.7 + i * 0.011:.4f}) + v.w,"
            f" fract(v.x * v.w + {i * 0.17:.3f}), sqrt(abs(v.y) + {i * 0.01:.3f}));"
        )
        if i % 40 == 0:
            body.append(f"  v = v + textureSample(t, s, v.xy * {0.5 + i * 0.001:.4f});")
    return (
        "@group(0) @binding(0) var t: texture_2d<f32>;\n"
        "@group(0) @binding(1) var s: sampler;\n"
        "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {\n"
        "  let p = array(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));\n"
        "  return vec4f(p[i], 0.0, 1.0);\n}\n"
        "@fragment fn fs(@builtin(position) pos: vec4f) -> @location(0) vec4f {\n"
        "  var v = vec4f(pos.xy * 0.01, 0.3, 0.7);\n" + "\n".join(body) + "\n  return v;\n}\n"
    )


def draw(device, pipeline, group, target):
    """One full-target triangle; seconds from submit to the 1-texel
    readback, and the texel."""
    encoder = device.create_command_encoder()
    rp = encoder.begin_render_pass(
        color_attachments=[
            {"view": target.create_view(), "load_op": "clear", "store_op": "store", "clear_value": (0, 0, 0, 0)}
        ]
    )
    rp.set_pipeline(pipeline)
    rp.set_bind_group(0, group)
    rp.draw(3)
    rp.end()
    start = time.perf_counter()
    device.queue.submit([encoder.finish()])
    pixel = bytes(device.queue.read_texture({"texture": target}, {"bytes_per_row": 256}, (1, 1, 1)))[:4]
    return time.perf_counter() - start, pixel


def child(case, lines):
    import wgpu

    source = program(lines)
    adapter = wgpu.gpu.request_adapter_sync(power_preference="high-performance")

    def setup(device):
        module = device.create_shader_module(code=source)
        layout = device.create_bind_group_layout(
            entries=[
                {"binding": 0, "visibility": wgpu.ShaderStage.FRAGMENT, "texture": {}},
                {"binding": 1, "visibility": wgpu.ShaderStage.FRAGMENT, "sampler": {}},
            ]
        )
        start = time.perf_counter()
        pipeline = device.create_render_pipeline(
            layout=device.create_pipeline_layout(bind_group_layouts=[layout]),
            vertex={"module": module, "entry_point": "vs"},
            fragment={"module": module, "entry_point": "fs", "targets": [{"format": "rgba8unorm"}]},
        )
        made = time.perf_counter() - start
        texture = device.create_texture(size=(4, 4, 1), format="rgba8unorm", usage=wgpu.TextureUsage.TEXTURE_BINDING)
        sampler = device.create_sampler(mag_filter="linear", min_filter="linear", address_mode_u="repeat")
        group = device.create_bind_group(
            layout=layout,
            entries=[{"binding": 0, "resource": texture.create_view()}, {"binding": 1, "resource": sampler}],
        )
        target = device.create_texture(
            size=(1, 1, 1), format="rgba8unorm", usage=wgpu.TextureUsage.RENDER_ATTACHMENT | wgpu.TextureUsage.COPY_SRC
        )
        return pipeline, group, target, made

    a = adapter.request_device_sync()
    out = {}
    if case != "alone":
        b = adapter.request_device_sync()
        pipeline, group, target, made = setup(b)
        out["b_pipeline_s"] = made
        out["b_draw_s"], out["b_pixel"] = draw(b, pipeline, group, target)
    pipeline, group, target, made = setup(a)
    out["a_pipeline_s"] = made
    out["a_draw_s"], out["a_pixel"] = draw(a, pipeline, group, target)
    out["a_second_draw_s"], _ = draw(a, pipeline, group, target)
    out = {k: (v.hex() if isinstance(v, bytes) else v) for k, v in out.items()}
    print("RESULT " + json.dumps(out))


def run_child(script, case, lines, cache_disabled=False):
    """`script --child case` in a fresh process with a private, empty Mesa
    cache folder; its RESULT line."""
    with tempfile.TemporaryDirectory(prefix="qv-shader-cache-") as folder:
        env = dict(os.environ, MESA_SHADER_CACHE_DIR=folder, XDG_CACHE_HOME=folder)
        env.pop("MESA_SHADER_CACHE_DISABLE", None)
        if cache_disabled:
            env["MESA_SHADER_CACHE_DISABLE"] = "true"
        done = subprocess.run(
            [sys.executable, script, "--child", case, "--lines", str(lines)],
            env=env, capture_output=True, text=True, check=True,
        )
    line = next(l for l in done.stdout.splitlines() if l.startswith("RESULT "))
    return json.loads(line.split(" ", 1)[1])


def run_case(case, lines):
    return run_child(__file__, case, lines, cache_disabled=case == "beside-no-cache")


def main(argv=None):
    args = parse_args(argv)
    if args.child:
        child(args.child, args.lines)
        return
    results = {case: [] for case in CASES}
    for r in range(args.rounds):
        order = CASES if r % 2 == 0 else tuple(reversed(CASES))
        for case in order:
            got = run_case(case, args.lines)
            results[case].append(got)
            load = os.getloadavg()[0]
            print(f"round {r + 1} {case:16s} A first draw {got['a_draw_s'] * 1e3:8.1f} ms"
                  f"  A pipeline {got['a_pipeline_s'] * 1e3:7.1f} ms  load {load:.1f}", flush=True)
    pixels = {g["a_pixel"] for runs in results.values() for g in runs}
    for case in CASES:
        draws = [g["a_draw_s"] for g in results[case]]
        pipes = [g["a_pipeline_s"] for g in results[case]]
        print(f"{case:16s} median A first draw {statistics.median(draws) * 1e3:8.1f} ms,"
              f" A pipeline {statistics.median(pipes) * 1e3:7.1f} ms")
    print("same pixel in every run:", len(pixels) == 1)


if __name__ == "__main__":
    main()
