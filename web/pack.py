#!/usr/bin/env python3
"""The web page's own files, made from a native build's data set (run by the web build).

  pack.py data DATA FIRST OUT ZSTD
      OUT/pagedata/config.ini: the page's default keys (the data set's, with no key that forms
      a browser shortcut: Ctrl, which with W, T or N closes or opens a tab, becomes '/');
      OUT/later.zst: every file of DATA not listed in FIRST, one after the other, in the order
      the game is likely to want them, packed by the zstd program as one stream;
      OUT/later.json: those files' names and sizes in that order, and the stream's size.
  pack.py keep OUT TEMPLATE FILE...
      OUT/sw.js from TEMPLATE: the service worker that keeps FILE... (paths relative to OUT),
      its version a hash of their bytes, so that a new build is a new service worker.
"""
import hashlib
import json
import os
import re
import subprocess
import sys


def firstlist(path):
    with open(path, encoding='utf-8') as f:
        return {line.strip() for line in f if line.strip() and not line.startswith('#')}


def pageconfig(data, out):
    with open(os.path.join(data, 'config.ini'), encoding='latin-1') as f:
        text = f.read()
    keys = re.findall(r"=\s*'([^']*)'", text)
    if "/" in keys:
        sys.exit("pack.py: the data set's config.ini already binds '/'")
    page, n = re.subn(r"=(\s*)'Ctrl'", r"=\1'/'", text)
    if n > 1:
        sys.exit("pack.py: the data set's config.ini binds Ctrl more than once")
    os.makedirs(os.path.join(out, 'pagedata'), exist_ok=True)
    with open(os.path.join(out, 'pagedata', 'config.ini'), 'w', encoding='latin-1') as f:
        f.write(page)


# The order of the later part: the menus' sounds (the main menu plays them), the other
# effects, the menus' pictures, the other pictures and files, then the music, which a screen
# asks for only once it is reached.
def rank(name):
    if name.startswith('sound/'):
        return (0 if os.path.basename(name).startswith('menu') else 1, name)
    if name.startswith('images/menus/'):
        return (2, name)
    if name.startswith('music/'):
        return (4, name)
    return (3, name)


def later(data, first, out, zstd):
    names = []
    for root, _, files in os.walk(data):
        for f in files:
            name = os.path.relpath(os.path.join(root, f), data).replace(os.sep, '/')
            if name not in first and not f.startswith('.'):
                names.append(name)
    names.sort(key=rank)
    raw = os.path.join(out, 'CMakeFiles', 'later.raw')
    os.makedirs(os.path.dirname(raw), exist_ok=True)
    listed = []
    with open(raw, 'wb') as f:
        for name in names:
            with open(os.path.join(data, name), 'rb') as g:
                bytes_ = g.read()
            f.write(bytes_)
            listed.append({'name': '/data/' + name, 'size': len(bytes_)})
    packed = os.path.join(out, 'later.zst')
    subprocess.run([zstd, '-q', '-f', '--ultra', '-22', '--long=27', raw, '-o', packed],
                   check=True)
    os.remove(raw)
    with open(os.path.join(out, 'later.json'), 'w', encoding='utf-8') as f:
        json.dump({'files': listed, 'size': sum(e['size'] for e in listed),
                   'packed': os.path.getsize(packed)}, f, indent=0)


def keep(out, template, files):
    digest = hashlib.sha256()
    sizes = {}
    for name in files:
        with open(os.path.join(out, name), 'rb') as f:
            bytes_ = f.read()
        digest.update(name.encode() + b'\0' + bytes_)
        sizes[name] = len(bytes_)
    with open(template, encoding='utf-8') as f:
        text = f.read()
    text = text.replace('@VERSION@', digest.hexdigest()[:16])
    text = text.replace('@FILES@', json.dumps(['./'] + list(files) + ['files.json']))
    with open(os.path.join(out, 'sw.js'), 'w', encoding='utf-8') as f:
        f.write(text)
    # What the page loads before the program starts, with the sizes it shows progress by.
    with open(os.path.join(out, 'files.json'), 'w', encoding='utf-8') as f:
        json.dump(sizes, f, indent=0)


def main(argv):
    if len(argv) == 6 and argv[1] == 'data':
        data, first, out, zstd = argv[2:]
        pageconfig(data, out)
        later(data, firstlist(first), out, zstd)
    elif len(argv) >= 4 and argv[1] == 'keep':
        keep(argv[2], argv[3], argv[4:])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
