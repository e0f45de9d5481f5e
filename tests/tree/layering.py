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
    """(component, area) that an include path names, or None for others."""
    parts = path.split("/")
    if parts[0] != "halvorine" or len(parts) < 3:
        return None
    component = parts[1]
    if component == "core":
        return ("core", parts[2] if len(parts) > 3 else "")
    if component == "engine":
        if len(parts) > 3 and parts[2] == "ports":
            return ("engine", "ports")
        if len(parts) > 3 and parts[2] == "testing":
            return ("engine", "testing")
        return ("engine", "")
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
        return (lambda c, a: c == "engine" or (c == "core" and a != "phone"),
                "engine tests may include engine and core (with testing/, not phone/)")
    if rel.startswith("engine/"):
        return (lambda c, a: (c == "engine" and a != "testing") or (c == "core" and a in PRODUCT_CORE),
                "engine may include core (not phone/ or testing/)")
    if rel.startswith("platform/linux/tests/"):
        return (lambda c, a: c in ("platform", "engine") or (c == "core" and a in PLATFORM_CORE | {"testing"}),
                "platform tests may include what platform/linux may, and core/testing")
    if rel.startswith("platform/linux/"):
        return (lambda c, a: c in ("platform", "engine") and a != "testing" or (c == "core" and a in PLATFORM_CORE),
                "platform/linux may include engine ports and core/{base,pairing,audio,video,input,power}")
    if rel.startswith("ui/shared/"):
        return (lambda c, a: c == "ui" or (c, a) == ("core", "base"), "ui/shared may include core/base only")
    if rel.startswith(("ui/host/tests/", "ui/host/testing/")):
        # Tests build controller states from the engine's own types.
        return (lambda c, a: c in ("ui", "engine") or (c == "core" and a in PRODUCT_CORE | {"testing"}),
                "ui/host tests may include ui, engine and core")
    if rel.startswith("ui/host/"):
        # The window reaches the engine only through its controller object
        # (and main(), which builds both).
        name = os.path.basename(rel)
        if name.startswith(("host_controller", "main.")):
            return (lambda c, a: c in ("ui", "engine", "platform") or (c == "core" and a in PRODUCT_CORE),
                    "ui/host's controller may include engine, platform/linux, ui and core")
        return (lambda c, a: c == "ui" or (c, a) == ("core", "base"),
                "ui/host reaches the engine only through host_controller")
    if rel.startswith("ui/gallery/"):
        # The gallery draws the windows against the fake controller only.
        return (lambda c, a: c == "ui" or (c, a) == ("core", "base"), "ui/gallery may include ui and core/base")
    if rel.startswith("tools/host/"):
        return (lambda c, a: c in ("engine", "platform") and a != "testing" or (c == "core" and a in PRODUCT_CORE),
                "tools/host may include engine, platform/linux and core (not phone/ or testing/)")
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
    }
    clean = {
        "core/src/session/clean.cpp": '#include "halvorine/core/net/peer.hpp"\n#include "video/ffmpeg.hpp"\n',
        "core/tests/net/clean.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "engine/src/clean.cpp": '#include "halvorine/core/session/host_sessions.hpp"\n',
        "engine/include/halvorine/engine/ports/clean.hpp": "#include <string>\n",
        "ui/host/src/host_controller.cpp": '#include "halvorine/engine/host_model.hpp"\n',
        "tools/phone/clean.cpp": '#include "halvorine/core/phone/frame_decoder.hpp"\n',
        "tools/phone/tests/clean.cpp": '#include "halvorine/core/testing/fake_connection.hpp"\n',
        "tools/host/clean.cpp": '#include "halvorine/platform/secret_service_store.hpp"\n',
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
