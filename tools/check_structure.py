#!/usr/bin/env python3
"""Checks the layering of the tree; exits non-zero, naming each fault, when
  - the libraries' links form a cycle;
  - a folder split by concern (the toolkit) holds a source directly, or a
    subfolder of it holds sources of more than one library;
  - a folder includes a header of a folder above it (the table below);
  - a library's file includes a header of another library it does not link,
    directly or through the libraries it links;
  - a file outside the window layer (platform/) includes a Qt header: Qt is
    the layer's business, and benchmarks reach Qt's drawing through the
    layer's reference library;
  - an output dialog, or a review window or palette, reaches the program
    past the services it is handed: it includes the main frame's or the
    application object's header (an output dialog: any header of the main
    frame), or calls the application's or main window's global accessor,
    outside the files that implement those services;
  - two folders include each other (a tie) and the tie is not one of those
    that stay (KNOWN_TIES), or a tie listed there no longer stands.

usage: check_structure.py <source dir> <libraries.txt written by cmake/StructureGraph.cmake>
"""

import os
import re
import sys

# What each lower folder may include, by the first folder of the include
# path. The folders above these (shell, output, review, app) are held by the
# library rule instead.
ALLOWED_INCLUDES = {
    "Src/foundation": {"foundation"},
    "Src/fileio": {"foundation", "fileio"},
    "Src/engine": {"foundation", "fileio", "engine"},
    "Src/managers": {"foundation", "fileio", "engine", "managers"},
    "platform": {"foundation", "platform"},
    "toolkit": {"foundation", "fileio", "platform", "toolkit"},
    "movie": {"foundation", "platform", "movie"},
}
# The window side reaches the core through the development facade and the
# review window's services only.
CORE_FOLDERS = {"engine", "managers"}
CORE_GATES = ("shell/facade/", "review/frame/ReviewViewServices.")
WINDOW_SIDE = ("shell/", "output/", "review/", "app/")
INCLUDE_ROOTS = ("", "Src/")
# Folders whose sources live in subfolders by concern, each subfolder
# building into one library.
SPLIT_BY_CONCERN = ("toolkit",)
# Libraries that leave one of their links to their users on purpose: the
# movie objects take the foundation copy of the library built of them, the
# shell services the window layer or its core, whichever the user has.
LEFT_TO_USERS = {
    "movie_objects": {"foundation", "foundation_pic"},
    "platform_shell": {"platform_core", "LumitraPlatform"},
}
# The output dialogs take what they need of the program through the services
# the shell hands in (shell/app/OutputServices.h); the review window and its
# palettes through theirs (review/frame/ReviewViewServices.h,
# review/frame/ReviewFrameHost.h, review/palettes/*Links.h), whose program
# implementations are the only files there that reach it.
HANDED_SERVICES = {
    "output": {
        "refused": ("shell/frame/", "shell/app/CLumitraApp.h"),
        "implementations": (),
    },
    "review": {
        "refused": ("shell/frame/CMainFrame.h", "shell/app/CLumitraApp.h"),
        "implementations": ("review/frame/MainFrameReviewHost.cpp", "review/frame/ReviewPalettes.cpp",
                            "review/frame/ReviewViewServices.cpp", "review/palettes/ApplicationPaletteServices.cpp"),
    },
}
# Folders that include each other: a file of one includes a header of the
# other, and a file of the other a header of the first. Folders are compared whole
# (with their subfolders), and a folder's own files against each of its
# subfolders. These ties stay, each for its reason; any other is a fault, and
# so is one listed here that no longer stands, so that a tie once broken is
# held broken.
TIE_FOLDERS = ("Src", "platform", "toolkit", "movie", "shell", "output", "review", "app", "tests", "bench", "fuzz")
# Where the tests, benchmarks and fuzz targets find their support ("support/...").
TEST_INCLUDE_ROOT = "tests"
KNOWN_TIES = {
    ("output", "output/print"): "output/ holds the output dialogs' shared progress dialog, which printing runs "
                                "under, and their door (COutputDialogs), which opens the print dialog",
    ("toolkit/pictures", "toolkit/records"): "one library: the codecs write the EXIF and adjustment records, and "
                                             "the records read files and hold pictures through the pictures' parts",
}
SINGLETON_CALL = re.compile(r'\b(GetLumitraApp|GetMainFrame|AfxGetApp|AfxGetMainWnd)\s*\(')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<((?:Qt\w*/)?Q\w*(?:\.h)?)>', re.MULTILINE)
# Where Qt may be included: the layer, and the layer's own tests, whose peers
# (another program on the clipboard) are Qt programs. Build trees and
# hidden folders are not looked at.
QT_ALLOWED = ("platform/", "tests/platform/")


def read_libraries(path):
    libraries = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            line = line.rstrip("\n")
            if not line:
                continue
            name, source_dir, links, sources = line.split("|")
            libraries[name] = {
                "dir": source_dir,
                "links": [link for link in links.split(",") if link],
                "sources": [source for source in sources.split(",") if source],
            }
    for library in libraries.values():
        library["links"] = [link for link in library["links"] if link in libraries]
    return libraries


def find_cycles(libraries):
    """Each cycle once, as the list of libraries along it."""
    cycles, state, stack = [], {}, []

    def visit(name):
        state[name] = "open"
        stack.append(name)
        for link in libraries[name]["links"]:
            if state.get(link) == "open":
                cycles.append(stack[stack.index(link):] + [link])
            elif link not in state:
                visit(link)
        stack.pop()
        state[name] = "done"

    sys.setrecursionlimit(10000)
    for name in sorted(libraries):
        if name not in state:
            visit(name)
    return cycles


def reachable(libraries):
    reach = {}

    def walk(name):
        if name in reach:
            return reach[name]
        reach[name] = set()  # a cycle is reported on its own
        found = {name}
        for link in libraries[name]["links"]:
            found |= walk(link)
        reach[name] = found
        return found

    for name in libraries:
        walk(name)
    return reach


def owners_of_files(libraries):
    """The libraries each project file belongs to: a source to the libraries
    built of it, a header to those of the source of its name beside it (a
    header without one declares records and interfaces, needing no link)."""
    owner = {}
    for name, library in libraries.items():
        for source in library["sources"]:
            owner.setdefault(source, set()).add(name)
    for source, names in list(owner.items()):
        header = os.path.splitext(source)[0] + ".h"
        if os.path.isfile(header):
            owner.setdefault(header, set()).update(names)
    return owner


def resolve(root, include):
    for prefix in INCLUDE_ROOTS:
        path = os.path.join(root, prefix, include)
        if os.path.isfile(path):
            return os.path.normpath(path)
    return None


def project_files(root, top):
    for folder, _, files in os.walk(os.path.join(root, top)):
        for entry in files:
            if entry.endswith((".h", ".cpp", ".cc", ".c")):
                yield os.path.join(folder, entry)


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return INCLUDE.findall(text.read())


def check_folders(root):
    faults = []
    for folder, allowed in ALLOWED_INCLUDES.items():
        for path in project_files(root, folder):
            for include in includes_of(path):
                top = include.split("/")[0]
                if "/" in include and top not in allowed and resolve(root, include):
                    faults.append(f"upward include: {os.path.relpath(path, root)} includes \"{include}\"")
    for top in WINDOW_SIDE:
        for path in project_files(root, top):
            relative = os.path.relpath(path, root)
            if relative.startswith(CORE_GATES):
                continue
            for include in includes_of(path):
                if include.split("/")[0] in CORE_FOLDERS:
                    faults.append(f"core reached past the facade: {relative} includes \"{include}\"")
    return faults


def check_handed_services(root):
    faults = []
    for folder, rule in HANDED_SERVICES.items():
        for path in project_files(root, folder):
            relative = os.path.relpath(path, root)
            if relative in rule["implementations"]:
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                source = text.read()
            for include in INCLUDE.findall(source):
                if include.startswith(rule["refused"]):
                    faults.append(f"{folder} past its services: {relative} includes \"{include}\"")
            for name in sorted(set(SINGLETON_CALL.findall(source))):
                faults.append(f"{folder} past its services: {relative} calls {name}()")
    return faults


def folder_and_parents(folder):
    parts = folder.split("/")
    return ["/".join(parts[:count]) for count in range(1, len(parts) + 1)]


def inside(folder, other):
    return (folder + "/").startswith(other + "/")


def folder_ties(root):
    """Each pair of folders that include each other, as a sorted pair."""
    edges = set()
    for top in TIE_FOLDERS:
        for path in project_files(root, top):
            source = os.path.dirname(os.path.relpath(path, root))
            for include in includes_of(path):
                target = (resolve(root, include) or resolve(os.path.join(root, TEST_INCLUDE_ROOT), include)
                          or resolve(os.path.dirname(path), include))
                if not target:
                    continue
                header = os.path.dirname(os.path.relpath(target, root))
                for a in folder_and_parents(source):
                    for b in folder_and_parents(header):
                        # A folder's own files against its subfolders, never a folder against itself.
                        if a == b or (inside(b, a) and a != source) or (inside(a, b) and b != header):
                            continue
                        edges.add((a, b))
    return {tuple(sorted(edge)) for edge in edges if (edge[1], edge[0]) in edges}


def check_ties(root):
    ties = folder_ties(root)
    faults = [f"folders include each other: {a} and {b}" for a, b in sorted(ties - KNOWN_TIES.keys())]
    faults += [f"tie no longer stands, take it out of KNOWN_TIES: {a} and {b}"
               for a, b in sorted(KNOWN_TIES.keys() - ties)]
    return faults


def check_split_folders(libraries, root):
    faults = []
    owner = owners_of_files(libraries)
    for top in SPLIT_BY_CONCERN:
        folder = os.path.join(root, top)
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry)
            if os.path.isfile(path) and entry.endswith((".h", ".cpp", ".cc", ".c")):
                faults.append(f"source outside a concern's folder: {top}/{entry}")
            elif os.path.isdir(path):
                names = set()
                for source in project_files(folder, entry):
                    if source.endswith((".cpp", ".cc", ".c")):
                        names |= owner.get(os.path.normpath(source), set())
                if len(names) > 1:
                    faults.append(f"folder of more than one library: {top}/{entry} ({', '.join(sorted(names))})")
    return faults


def check_qt_includes(root):
    faults = []
    for entry in sorted(os.listdir(root)):
        if entry.startswith((".", "build")) or not os.path.isdir(os.path.join(root, entry)):
            continue
        for path in project_files(root, entry):
            relative = os.path.relpath(path, root)
            if relative.startswith(QT_ALLOWED):
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for header in QT_INCLUDE.findall(text.read()):
                    faults.append(f"Qt outside the window layer: {relative} includes <{header}>")
    return faults


def check_library_includes(libraries, root):
    faults = []
    owner = owners_of_files(libraries)
    reach = reachable(libraries)
    for path, names in sorted(owner.items()):
        for include in includes_of(path):
            others = owner.get(resolve(root, include))
            if not others:
                continue
            for name in sorted(names):
                if not others & (reach[name] | LEFT_TO_USERS.get(name, set())):
                    faults.append(f"include without a link: {os.path.relpath(path, root)} ({name}) includes "
                                  f"\"{include}\" of {' or '.join(sorted(others))}")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, graph = os.path.abspath(sys.argv[1]), sys.argv[2]
    libraries = read_libraries(graph)
    faults = [f"library cycle: {' -> '.join(cycle)}" for cycle in find_cycles(libraries)]
    faults += check_split_folders(libraries, root)
    faults += check_folders(root)
    faults += check_library_includes(libraries, root)
    faults += check_qt_includes(root)
    faults += check_handed_services(root)
    faults += check_ties(root)
    for fault in faults:
        print(fault)
    print(f"{len(libraries)} libraries, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
