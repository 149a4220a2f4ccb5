"""Which properties of the bound textures and samplers a stand-in drawn on
another device must share with the real ones for the software adapter to
reuse the fragment program's compiled variant at the real draw.

lavapipe compiles a fragment program's variant at the first draw that needs
it, keyed by the program and by state of what the draw binds, and keeps it
in Mesa's on-disk shader cache, which every device of the process reads.
Device A binds a 512 x 512 rgba8unorm texture of 10 levels and a linear,
repeating sampler with linear mipmaps, and times its first draw of a large
generated fragment program; beforehand, device B of the same adapter draws
the same program once with stand-ins that differ from A's in one property
(or in none). Each case runs in a fresh process with a private, empty Mesa
cache folder; cases are alternated round by round. A first draw as short as
in ``same`` says the variant was reused; one as long as ``alone`` says the
property is part of the variant's key.

    python bench/shader_variant_stand_ins.py [--rounds 3] [--lines 150]
"""

import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shader_cache_across_devices import draw, program, run_child  # noqa: E402  (the same program, draw and runner)

REAL = {"size": 512, "levels": 10, "format": "rgba8unorm", "filter": "linear", "mip": "linear", "address": "repeat"}
# B's stand-in per case (None: B draws nothing).
CASES = {
    "alone": None,
    "same": dict(REAL),
    "small-pot": dict(REAL, size=2, levels=2),
    "one-texel": dict(REAL, size=1, levels=1),
    "npot": dict(REAL, size=3, levels=2),
    "one-level": dict(REAL, size=2, levels=1),
    "format": dict(REAL, size=2, levels=2, format="rgba16float"),
    "srgb": dict(REAL, size=2, levels=2, format="rgba8unorm-srgb"),
    "filter": dict(REAL, size=2, levels=2, filter="nearest"),
    "mip-filter": dict(REAL, size=2, levels=2, mip="nearest"),
    "address": dict(REAL, size=2, levels=2, address="clamp-to-edge"),
}


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--lines", type=int, default=150, help="statements of the generated fragment program")
    parser.add_argument("--cases", default=",".join(CASES), help="comma-separated subset of the cases")
    parser.add_argument("--child", choices=tuple(CASES), help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    args.cases = [c for c in args.cases.split(",") if c]
    if args.rounds < 1 or not 1 <= args.lines <= 5000 or any(c not in CASES for c in args.cases):
        parser.error("--rounds must be at least 1, --lines within 1..5000, --cases among " + ", ".join(CASES))
    return args


def child(case, lines):
    import wgpu

    source = program(lines)
    adapter = wgpu.gpu.request_adapter_sync(power_preference="high-performance")

    def setup(device, bound):
        module = device.create_shader_module(code=source)
        layout = device.create_bind_group_layout(
            entries=[
                {"binding": 0, "visibility": wgpu.ShaderStage.FRAGMENT, "texture": {}},
                {"binding": 1, "visibility": wgpu.ShaderStage.FRAGMENT, "sampler": {}},
            ]
        )
        pipeline = device.create_render_pipeline(
            layout=device.create_pipeline_layout(bind_group_layouts=[layout]),
            vertex={"module": module, "entry_point": "vs"},
            fragment={"module": module, "entry_point": "fs", "targets": [{"format": "rgba8unorm"}]},
        )
        texture = device.create_texture(
            size=(bound["size"], bound["size"], 1), format=bound["format"], mip_level_count=bound["levels"],
            usage=wgpu.TextureUsage.TEXTURE_BINDING,
        )
        sampler = device.create_sampler(
            mag_filter=bound["filter"], min_filter=bound["filter"], mipmap_filter=bound["mip"],
            address_mode_u=bound["address"], address_mode_v=bound["address"],
        )
        group = device.create_bind_group(
            layout=layout,
            entries=[{"binding": 0, "resource": texture.create_view()}, {"binding": 1, "resource": sampler}],
        )
        target = device.create_texture(
            size=(1, 1, 1), format="rgba8unorm", usage=wgpu.TextureUsage.RENDER_ATTACHMENT | wgpu.TextureUsage.COPY_SRC
        )
        return pipeline, group, target

    a = adapter.request_device_sync()
    out = {}
    if CASES[case] is not None:
        b = adapter.request_device_sync()
        out["b_draw_s"], _ = draw(b, *setup(b, CASES[case]))
    out["a_draw_s"], _ = draw(a, *setup(a, REAL))
    print("RESULT " + json.dumps(out))


def run_case(case, lines):
    return run_child(__file__, case, lines)


def main(argv=None):
    args = parse_args(argv)
    if args.child:
        child(args.child, args.lines)
        return
    results = {case: [] for case in args.cases}
    for r in range(args.rounds):
        order = args.cases if r % 2 == 0 else list(reversed(args.cases))
        for case in order:
            got = run_case(case, args.lines)
            results[case].append(got["a_draw_s"])
            print(f"round {r + 1} {case:10s} A first draw {got['a_draw_s'] * 1e3:8.1f} ms"
                  f"  load {os.getloadavg()[0]:.1f}", flush=True)
    for case in args.cases:
        print(f"{case:10s} median A first draw {statistics.median(results[case]) * 1e3:8.1f} ms")


if __name__ == "__main__":
    main()
