#!/usr/bin/python3
"""PNGs of one picture as image editors save them, made at test time by ImageMagick and Pillow.

editor_pngs.py CELL.png OUT

CELL.png is an exported cell (indexed in the graphics palette). Into OUT go colour.png, the
cell mirrored left to right, and grey.png, the same with every colour but index 0 made index
3 (black and white, for the grey forms); both as the export writes them. Then each form of
them below, checked for the colour type, bit depth and chunk it claims. Prints one JSON list:
{"file", "source", "tool", "colourType", "bitDepth", "chunk"} for each form.

ImageMagick is called as /usr/bin/convert: another convert on the path may be no ImageMagick.
"""
import json
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, PngImagePlugin

CONVERT = '/usr/bin/convert'
# A profile that, applied, swaps red and green: a picture kept in its colours shows it was not.
SWAPPING_PROFILE = '/usr/share/color/icc/colord/SwappedRedAndGreen.icc'
GAMMA_ONE = struct.pack('>I', 100000)

GREY, RGB, PALETTE, RGBA = 0, 2, 3, 6


def Chunks(path):
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    at = 8
    while at < len(data):
        (length,) = struct.unpack('>I', data[at:at + 4])
        kind = data[at + 4:at + 8].decode('ascii')
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(data[at + 4:at + 8 + length]) == struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0]
        yield kind, body
        at += 12 + length


def Magick(source, out, *options):
    subprocess.run([CONVERT, source, *options, out], check=True)


def Pillow(source, out, convert=None, **save):
    image = Image.open(source)
    image.load()
    if convert:
        image = convert(image)
    image.save(out, **save)


def ReorderedPalette(image):
    # The four colours in another order, the pixels following them.
    order = [2, 0, 3, 1]
    palette = image.getpalette()[:12]
    reordered = image.point(lambda index: order.index(index) if index < 4 else index)
    reordered.putpalette(sum((palette[3 * i:3 * i + 3] for i in order), []))
    return reordered


def Grey16(image):
    return image.convert('L').point(lambda value: value * 257, 'I').convert('I;16')


def WithGammaOne():
    info = PngImagePlugin.PngInfo()
    info.add(b'gAMA', GAMMA_ONE)
    return info


FORMS = [
    # file, source, tool, colour type, bit depth, chunk it must hold, how it is made
    ('magick-rgb-8.png', 'colour', 'ImageMagick', RGB, 8, None,
     lambda s, o: Magick(s, 'PNG24:' + o)),
    ('magick-rgba-8.png', 'colour', 'ImageMagick', RGBA, 8, None,
     lambda s, o: Magick(s, 'PNG32:' + o)),
    ('magick-rgb-16.png', 'colour', 'ImageMagick', RGB, 16, None,
     lambda s, o: Magick(s, 'PNG48:' + o, '-depth', '16')),
    ('magick-rgba-16.png', 'colour', 'ImageMagick', RGBA, 16, None,
     lambda s, o: Magick(s, 'PNG64:' + o, '-depth', '16')),
    ('magick-palette-8.png', 'colour', 'ImageMagick', PALETTE, 8, None,
     lambda s, o: Magick(s, 'PNG8:' + o, '-define', 'png:bit-depth=8')),
    ('magick-grey-8.png', 'grey', 'ImageMagick', GREY, 8, None,
     lambda s, o: Magick(s, o, '-colorspace', 'Gray', '-define', 'png:color-type=0', '-depth', '8')),
    ('magick-grey-16.png', 'grey', 'ImageMagick', GREY, 16, None,
     lambda s, o: Magick(s, o, '-colorspace', 'Gray', '-define', 'png:color-type=0', '-define', 'png:bit-depth=16', '-depth', '16')),
    # ImageMagick writes the gamma it assumes (1/2.2) unless told otherwise.
    ('magick-gamma.png', 'colour', 'ImageMagick', RGB, 8, 'gAMA',
     lambda s, o: Magick(s, 'PNG24:' + o, '-set', 'gamma', '1.0')),
    ('pillow-rgb-8.png', 'colour', 'Pillow', RGB, 8, None,
     lambda s, o: Pillow(s, o, lambda i: i.convert('RGB'))),
    ('pillow-rgba-8.png', 'colour', 'Pillow', RGBA, 8, None,
     lambda s, o: Pillow(s, o, lambda i: i.convert('RGBA'))),
    ('pillow-palette-8.png', 'colour', 'Pillow', PALETTE, 8, None,
     lambda s, o: Pillow(s, o, ReorderedPalette, bits=8)),
    ('pillow-grey-8.png', 'grey', 'Pillow', GREY, 8, None,
     lambda s, o: Pillow(s, o, lambda i: i.convert('L'))),
    ('pillow-grey-16.png', 'grey', 'Pillow', GREY, 16, None,
     lambda s, o: Pillow(s, o, Grey16)),
    ('pillow-gamma.png', 'colour', 'Pillow', RGB, 8, 'gAMA',
     lambda s, o: Pillow(s, o, lambda i: i.convert('RGB'), pnginfo=WithGammaOne())),
    ('pillow-icc.png', 'colour', 'Pillow', RGB, 8, 'iCCP',
     lambda s, o: Pillow(s, o, lambda i: i.convert('RGB'),
                         icc_profile=open(SWAPPING_PROFILE, 'rb').read())),
]


def main():
    cell, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    mirrored = Image.open(cell).transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    mirrored.save(os.path.join(out, 'colour.png'), bits=2)
    mirrored.point(lambda index: 3 if index else 0).save(os.path.join(out, 'grey.png'), bits=2)
    made = []
    for name, source, tool, colourType, bitDepth, chunk, make in FORMS:
        path = os.path.join(out, name)
        make(os.path.join(out, source + '.png'), path)
        chunks = dict(Chunks(path))
        header = chunks['IHDR']
        assert (header[9], header[8]) == (colourType, bitDepth), \
            f'{name}: colour type {header[9]}, depth {header[8]}'
        assert chunk is None or chunk in chunks, f'{name}: no {chunk} chunk'
        if name.endswith('gamma.png'):
            assert chunks['gAMA'] == GAMMA_ONE, f'{name}: gamma {chunks["gAMA"].hex()}'
        made.append({'file': name, 'source': source + '.png', 'tool': tool,
                     'colourType': colourType, 'bitDepth': bitDepth, 'chunk': chunk})
    json.dump(made, sys.stdout, indent=1)
    print()


if __name__ == '__main__':
    main()
