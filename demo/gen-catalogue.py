#!/usr/bin/env python3
"""Generates the demo catalogue: package trees for a small made-up distribution, packed and
signed with zuk-build into two repositories, plus the list of packages the demo installs.

usage: gen-catalogue.py --zuk-build EXE --key KEY.pem --cert CERT.pem --work DIR --out DIR

Writes OUT/main/*.zuk and OUT/extra/*.zuk (not indexed) and OUT/installs.txt, one
"NAME VERSION [VARIANT]" line per package to install, older versions first so that they have
updates. Everything is derived from a fixed seed: two runs give the same catalogue.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

CREATOR = "Zum Demo Packagers <packagers@demo.invalid>"
ARCH = "x86_64"

# Shared libraries: name, soname stem, description, dependencies.
LIBRARIES = [
    ("zlib", "libz", "Lossless data compression library", []),
    ("bzip2-libs", "libbz2", "Block-sorting compression library", []),
    ("xz-libs", "liblzma", "LZMA compression library", []),
    ("zstd-libs", "libzstd", "Fast real-time compression library", []),
    ("libffi", "libffi", "Portable foreign function interface library", []),
    ("expat", "libexpat", "Stream-oriented XML parser library", []),
    ("pcre2", "libpcre2-8", "Perl-compatible regular expression library", []),
    ("ncurses", "libncursesw", "Terminal handling library with wide character support", []),
    ("readline", "libreadline", "Line editing and history library", ["ncurses"]),
    ("libedit", "libedit", "Command line editing library (BSD licensed)", ["ncurses"]),
    ("sqlite", "libsqlite3", "Self-contained SQL database engine", ["readline"]),
    ("libpng", "libpng16", "Portable Network Graphics image library", ["zlib"]),
    ("libjpeg-turbo", "libjpeg", "JPEG image codec with SIMD acceleration", []),
    ("libtiff", "libtiff", "Tag Image File Format library", ["libjpeg-turbo", "zlib", "xz-libs"]),
    ("libwebp", "libwebp", "WebP image format library", []),
    ("libxml2", "libxml2", "XML parsing and toolkit library", ["zlib", "xz-libs"]),
    ("libxslt", "libxslt", "XSLT transformation library", ["libxml2"]),
    ("nettle", "libnettle", "Low-level cryptographic library", []),
    ("gnutls", "libgnutls", "Transport Layer Security library", ["nettle", "zlib"]),
    ("curl-libs", "libcurl", "Client-side URL transfer library", ["gnutls", "zlib", "zstd-libs"]),
    ("libevent", "libevent", "Asynchronous event notification library", []),
    ("glib2", "libglib-2.0", "Low-level core library of GTK and GNOME", ["libffi", "pcre2", "zlib"]),
    ("freetype", "libfreetype", "Font rendering engine", ["libpng", "zlib", "bzip2-libs"]),
    ("fontconfig", "libfontconfig", "Font configuration and customisation library", ["freetype", "expat"]),
    ("harfbuzz", "libharfbuzz", "OpenType text shaping engine", ["freetype", "glib2"]),
    ("pixman", "libpixman-1", "Low-level pixel manipulation library", []),
    ("cairo", "libcairo", "2D vector graphics library", ["pixman", "fontconfig", "libpng"]),
    ("pango", "libpango-1.0", "Layout and rendering of internationalised text", ["cairo", "harfbuzz", "glib2"]),
    ("gdk-pixbuf", "libgdk_pixbuf-2.0", "Image loading library for GTK", ["glib2", "libpng", "libjpeg-turbo", "libtiff"]),
    ("atk", "libatk-1.0", "Accessibility toolkit", ["glib2"]),
    ("gtk3", "libgtk-3", "GTK graphical user interface toolkit, version 3", ["pango", "gdk-pixbuf", "atk", "cairo"]),
    ("libogg", "libogg", "Ogg bitstream container library", []),
    ("libvorbis", "libvorbis", "Vorbis general audio compression codec", ["libogg"]),
    ("flac-libs", "libFLAC", "Free Lossless Audio Codec library", ["libogg"]),
    ("alsa-lib", "libasound", "Advanced Linux Sound Architecture library", []),
    ("dbus-libs", "libdbus-1", "Message bus system library", ["expat"]),
    ("libarchive", "libarchive", "Multi-format archive and compression library", ["zlib", "bzip2-libs", "xz-libs", "zstd-libs", "expat"]),
    ("lua-libs", "liblua5.4", "Lua interpreter library", ["readline"]),
]

# Programs: name, description, dependencies, repository.
PROGRAMS = [
    ("nano", "Small, friendly text editor inspired by Pico", ["ncurses"], "main"),
    ("vim", "Vi IMproved, a highly configurable text editor", ["ncurses"], "main"),
    ("editor", "Simple line-oriented text editor for scripts and terminals", ["libedit"], "main"),
    ("emacs", "Extensible, customisable, self-documenting text editor", ["ncurses", "libxml2", "gnutls"], "main"),
    ("less", "Pager for viewing text one screenful at a time", ["ncurses", "pcre2"], "main"),
    ("grep", "Searches files for lines matching a pattern", ["pcre2"], "main"),
    ("sed", "Stream editor for filtering and transforming text", [], "main"),
    ("gawk", "GNU awk, a pattern scanning and processing language", ["readline"], "main"),
    ("tar", "Archiving utility for tape and file archives", [], "main"),
    ("gzip", "Compression utility using the deflate algorithm", ["zlib"], "main"),
    ("bzip2", "High-quality block-sorting file compressor", ["bzip2-libs"], "main"),
    ("xz", "Command line tools for LZMA compressed files", ["xz-libs"], "main"),
    ("zstd", "Fast lossless compression command line tool", ["zstd-libs"], "main"),
    ("bsdtar", "Archiver for many formats built on libarchive", ["libarchive"], "main"),
    ("curl", "Command line tool for transferring data with URLs", ["curl-libs"], "main"),
    ("wget", "Retrieves files from the web over HTTP, HTTPS and FTP", ["gnutls", "pcre2"], "main"),
    ("git", "Fast, scalable, distributed revision control system", ["curl-libs", "expat", "pcre2", "zlib", "less"], "main"),
    ("rsync", "Fast incremental file transfer and synchronisation", ["zlib", "zstd-libs"], "main"),
    ("openssh-client", "Secure shell client for remote login and file copies", ["zlib", "libedit"], "main"),
    ("htop", "Interactive process viewer for the terminal", ["ncurses"], "main"),
    ("tmux", "Terminal multiplexer with sessions, windows and panes", ["ncurses", "libevent"], "main"),
    ("screen", "Full-screen window manager for terminals", ["ncurses"], "main"),
    ("mc", "Midnight Commander, a visual file manager", ["glib2", "ncurses"], "main"),
    ("sqlite-tools", "Command line shell for SQLite databases", ["sqlite", "readline"], "main"),
    ("python3", "Interactive high-level object-oriented language, version 3", ["libffi", "zlib", "sqlite", "readline", "xz-libs", "bzip2-libs", "expat"], "main"),
    ("perl", "Larry Wall's Practical Extraction and Report Language", ["zlib", "bzip2-libs"], "main"),
    ("lua", "Simple, extensible, embeddable programming language", ["lua-libs"], "main"),
    ("jq", "Lightweight command line JSON processor", [], "main"),
    ("tree", "Lists the contents of directories in a tree-like format", [], "main"),
    ("file", "Determines the type of a file from its contents", ["zlib"], "main"),
    ("man-db", "Tools for reading manual pages", ["less", "gzip"], "main"),
    ("man-pages", "Linux manual pages for system calls and library functions", [], "main"),
    ("imagemagick", "Image manipulation programs for many formats", ["libpng", "libjpeg-turbo", "libtiff", "libwebp", "freetype"], "main"),
    ("feh", "Fast and light image viewer for X", ["libpng", "libjpeg-turbo", "curl-libs"], "main"),
    ("audioplay", "Command line audio player for Ogg, FLAC and WAV files", ["libvorbis", "flac-libs", "alsa-lib"], "extra"),
    ("notes", "Plain-text note keeper with tags and full-text search", ["sqlite", "gtk3"], "extra"),
    ("calcpad", "Desktop calculator with history and unit conversion", ["gtk3"], "extra"),
    ("paint-lite", "Simple raster painting program", ["gtk3", "libpng", "libjpeg-turbo"], "extra"),
    ("dbus-tools", "Utilities for inspecting and calling the message bus", ["dbus-libs", "glib2"], "main"),
    ("kanban-tui", "Kanban board for the terminal, na\u00efvely simple and fast", ["ncurses", "sqlite"], "extra"),
    ("weather-cli", "Shows the weather forecast in the terminal", ["curl-libs"], "extra"),
    ("diffstat", "Produces a histogram of changes from a diff", [], "main"),
    ("patch", "Applies a diff file to an original", [], "main"),
    ("make", "Utility for directing compilation", [], "main"),
    ("ctags", "Generates tag files of source code definitions", [], "main"),
]

# Programs with a variant: name, default description, variant description, variant,
# dependencies of the default build, extra dependencies of the variant.
VARIANTS = [
    ("viewer", "Image viewer for the terminal, drawing with block characters",
     "Image viewer with a GTK window, thumbnails and slide shows", "gtk",
     ["libpng", "libjpeg-turbo", "ncurses"], ["gtk3"]),
    ("vim-gui", "Vi IMproved with its own small terminal interface",
     "Vi IMproved with a GTK graphical interface (gvim)", "gtk", ["ncurses"], ["gtk3"]),
    ("emacs-ui", "Emacs front end for the Linux console",
     "Emacs front end with a GTK window, menus and toolbars", "gtk", ["emacs"], ["gtk3"]),
]

# Services with configuration files and scripts: name, description, dependencies,
# configuration files {path: text}.
SERVICES = [
    ("nginx", "Small, powerful, scalable web and proxy server", ["pcre2", "zlib", "gnutls"],
     {"/etc/nginx/nginx.conf": "worker_processes auto;\nevents { worker_connections 768; }\n"
      "http {\n    include /etc/nginx/mime.types;\n    access_log /var/log/nginx/access.log;\n}\n",
      "/etc/nginx/mime.types": "types {\n    text/html html htm;\n    text/css css;\n"
      "    image/png png;\n}\n"}),
    ("lighttpd", "Fast web server with minimal memory footprint", ["pcre2", "zlib"],
     {"/etc/lighttpd/lighttpd.conf": "server.document-root = \"/srv/www\"\nserver.port = 80\n"}),
    ("openssh-server", "Secure shell server for remote logins", ["openssh-client", "zlib"],
     {"/etc/ssh/sshd_config": "Port 22\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"}),
    ("cronie", "Daemon that runs commands at scheduled times", [],
     {"/etc/crontab": "SHELL=/bin/sh\n# m h dom mon dow user command\n17 * * * * root run-parts /etc/cron.hourly\n"}),
    ("rsyslog", "Reliable system and kernel logging daemon", ["zlib"],
     {"/etc/rsyslog.conf": "module(load=\"imuxsock\")\n*.info;mail.none /var/log/messages\n"}),
    ("chrony", "Versatile implementation of the Network Time Protocol", ["gnutls"],
     {"/etc/chrony.conf": "pool pool.ntp.org iburst\ndriftfile /var/lib/chrony/drift\nmakestep 1.0 3\n"}),
    ("dnsmasq", "Lightweight DNS forwarder and DHCP server", ["dbus-libs"],
     {"/etc/dnsmasq.conf": "domain-needed\nbogus-priv\n#interface=eth0\n"}),
    ("postgresql-lite", "Object-relational SQL database server (demo build)", ["readline", "libxml2", "zlib"],
     {"/etc/postgresql/postgresql.conf": "listen_addresses = 'localhost'\nmax_connections = 100\n",
      "/etc/postgresql/pg_hba.conf": "local all all peer\n"}),
    ("mosquitto", "Message broker for the MQTT protocol", ["gnutls"],
     {"/etc/mosquitto/mosquitto.conf": "listener 1883 localhost\npersistence true\n"}),
    ("avahi", "Service discovery on the local network", ["dbus-libs", "libevent", "expat"],
     {"/etc/avahi/avahi-daemon.conf": "[server]\nuse-ipv4=yes\nuse-ipv6=yes\n"}),
]

# Python modules: short name, description, dependencies other than python3.
PYTHON = [
    ("six", "Python 2 and 3 compatibility utilities", []),
    ("idna", "Internationalised Domain Names in Applications", []),
    ("certifi", "Root certificates for validating TLS hosts", []),
    ("chardet", "Universal character encoding detector", []),
    ("urllib3", "HTTP library with thread-safe connection pooling", ["idna", "certifi"]),
    ("requests", "Elegant and simple HTTP library for Python", ["urllib3", "idna", "certifi", "chardet"]),
    ("markupsafe", "Implements a string object that escapes HTML", []),
    ("jinja2", "Small but fast and easy to use template engine", ["markupsafe"]),
    ("yaml", "YAML parser and emitter for Python", []),
    ("pygments", "Syntax highlighting package written in Python", []),
    ("docutils", "Text processing system for reStructuredText", []),
    ("setuptools", "Easily download, build, install and upgrade Python packages", []),
    ("wheel", "Built-package format for Python", ["setuptools"]),
    ("pip", "The Python package installer", ["setuptools", "wheel"]),
    ("numpy", "Fundamental package for array computing", []),
    ("dateutil", "Extensions to the standard datetime module", ["six"]),
    ("pytz", "World timezone definitions", []),
    ("lxml", "Pythonic binding for libxml2 and libxslt", []),
    ("pillow", "Python Imaging Library (fork)", []),
    ("pycparser", "C parser written in pure Python", []),
    ("cffi", "Foreign Function Interface for calling C code", ["pycparser"]),
    ("cryptography", "Cryptographic recipes and primitives", ["cffi"]),
    ("click", "Composable command line interface toolkit", []),
    ("itsdangerous", "Safely pass data to untrusted environments and back", []),
    ("werkzeug", "Comprehensive WSGI web application library", ["markupsafe"]),
    ("flask", "Lightweight WSGI web application framework", ["werkzeug", "jinja2", "itsdangerous", "click"]),
    ("toml", "Python library for Tom's Obvious, Minimal Language", []),
    ("pyparsing", "Library for building grammars and parsers", []),
    ("packaging", "Core utilities for Python packages", ["pyparsing"]),
    ("psutil", "Cross-platform process and system utilities", []),
    ("serial", "Serial port access for Python", []),
    ("dbus", "Python bindings for the D-Bus message bus", []),
    ("gobject", "Python bindings for GObject introspection", []),
    ("cairo", "Python bindings for the Cairo graphics library", []),
    ("tqdm", "Fast, extensible progress bar for loops", []),
    ("pexpect", "Controls interactive programs in a pseudo-terminal", ["ptyprocess"]),
    ("ptyprocess", "Runs a subprocess in a pseudo terminal", []),
    ("babel", "Internationalisation utilities", ["pytz"]),
    ("colorama", "Cross-platform coloured terminal text", []),
    ("rich", "Rich text and beautiful formatting in the terminal", ["pygments", "colorama"]),
    ("sqlalchemy", "SQL toolkit and object relational mapper", []),
    ("attrs", "Classes without boilerplate", []),
]
PYTHON_LIBS = {"lxml": ["libxml2", "libxslt"], "pillow": ["libjpeg-turbo", "libpng", "libtiff"],
               "cffi": ["libffi"], "dbus": ["dbus-libs", "glib2"], "gobject": ["glib2"],
               "cairo": ["cairo"], "cryptography": ["nettle"]}

# Perl modules: name, description, dependencies other than perl.
PERL = [
    ("perl-uri", "Uniform Resource Identifiers (absolute and relative)", []),
    ("perl-encode-locale", "Determines the locale encoding", []),
    ("perl-timedate", "Date formatting and parsing subroutines", []),
    ("perl-http-date", "Date conversion routines for HTTP", ["perl-timedate"]),
    ("perl-lwp-mediatypes", "Guesses the media type of a file or URL", []),
    ("perl-http-message", "HTTP style message objects", ["perl-uri", "perl-http-date", "perl-encode-locale", "perl-lwp-mediatypes"]),
    ("perl-html-tagset", "Data tables useful in parsing HTML", []),
    ("perl-html-parser", "HTML parser class", ["perl-html-tagset"]),
    ("perl-libwww", "The World-Wide Web library for Perl", ["perl-http-message", "perl-html-parser", "perl-uri"]),
    ("perl-json", "JSON encoder and decoder", []),
    ("perl-yaml", "YAML Ain't Markup Language for Perl", []),
    ("perl-dbi", "Database independent interface for Perl", []),
    ("perl-dbd-sqlite", "Self-contained RDBMS in a DBI driver", ["perl-dbi", "sqlite"]),
    ("perl-xml-parser", "Perl module for parsing XML documents", ["expat"]),
    ("perl-text-csv", "Comma-separated values manipulator", []),
    ("perl-try-tiny", "Minimal try/catch with proper preservation of $@", []),
    ("perl-moo", "Minimalist object orientation with Moose compatibility", ["perl-try-tiny"]),
    ("perl-file-which", "Portable implementation of the which utility", []),
    ("perl-term-readkey", "Simple terminal control", []),
    ("perl-net-ssleay", "Perl bindings for TLS", ["gnutls"]),
    ("perl-io-socket-ssl", "TLS sockets for IO::Socket", ["perl-net-ssleay", "perl-uri"]),
    ("perl-mime-types", "Definition of MIME types", []),
    ("perl-datetime", "Date and time object for Perl", ["perl-try-tiny"]),
    ("perl-test-simple", "Basic utilities for writing tests", []),
    ("perl-getopt-long", "Extended processing of command line options", []),
]

FONTS = [
    ("fonts-dejavu", "DejaVu", "Vera-based fonts with wide Unicode coverage"),
    ("fonts-liberation", "Liberation", "Fonts metric-compatible with Arial, Times and Courier"),
    ("fonts-noto", "Noto", "Noto fonts covering all the world's scripts"),
    ("fonts-noto-cjk", "NotoSansCJK", "Noto fonts for Chinese, Japanese and Korean"),
    ("fonts-noto-emoji", "NotoColorEmoji", "Colour emoji font from the Noto family"),
    ("fonts-hack", "Hack", "Typeface designed for source code"),
    ("fonts-firacode", "FiraCode", "Monospaced font with programming ligatures"),
    ("fonts-cantarell", "Cantarell", "Contemporary humanist sans serif font"),
    ("fonts-roboto", "Roboto", "Neo-grotesque sans serif typeface family"),
    ("fonts-inter", "Inter", "Typeface carefully crafted for computer screens"),
    ("fonts-jetbrains-mono", "JetBrainsMono", "Typeface made for developers"),
    ("fonts-source-code-pro", "SourceCodePro", "Monospaced font family for user interfaces"),
    ("fonts-open-sans", "OpenSans", "Humanist sans serif with a friendly appearance"),
    ("fonts-terminus", "Terminus", "Clean fixed-width bitmap font for long work"),
    ("fonts-ibm-plex", "IBMPlex", "Corporate typeface family of IBM"),
]

GAMES = [
    ("nethack", "Dungeon exploration game with ASCII graphics", ["ncurses"]),
    ("crawl", "Dungeon Crawl Stone Soup, a roguelike adventure", ["ncurses", "sqlite", "lua-libs"]),
    ("angband", "Single-player, text-based dungeon simulation game", ["ncurses"]),
    ("bsdgames", "Collection of classic text-based games", ["ncurses"]),
    ("moon-buggy", "Drive a car across the surface of the moon", ["ncurses"]),
    ("ninvaders", "Space invaders clone for the terminal", ["ncurses"]),
    ("greed", "Eat as much of the screen as you can", ["ncurses"]),
    ("sudoku-tui", "Sudoku puzzles to solve in the terminal", ["ncurses"]),
    ("mines", "Clear the minefield without triggering a mine", ["gtk3"]),
    ("solitaire", "Collection of patience card games", ["gtk3"]),
    ("chess-board", "Chess board with a built-in engine", ["gtk3"]),
    ("tetrominoes", "Falling block puzzle game", ["gtk3", "libvorbis"]),
    ("mahjongg", "Tile-matching game with several layouts", ["gtk3"]),
    ("frotz", "Interpreter for Infocom and other Z-machine games", ["ncurses"]),
    ("freeciv-client", "Civilisation-building strategy game client", ["gtk3", "curl-libs", "zlib"]),
]

THEMES = [
    ("icon-theme-papirus", "Papirus", "Free and open source SVG icon theme"),
    ("icon-theme-adwaita", "Adwaita", "Default icon theme of the desktop"),
    ("gtk-theme-arc", "Arc", "Flat theme with transparent elements"),
    ("gtk-theme-materia", "Materia", "Material Design theme for the desktop"),
    ("cursor-theme-breeze", "Breeze", "Breeze mouse cursor theme"),
    ("sound-theme-freedesktop", "freedesktop", "Standard sound theme of the desktop"),
    ("wallpapers-nature", "nature", "Collection of landscape photographs as wallpapers"),
    ("wallpapers-abstract", "abstract", "Collection of abstract desktop backgrounds"),
]
THEME_DEPS = {"icon": ["gtk3"], "gtk-": ["gtk3"], "cursor": [], "sound": ["libvorbis"], "wallpaper": []}

LUA = [
    ("lua-filesystem", "File system library for Lua"),
    ("lua-socket", "Network support for the Lua language"),
    ("lua-cjson", "Fast JSON encoding and parsing for Lua"),
    ("lua-lpeg", "Parsing expression grammars for Lua"),
    ("lua-penlight", "Lua utility libraries loosely based on the Python standard library"),
    ("lua-posix", "POSIX bindings for Lua"),
    ("lua-sql-sqlite", "SQLite database connector for Lua"),
    ("lua-term", "Terminal operations for Lua"),
]

DOCS = ["git", "python3", "perl", "vim", "emacs", "nginx", "gtk3", "sqlite", "lua", "curl"]

SCRIPT_HEAD = ("#!/bin/sh\n# Runs from the inventory's script directory with only ash on PATH:"
               " builtins only,\n# and every path relative, so it stays inside the system it"
               " belongs to.\n")
LOG = "../../../log/zum-demo.log"


def log_script(what):
    return SCRIPT_HEAD + 'echo "%s" >>%s 2>/dev/null || true\n' % (what, LOG)


def bump(version, rng, steps):
    """steps newer versions after version, with patch, minor and now and then major bumps."""
    parts = [int(p) for p in version.split(".")]
    out = []
    for _ in range(steps):
        r = rng.random()
        if r < 0.6:
            parts[2] += rng.randint(1, 3)
        elif r < 0.92:
            parts[1] += 1
            parts[2] = 0
        else:
            parts[0] += 1
            parts[1] = parts[2] = 0
        out.append(".".join(str(p) for p in parts))
    return out


def versions_for(rng, weights=(0.35, 0.4, 0.25)):
    first = "%d.%d.%d" % (rng.choice([0, 1, 1, 2, 3, 4, 5]), rng.randint(0, 20), rng.randint(0, 9))
    count = rng.choices([1, 2, 3], weights)[0]
    return [first] + bump(first, rng, count - 1)


def filler(title, size):
    """Readable text of about size bytes."""
    line = "%s: demo content of the zum sample distribution.\n" % title
    return line * max(1, size // len(line))


class Package:
    def __init__(self, name, description, depends, repo="main", variant=""):
        self.name = name
        self.description = description
        self.depends = list(depends)
        self.repo = repo
        self.variant = variant
        self.data = {}   # path -> (text, mode)
        self.conf = {}
        self.init = {}
        self.info = {}
        self.versions = []


def library_files(pkg, stem, version, rng):
    # Every release keeps ABI 1: the file carries the rest of the version, and the soname
    # link comes from the link list, as the library cache would make it.
    real = "%s.so.1.%s" % (stem, version.split(".", 1)[1])
    pkg.data["/usr/lib/" + real] = (filler("%s %s" % (stem, version), rng.randint(8, 96) * 1024), 0o755)
    pkg.info["/link.txt"] = ("/usr/lib|%s|%s.so.1\n" % (real, stem), 0o644)
    pkg.data["/usr/share/doc/%s/README" % pkg.name] = (
        "%s %s\n\n%s.\nShared library %s.so.1.\n" % (pkg.name, version, pkg.description, stem), 0o644)


def program_files(pkg, version, rng, binary=None):
    binary = binary or pkg.name
    pkg.data["/usr/bin/%s" % binary] = (
        '#!/bin/sh\necho "%s %s: %s (a demo package)"\n' % (binary, version, pkg.description), 0o755)
    pkg.data["/usr/share/man/man1/%s.1" % binary] = (
        ".TH %s 1\n.SH NAME\n%s \\- %s\n" % (binary.upper(), binary, pkg.description), 0o644)
    pkg.data["/usr/share/%s/data.txt" % pkg.name] = (
        filler(pkg.name, rng.randint(2, 160) * 1024), 0o644)


def build_catalogue(rng):
    pkgs = []

    def add(pkg, versions=None):
        pkg.versions = versions or versions_for(rng)
        pkgs.append(pkg)
        return pkg

    for name, stem, desc, deps in LIBRARIES:
        add(Package(name, desc, deps)).kind = ("lib", stem)
    for name, desc, deps, repo in PROGRAMS:
        add(Package(name, desc, deps, repo)).kind = ("prog",)
    for name, desc, vdesc, variant, deps, vdeps in VARIANTS:
        versions = versions_for(rng, (0, 0.5, 0.5))
        add(Package(name, desc, deps), versions).kind = ("prog",)
        # The variant follows the default build, one release behind at times.
        add(Package(name, vdesc, deps + vdeps, "main", variant),
            versions[:max(1, len(versions) - rng.randint(0, 1))]).kind = ("gui",)
    for name, desc, deps, confs in SERVICES:
        add(Package(name, desc, deps), versions_for(rng, (0.2, 0.5, 0.3))).kind = ("svc", confs)
    for mod, desc, deps in PYTHON:
        add(Package("python3-" + mod, desc,
                    ["python3"] + ["python3-" + d for d in deps] + PYTHON_LIBS.get(mod, []))
            ).kind = ("py", mod)
    for name, desc, deps in PERL:
        add(Package(name, desc, ["perl"] + deps)).kind = ("pl",)
    for name, family, desc in FONTS:
        add(Package(name, desc, ["fontconfig"], "extra"), versions_for(rng, (0.6, 0.3, 0.1))
            ).kind = ("font", family)
    for name, desc, deps in GAMES:
        add(Package(name, desc, deps, "extra")).kind = ("prog",)
    for name, title, desc in THEMES:
        deps = next(v for k, v in THEME_DEPS.items() if name.startswith(k))
        add(Package(name, desc, deps, "extra"), versions_for(rng, (0.7, 0.3, 0))
            ).kind = ("theme", title)
    for name, desc in LUA:
        deps = ["lua"] + (["sqlite"] if "sqlite" in name else [])
        add(Package(name, desc, deps)).kind = ("lua",)
    by_name = {p.name: p for p in pkgs if not p.variant}
    for base in DOCS:
        # Documentation follows the package it documents, version for version.
        add(Package(base + "-doc", "Documentation and examples for " + base, [], "main"),
            list(by_name[base].versions)).kind = ("doc", base)
    return pkgs


def fill_files(pkg, version, rng):
    pkg.data, pkg.conf, pkg.init, pkg.info = {}, {}, {}, {}
    kind = pkg.kind[0]
    if kind == "lib":
        library_files(pkg, pkg.kind[1], version, rng)
    elif kind in ("prog", "gui"):
        program_files(pkg, version, rng)
        if kind == "gui":
            pkg.data["/usr/share/applications/%s.desktop" % pkg.name] = (
                "[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n" % (pkg.name, pkg.name), 0o644)
    elif kind == "svc":
        pkg.data["/usr/sbin/%s" % pkg.name] = (
            '#!/bin/sh\necho "%s %s (a demo service)"\n' % (pkg.name, version), 0o755)
        pkg.data["/usr/share/doc/%s/README" % pkg.name] = (
            "%s %s\n\n%s.\n" % (pkg.name, version, pkg.description), 0o644)
        for path, text in pkg.kind[1].items():
            pkg.conf[path] = ("# %s %s\n%s" % (pkg.name, version, text), 0o644)
        pkg.init["/00-add.sh"] = log_script("%s $ZUK_VERSION: preparing ($ZUM_MODE)" % pkg.name)
        pkg.init["/99-add.sh"] = log_script("%s $ZUK_VERSION: installed ($ZUM_MODE)" % pkg.name)
        pkg.init["/99-cfg.sh"] = log_script("%s $ZUK_VERSION: configured" % pkg.name)
        pkg.init["/99-del.sh"] = log_script("%s: removed" % pkg.name)
    elif kind == "py":
        mod = pkg.kind[1]
        base = "/usr/lib/python3/dist-packages/%s" % mod
        pkg.data[base + "/__init__.py"] = ('"""%s."""\n__version__ = "%s"\n' % (pkg.description, version), 0o644)
        pkg.data[base + "/core.py"] = (filler("python3-" + mod, rng.randint(4, 64) * 1024), 0o644)
    elif kind == "pl":
        path = "/usr/share/perl5/" + "/".join(
            w.capitalize() for w in pkg.name[len("perl-"):].split("-")) + ".pm"
        pkg.data[path] = ("package demo;\nour $VERSION = '%s';\n1;\n" % version, 0o644)
    elif kind == "font":
        family = pkg.kind[1]
        for style in ("Regular", "Bold", "Italic"):
            pkg.data["/usr/share/fonts/%s/%s-%s.ttf" % (family, family, style)] = (
                filler("%s %s" % (family, style), rng.randint(16, 128) * 1024), 0o644)
    elif kind == "theme":
        pkg.data["/usr/share/themes/%s/index.theme" % pkg.kind[1]] = (
            "[Theme]\nName=%s\nComment=%s\n" % (pkg.kind[1], pkg.description), 0o644)
        pkg.data["/usr/share/themes/%s/assets.dat" % pkg.kind[1]] = (
            filler(pkg.kind[1], rng.randint(32, 256) * 1024), 0o644)
    elif kind == "lua":
        pkg.data["/usr/share/lua/5.4/%s.lua" % pkg.name[4:].replace("-", "_")] = (
            "-- %s %s\nreturn { version = \"%s\" }\n" % (pkg.name, version, version), 0o644)
    elif kind == "doc":
        base = pkg.kind[1]
        pkg.data["/usr/share/doc/%s/manual.html" % base] = (
            "<html><body><h1>%s %s</h1>\n%s</body></html>\n" % (
                base, version, filler(base, rng.randint(64, 400) * 1024)), 0o644)


def write_tree(root, pkg):
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "info"))
    for fork, files in (("data", pkg.data), ("conf", pkg.conf), ("init", pkg.init),
                        ("info", pkg.info)):
        for path, entry in files.items():
            dst = os.path.join(root, fork + path)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if isinstance(entry, str):
                entry = (entry, 0o755)
            with open(dst, "w", encoding="utf-8") as f:
                f.write(entry[0])
            os.chmod(dst, entry[1])


# What the demo installs, oldest versions where there are several so that updates show:
# (name, version index, variant). Index -1 is the newest.
INSTALLS = [
    ("zlib", 0, ""), ("ncurses", 0, ""), ("nano", 0, ""), ("htop", 0, ""), ("git", 0, ""),
    ("less", -1, ""), ("python3", 0, ""), ("python3-requests", 0, ""), ("python3-rich", -1, ""),
    ("nginx", 0, ""), ("cronie", 0, ""), ("viewer", 0, "gtk"), ("fonts-dejavu", 0, ""),
    ("fonts-hack", -1, ""), ("tmux", 0, ""), ("perl-libwww", 0, ""), ("sqlite-tools", -1, ""),
    ("jq", 0, ""), ("nethack", -1, ""), ("lua-cjson", 0, ""), ("editor", 0, ""),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--zuk-build", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--work", required=True, help="scratch directory for the package trees")
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()

    rng = random.Random(20240611)
    pkgs = build_catalogue(rng)
    for repo in ("main", "extra"):
        os.makedirs(os.path.join(args.out, repo), exist_ok=True)

    jobs = []
    for pkg in pkgs:
        for version in pkg.versions:
            fill_files(pkg, version, rng)
            stem = "%s-%s%s" % (pkg.name, version, "_" + pkg.variant if pkg.variant else "")
            tree = os.path.join(args.work, stem)
            write_tree(tree, pkg)
            cmd = [args.zuk_build, "pack", "--key", args.key, "--cert", args.cert,
                   "--name", pkg.name, "--version", version, "--arch", ARCH,
                   "--description", pkg.description, "--creator", CREATOR,
                   "-o", os.path.join(args.out, pkg.repo, stem + ".zuk")]
            if pkg.variant:
                cmd += ["--variant", pkg.variant]
            if pkg.depends:
                cmd += ["--depends", ",".join(pkg.depends)]
            jobs.append(cmd + [tree])

    def pack(cmd):
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        return cmd, r.returncode, r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for cmd, rc, err in pool.map(pack, jobs):
            if rc != 0:
                failed += 1
                sys.stderr.write("packing %s failed: %s" % (cmd[-2], err))
    if failed:
        return 1

    lookup = {(p.name, p.variant): p for p in pkgs}
    with open(os.path.join(args.out, "installs.txt"), "w", encoding="utf-8") as f:
        for name, index, variant in INSTALLS:
            pkg = lookup[(name, variant)]
            f.write("%s %s%s\n" % (name, pkg.versions[index], " " + variant if variant else ""))
    names = len({p.name for p in pkgs})
    print("%d packages (%d names, %d with several versions) in %s" % (
        len(jobs), names, sum(1 for p in pkgs if len(p.versions) > 1), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
