#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into corpus/<target>/.

The seeds are made here rather than copied from anywhere: tiny modules in the layouts the
player recognises, texture lengths around the smallest one the start-up accepts, packed
picture streams with runs, literals and the end marker, and the parameters that choose
the program's paths. Same bytes on every run.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def note(period, sample, effect=0, param=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def mod(channels=4, signature=b"M.K.", instruments=31):
    """A one-pattern module: a short square wave played as a rising line of notes."""
    wave = bytes([0x40] * 16 + [0xC0] * 16)
    header = b"seed".ljust(20, b"\0")
    for i in range(instruments):
        if i == 0:
            header += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(wave) // 2, 0, 64, 0,
                                                               len(wave) // 2)
        else:
            header += bytes(30)
    header += bytes([1, 127]) + bytes(128)
    if instruments == 31:
        header += signature
    periods = [428, 381, 339, 320, 285, 254, 226, 214]
    rows = b""
    for row in range(64):
        for ch in range(channels):
            if row % 4 == 0 and ch == row // 4 % channels:
                rows += note(periods[row // 4 % len(periods)], 1, 0xC, 48)
            elif row == 63 and ch == 0:
                rows += note(0, 0, 0xB, 0)  # back to the first order
            else:
                rows += bytes(4)
    return header + rows + wave


def main():
    modules = {
        "mod_mk": mod(),
        "mod_6chn": mod(6, b"6CHN"),
        "mod_8chn": mod(8, b"8CHN"),
        "mod_flt4": mod(4, b"FLT4"),
        "mod_15": mod(instruments=15),
        "sig_669": b"if" + bytes(0x1F0),
        "sig_mtm": b"MTM\x10" + bytes(62),
        "sig_s3m": bytes(44) + b"SCRM" + bytes(48),
        "sig_stm": bytes(28) + b"\x1a\x02" + bytes(18),
    }
    for name, data in modules.items():
        write("fuzz_module", name, data)

    write("fuzz_data_files", "music1_mod", b"\x00" + modules["mod_mk"])
    write("fuzz_data_files", "music1_junk", b"\x00" + b"not a module" * 8)
    write("fuzz_data_files", "music3_mod8", b"\x02" + modules["mod_8chn"])
    for name, length in (("graph_exact", 66313), ("graph_short", 66312), ("graph_empty", 0),
                         ("graph_long", 1 << 20)):
        write("fuzz_data_files", name, b"\x03" + length.to_bytes(3, "little") + b"texture")

    # Literals, runs (count 63, count 0), literal 0Ch as the end marker.
    write("fuzz_unpack_picture", "runs", bytes([1, 2, 0xFF, 7, 0xC0, 9, 0xC5, 0, 0xBF, 12]))
    write("fuzz_unpack_picture", "open_run", bytes([5, 6, 0xC3]))
    write("fuzz_unpack_picture", "full_screen", bytes([0xFF, 3]) * 1016 + bytes([0xC1, 3, 12]))

    for name, text in (("empty", b""), ("nomusic", b"nomusic"), ("code", b"+"),
                       ("capitals", b"NOMUSIC"), ("two", b"nomusic\0+"), ("code_first", b"+\0nomusic"),
                       ("blank", b"\0")):
        write("fuzz_command_line", name, text)


if __name__ == "__main__":
    main()
