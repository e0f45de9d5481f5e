#!/usr/bin/env python3
"""Checks every `#include "halvorine/..."` of the tree against one table of
allowed edges, so dependencies keep pointing downwards.

    layering.py [--root DIR]     check the tree (exit 1 and one line per break)
    layering.py --self-test      plant forbidden includes in a scratch tree and
                                 check that each one is caught
"""
import argparse
import os
import re
import sys
import tempfile

# What each Core area may include besides itself.
CORE_AREAS = {
    "base": set(),
    "wire": {"base"},
    "input": {"base"},
    "audio": {"base", "wire"},
    "video": {"base", "wire"},
    "power": {"base", "wire"},
    "pairing": {"base", "wire", "power"},
    "net": {"base", "wire", "pairing", "audio"},
    "session": {"base", "wire", "input", "audio", "video", "power", "pairing", "net"},
    "phone": {"base", "video", "input"},
    "testing": {"base", "audio", "pairing", "net", "session"},
}
PRODUCT_CORE = set(CORE_AREAS) - {"phone", "testing"}
ALL_CORE = set(CORE_AREAS)

# Headers that never belong in the engine's port headers: the ports speak
# domain types only.
PORT_FORBIDDEN_SYSTEM = re.compile(r"^(asio|Q[A-Za-z]*|qt[a-z]*/|X11/|pulse/|libav|libsw|avahi-|systemd/|libsecret/)")

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".cc")
SKIPPED_DIRS = {".git", "build", "node_modules"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def target_of(path):
    """(component, area) that an include path names, or None for others. An
    engine header's area is its folder (ports, testing, capture, ...), or for
    the headers at the top its name (host_model, host_state)."""
    parts = path.split("/")
    if parts[0] != "halvorine" or len(parts) < 3:
        return None
    component = parts[1]
    if component == "core":
        return ("core", parts[2] if len(parts) > 3 else "")
    if component == "engine":
        if len(parts) > 3:
            return ("engine", parts[2])
        return ("engine", os.path.splitext(parts[2])[0])
    return (component, "")


def core_source_area(rel):
    """The Core area of a file under core/, or None."""
    m = re.match(r"^core/(?:include/halvorine/core|src)/([a-z_]+)/", rel)
    return m.group(1) if m else None


def rule_for(rel):
    """(allowed(component, area, rel) -> bool, name of the rule) for a file, or
    None when the file is not under any rule."""
    area = core_source_area(rel)
    if area is not None:
        allowed = CORE_AREAS.get(area, set()) | {area}
        return (lambda c, a: c == "core" and a in allowed,
                f"core/{area} may include core/{{{', '.join(sorted(allowed))}}}")
    if rel.startswith("core/tests/"):
        return (lambda c, a: c == "core", "core tests may include core and core/testing")
    if rel.startswith("bench/"):
        # Benchmarks of the adapters drive them on the real services.
        return (lambda c, a: c in ("core", "engine", "platform"),
                "bench/ may include core (with testing), engine and platform/linux")
    if rel.startswith("fuzz/"):
        return (lambda c, a: c in ("core", "engine"), "fuzz/ may include core (with testing) and engine")
    if rel.startswith("engine/include/halvorine/engine/ports/"):
        return (lambda c, a: (c == "core" and a in PRODUCT_CORE) or (c, a) == ("engine", "ports"),
                "engine ports may include core (not phone/ or testing/) and other ports")
    if rel.startswith(("engine/tests/", "engine/testing/")):
        return (lambda c, a: c == "engine" or (c == "core" and a in PRODUCT_CORE | {"testing"}),
                "engine tests may include engine and core (with testing/, not phone/)")
    if rel.startswith(("engine/src/model/", "engine/include/halvorine/engine/host_model.hpp")):
        return (lambda c, a: (c == "engine" and a != "testing") or (c == "core" and a in PRODUCT_CORE),
                "engine may include core (not phone/ or testing/)")
    if rel.startswith("engine/"):
        # The services below the model know nothing of it: it drives them
        # through their own calls and events, never the other way round.
        return (lambda c, a: (c == "engine" and a not in ("testing", "host_model"))
                or (c == "core" and a in PRODUCT_CORE),
                "engine services may include core (not phone/ or testing/) and engine, never the model (host_model.hpp, src/model/)")
    if rel.startswith("platform/linux/tests/"):
        # Adapters are tested under the engine's own controllers and fakes.
        return (lambda c, a: c in ("platform", "engine") or (c == "core" and a in PLATFORM_CORE | {"testing"}),
                "platform tests may include platform, engine and core/{base,pairing,audio,video,input,power,testing}")
    if rel.startswith("platform/linux/"):
        return (lambda c, a: c == "platform" or (c, a) == ("engine", "ports") or (c == "core" and a in PLATFORM_CORE),
                "platform/linux may include engine ports only and core/{base,pairing,audio,video,input,power}")
    if rel.startswith("runtime/tests/"):
        return (lambda c, a: c in ("runtime", "platform", "engine") or (c == "core" and a in PRODUCT_CORE | {"testing"}),
                "runtime tests may include runtime, platform/linux, engine and core (with testing/)")
    if rel.startswith("runtime/"):
        # The one place the engine meets the adapters: it builds the services,
        # the threads and the model for both programs.
        return (lambda c, a: c in ("runtime", "platform") or (c == "engine" and a != "testing")
                or (c == "core" and a in PRODUCT_CORE),
                "runtime may include engine, platform/linux and core (not phone/ or testing/)")
    if rel.startswith("ui/shared/"):
        return (lambda c, a: c == "ui" or (c, a) == ("core", "base"), "ui/shared may include core/base only")
    if rel.startswith(("ui/host/tests/", "ui/host/testing/")):
        # Tests build controller states from the engine's own types.
        return (lambda c, a: c in ("ui", "engine") or (c == "core" and a in PRODUCT_CORE | {"testing"}),
                "ui/host tests may include ui, engine and core")
    if rel.startswith("ui/host/app/"):
        # The program: the windows over the runtime, which alone knows the
        # engine's threads and the adapters.
        return (lambda c, a: c in ("ui", "runtime") or (c, a) == ("core", "base"),
                "ui/host/app may include ui, runtime and core/base")
    if rel.startswith("ui/host/src/engine/"):
        return (lambda c, a: c == "ui" or (c == "engine" and a != "testing") or (c == "core" and a in PRODUCT_CORE),
                "ui/host's bridge to the engine may include ui, engine and core (not phone/ or testing/)")
    if rel.startswith("ui/host/"):
        # The windows see the engine only as the state their controller
        # holds; src/engine/ is the bridge that drives the model.
        return (lambda c, a: c == "ui" or (c, a) in (("core", "base"), ("engine", "host_state")),
                "ui/host reaches the engine only through src/engine/ (and may name engine/host_state.hpp)")
    if rel.startswith("ui/gallery/"):
        # The gallery draws the windows against the fake controller only.
        return (lambda c, a: c == "ui" or (c, a) == ("core", "base"), "ui/gallery may include ui and core/base")
    if rel.startswith("tools/host/"):
        return (lambda c, a: c == "runtime" or (c == "engine" and a != "testing") or (c == "core" and a in PRODUCT_CORE),
                "tools/host may include runtime, engine and core (not phone/ or testing/)")
    if rel.startswith("tools/phone/tests/"):
        return (lambda c, a: c == "core", "tools/phone tests may include core with phone/ and testing/")
    if rel.startswith("tools/phone/"):
        return (lambda c, a: c == "core" and a != "testing", "tools/phone may include core with phone/, nothing else")
    if rel.startswith("driver/"):
        return (lambda c, a: c == "driver", "driver/ includes nothing of core, engine, platform or ui")
    if rel.startswith("tests/"):
        return (lambda c, a: True, "")
    return None


PLATFORM_CORE = {"base", "pairing", "audio", "video", "input", "power"}


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def check(root):
    breaks = []
    for rel in source_files(root):
        rule = rule_for(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        is_port = rel.startswith("engine/include/halvorine/engine/ports/")
        in_core_src = rel.startswith("core/src/")
        in_engine_src = rel.startswith("engine/src/")
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, path = m.groups()
            if is_port and kind == "<" and PORT_FORBIDDEN_SYSTEM.match(path):
                breaks.append(f"{rel}:{number}: includes <{path}>: engine ports speak domain types only")
                continue
            if kind != '"' or rule is None:
                continue
            target = target_of(path)
            if target is None and in_core_src and "/" in path:
                # A private header of another area, named from the private root.
                area = path.split("/")[0]
                if area in CORE_AREAS:
                    target = ("core", area)
            if target is None and in_engine_src and path.startswith("model/"):
                # The model's private headers are the model's as much as its
                # public one.
                target = ("engine", "host_model")
            if target is None:
                continue
            allowed, name = rule
            if not allowed(*target):
                breaks.append(f'{rel}:{number}: includes "{path}": {name}')
    return breaks


def self_test():
    planted = {
        "core/src/net/planted.cpp": '#include "halvorine/core/phone/frame_decoder.hpp"\n',
        "core/src/base/planted.cpp": '#include "halvorine/platform/secret_service_store.hpp"\n',
        "core/include/halvorine/core/wire/planted.hpp": '#include "halvorine/core/video/video_frame.hpp"\n',
        "core/src/session/planted.cpp": '#include "phone/private.hpp"\n',
        "core/src/testing/planted.cpp": '#include "halvorine/core/phone/pointer_speed.hpp"\n',
        "engine/src/planted.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "engine/include/halvorine/engine/ports/planted.hpp": "#include <X11/Xlib.h>\n",
        "platform/linux/src/planted.cpp": '#include "halvorine/core/net/peer.hpp"\n',
        "ui/shared/planted.cpp": '#include "halvorine/core/wire/wire.hpp"\n',
        "ui/host/src/planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "tools/phone/planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "tools/phone/planted_double.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "tools/phone/tests/planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "driver/src/planted.cpp": '#include "halvorine/core/base/bytes.hpp"\n',
        "tools/host/planted.cpp": '#include "halvorine/core/phone/frame_decoder.hpp"\n',
        "fuzz/planted.cpp": '#include "halvorine/platform/secret_service_store.hpp"\n',
        # The services below the model never reach back up to it.
        "engine/src/listen/planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "engine/src/pairing/planted.cpp": '#include "model/host_model_scope.hpp"\n',
        "engine/include/halvorine/engine/capture/planted.hpp": '#include "halvorine/engine/host_model.hpp"\n',
        "engine/src/planted_runtime.cpp": '#include "halvorine/runtime/host_runtime.hpp"\n',
        # Adapters implement ports and know nothing else of the engine.
        "platform/linux/src/planted_engine.cpp": '#include "halvorine/engine/listen/tls_session_listener.hpp"\n',
        "platform/linux/include/halvorine/platform/planted.hpp": '#include "halvorine/engine/host_model.hpp"\n',
        "platform/linux/src/planted_runtime.cpp": '#include "halvorine/runtime/host_runtime.hpp"\n',
        # The runtime sits below the programs and above no test double.
        "runtime/src/planted.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "runtime/src/planted_ui.cpp": '#include "halvorine/ui/host/host_controller.hpp"\n',
        # A file's name exempts nothing: only the folders do.
        "ui/host/src/host_controller_planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "ui/host/src/main.cpp": '#include "halvorine/runtime/host_runtime.hpp"\n',
        "ui/host/src/planted_port.cpp": '#include "halvorine/engine/ports/settings_store.hpp"\n',
        "ui/host/src/engine/planted.cpp": '#include "halvorine/platform/json_settings_store.hpp"\n',
        "ui/host/app/planted.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "ui/host/app/planted_platform.cpp": '#include "halvorine/platform/x11_display_capture.hpp"\n',
        "tools/host/planted_platform.cpp": '#include "halvorine/platform/json_settings_store.hpp"\n',
    }
    clean = {
        "core/src/session/clean.cpp": '#include "halvorine/core/net/peer.hpp"\n#include "video/ffmpeg.hpp"\n',
        "core/tests/net/clean.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "engine/src/clean.cpp": '#include "halvorine/core/session/host_sessions.hpp"\n',
        "engine/src/listen/clean.cpp": '#include "halvorine/engine/ports/session_listener.hpp"\n'
                                       '#include "halvorine/engine/host_state.hpp"\n',
        "engine/src/model/clean.cpp": '#include "halvorine/engine/host_model.hpp"\n#include "model/host_model_scope.hpp"\n',
        "engine/tests/listen/clean.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "engine/include/halvorine/engine/ports/clean.hpp": "#include <string>\n",
        "platform/linux/src/clean.cpp": '#include "halvorine/engine/ports/display_capture.hpp"\n',
        "platform/linux/tests/clean.cpp": '#include "halvorine/engine/capture/capture_controller.hpp"\n',
        "runtime/src/clean.cpp": '#include "halvorine/engine/host_model.hpp"\n'
                                 '#include "halvorine/engine/listen/tls_session_listener.hpp"\n'
                                 '#include "halvorine/platform/x11_display_capture.hpp"\n',
        "ui/host/include/halvorine/ui/host/clean.hpp": '#include "halvorine/engine/host_state.hpp"\n',
        "ui/host/src/engine/clean.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "ui/host/app/clean.cpp": '#include "halvorine/runtime/host_runtime.hpp"\n#include "halvorine/ui/host/host_shell.hpp"\n',
        "tools/phone/clean.cpp": '#include "halvorine/core/phone/frame_decoder.hpp"\n',
        "tools/phone/tests/clean.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "tools/host/clean.cpp": '#include "halvorine/runtime/host_runtime.hpp"\n#include "halvorine/engine/host_model.hpp"\n',
        "bench/clean.cpp": '#include "halvorine/platform/xtest_input_poster.hpp"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**planted, **clean}.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write("// planted\n" + text)
        breaks = check(root)
    failures = []
    for rel in planted:
        if not any(b.startswith(f"{rel}:2: ") for b in breaks):
            failures.append(f"not caught: {rel}")
    for rel in clean:
        failures += [f"wrongly refused: {b}" for b in breaks if b.startswith(rel)]
    for line in failures:
        print(line)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    breaks = check(os.path.abspath(args.root))
    for line in breaks:
        print(line)
    return 1 if breaks else 0


if __name__ == "__main__":
    sys.exit(main())
