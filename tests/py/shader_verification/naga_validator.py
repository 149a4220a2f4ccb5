"""naga, the WGSL validator inside the pinned wgpu wheel, as the tests ask it:
a function that says whether a shader text is accepted, on a device made once
with the optional features the programs may enable."""

import wgpu


def naga_acceptor(features=()):
    adapter = wgpu.gpu.request_adapter_sync(power_preference="low-power")
    device = adapter.request_device_sync(required_features=[f for f in features if f in adapter.features])

    def accepts(source):
        try:
            device.create_shader_module(code=source)
        except Exception:  # naga's refusal, whatever its class
            return False
        return True

    return accepts
