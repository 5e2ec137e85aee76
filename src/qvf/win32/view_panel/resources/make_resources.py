#!/usr/bin/env python3
"""Lays out the panel library's resource bundle in the build tree and writes its .qrc.

names.txt lists one bundle path a line ('#' starts a comment), each followed by the theme icon it
is drawn from: "icons/1000.png breeze:actions/22/x.svg 20 232629=eff0f1" renders
/usr/share/icons/breeze/actions/22/x.svg as a 20 x 20 PNG with rsvg-convert, each colour left of
'=' in the SVG ("#232629") replaced by the one right of it (the themes draw with their text
colour, which a dark bar needs light). "own:svg/x.svg" takes an SVG of the source folder instead;
a size "22x20" centres the picture on a canvas of that size. A path without an icon is copied from
the source folder; one with neither fails the build.

Usage: make_resources.py <names.txt> <source folder> <output folder> <bundle name>
The bundle name names the .qrc and is its prefix ("/view_panel"), so the panel's pictures never
share a path with a host's own bundle.
"""
import os
import re
import shutil
import subprocess
import sys

THEMES = '/usr/share/icons'


def themed(spec, size, swaps, source):
    """A theme's (or the source folder's own) SVG icon rendered as a PNG of the size, with its
    colours swapped."""
    theme, rel = spec.split(':', 1)
    path = os.path.join(source, rel) if theme == 'own' else os.path.join(THEMES, theme, rel)
    if not os.path.isfile(path):
        sys.exit('no icon ' + path)
    with open(path, encoding='utf-8') as f:
        svg = f.read()
    for swap in swaps:
        old, new = swap.split('=', 1)
        svg = svg.replace('#' + old, '#' + new)
    width, _, height = size.partition('x')
    height = height or width
    if width != height:
        # The canvas of the size, the picture centred in it at its own proportions.
        svg = re.sub(r'<svg\b([^>]*?)\s(width|height)="[^"]*"', r'<svg\1', svg, count=2)
        svg = re.sub(r'<svg\b', '<svg width="%s" height="%s" preserveAspectRatio="xMidYMid meet"' % (width, height),
                     svg, count=1)
    out = subprocess.run(['rsvg-convert', '-w', width, '-h', height, '-f', 'png'], input=svg.encode('utf-8'),
                         stdout=subprocess.PIPE, check=True)
    return out.stdout


def read_names(names_file):
    """(path, theme words) per line; '#' starts a comment."""
    names = []
    with open(names_file, encoding='utf-8') as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            if words:
                names.append((words[0], words[1:]))
    return names


def main():
    names_file, source, output = sys.argv[1:4]
    bundle = sys.argv[4]
    entries = read_names(names_file)
    names = [name for name, _ in entries]
    for name, theme in entries:
        target = os.path.join(output, name)
        os.makedirs(os.path.dirname(target) or output, exist_ok=True)
        if theme:
            data = themed(theme[0], theme[1], theme[2:], source)
            if not os.path.isfile(target) or open(target, 'rb').read() != data:
                with open(target, 'wb') as f:
                    f.write(data)
            continue
        src = os.path.join(source, name)
        if os.path.isfile(src):
            shutil.copyfile(src, target)
            continue
        sys.exit('%s: neither a file in %s nor a theme icon' % (name, source))
    qrc = '<!DOCTYPE RCC><RCC version="1.0">\n<qresource prefix="/%s">\n' % bundle
    qrc += ''.join('  <file>%s</file>\n' % n for n in names)
    qrc += '</qresource>\n</RCC>\n'
    path = os.path.join(output, bundle + '.qrc')
    if not os.path.isfile(path) or open(path, encoding='utf-8').read() != qrc:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(qrc)


if __name__ == '__main__':
    main()
