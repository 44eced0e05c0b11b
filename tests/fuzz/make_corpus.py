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


# Valid modules of every format of the table with one effect at work: a note on the first
# channel that the effect moves all through the pattern, a second note that follows it, and
# the speed set at the start. The player's effects reach much further than random bytes do.
# Each entry: the effect in the format's own numbering, its parameter, and a speed.
WAVE = bytes([0x40] * 16 + [0xC0] * 16) * 4  # a looped square wave, signed
WAVE_U = bytes((b + 0x80) & 0xFF for b in WAVE)  # the same, unsigned

EFFECTS = {  # generic name: (MOD/MTM, S3M/STM letter number, 669)
    "porta_down": (0x2, 5, 1),
    "porta_up": (0x1, 6, 0),
    "toneporta": (0x3, 7, 2),
    "vibrato": (0x4, 8, 4),
    "arpeggio": (0x0, 10, 3),
}
PROGRAMS = [("porta_down", 0x0F, 15), ("porta_up", 0x0F, 3), ("toneporta", 0x08, 6),
            ("vibrato", 0xFF, 6), ("arpeggio", 0x37, 6)]


def rows_of(effect_name, param):
    """(row, channel, note 0-based semitone from C-2 or None, effect or None, param)."""
    events = [(0, 0, 24, effect_name, param), (0, 1, 12, None, 0)]
    events += [(r, 0, None, effect_name, param) for r in range(1, 63)]
    events += [(32, 1, 36, effect_name, param), (48, 1, 0, effect_name, param)]
    return events


def mod_effects(name, param, speed, channels=4, signature=b"M.K."):
    periods = [1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906]
    header = b"seed".ljust(20, b"\0")
    header += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(WAVE) // 2, 0, 64, 0,
                                                       len(WAVE) // 2)
    header += bytes(30) * 30 + bytes([1, 127]) + bytes(128) + signature
    grid = [[bytes(4)] * channels for _ in range(64)]
    grid[0][2 % channels] = note(0, 0, 0xF, speed)
    for row, ch, n, eff, p in rows_of(name, param):
        period = periods[n % 12] >> (n // 12) if n is not None else 0
        fx = EFFECTS[eff][0] if eff else 0
        grid[row][ch] = note(period, 1 if n is not None else 0, fx, p if eff else 0)
    return header + b"".join(b"".join(r) for r in grid) + WAVE


def mtm_effects(name, param, speed):
    tracks = []
    for ch in range(4):
        t = [bytes(3)] * 64
        for row, c, n, eff, p in rows_of(name, param):
            if c == ch:
                fx = EFFECTS[eff][0] if eff else 0
                ins = 1 if n is not None else 0
                t[row] = bytes([((n + 1) << 2 if n is not None else 0) | ins >> 4,
                                (ins & 15) << 4 | fx, p if eff else 0])
        if ch == 2:
            t[0] = bytes([0, 0x0F, speed])
        tracks.append(b"".join(t))
    head = b"MTM\x10" + b"seed".ljust(20, b"\0") + struct.pack("<HBBHBBBB", 4, 0, 0, 0, 1, 0, 64, 4)
    head += bytes([3, 12, 3, 12]) + bytes(28)
    head += b"square".ljust(22, b"\0") + struct.pack("<IIIBBB", len(WAVE_U), 0, len(WAVE_U), 0, 64, 0)
    head += bytes(128)  # orders: pattern 0
    pattern = struct.pack("<32H", 1, 2, 3, 4, *([0] * 28))
    return head + b"".join(tracks) + pattern + WAVE_U


def stm_effects(name, param, speed):
    head = b"seed".ljust(20, b"\0") + b"!Scream!" + bytes([0x1A, 2, 2, 21, speed << 4, 1, 64])
    head += bytes(13)
    data_para = (48 + 31 * 32 + 128 + 1024 + 15) // 16
    head += b"square".ljust(12, b"\0") + struct.pack("<BBHHHHBBHIH", 0, 0, data_para, len(WAVE), 0,
                                                     len(WAVE), 64, 0, 8363, 0, 0)
    head += (bytes(12) + struct.pack("<BBHHHHBBHIH", 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 8363, 0, 0)) * 30
    head += bytes([0]) + bytes([99] * 127)
    grid = [[bytes([255, 0, 0, 0])] * 4 for _ in range(64)]
    for row, ch, n, eff, p in rows_of(name, param):
        fx = EFFECTS[eff][1] if eff else 0
        b0 = (n // 12) << 4 | n % 12 if n is not None else 255
        ins = 1 if n is not None else 0
        grid[row][ch] = bytes([b0, ins << 3, 0x80 | fx, p if eff else 0])
    body = head + b"".join(b"".join(r) for r in grid)
    return body.ljust(data_para * 16, b"\0") + WAVE


def s3m_effects(name, param, speed):
    packed = b""
    events = {}
    for row, ch, n, eff, p in rows_of(name, param):
        events.setdefault(row, []).append((ch, n, EFFECTS[eff][1] if eff else 0, p if eff else 0))
    events.setdefault(0, []).append((2, None, 1, speed))
    for row in range(64):
        for ch, n, fx, p in events.get(row, []):
            b = ch | (0x80 if fx else 0)
            tail = b""
            if n is not None:
                b |= 0x20
                tail += bytes([(n // 12 + 2) << 4 | n % 12, 1])
            if fx:
                tail += bytes([fx, p])
            packed += bytes([b]) + tail
        packed += b"\0"
    pattern = struct.pack("<H", len(packed) + 2) + packed
    ins_para, pat_para = 7, 12  # header, orders and pointers fit in 112 bytes
    data_para = pat_para + (len(pattern) + 15) // 16
    head = b"seed".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0]) + struct.pack("<HHHHHH", 2, 1, 1, 0,
                                                                        0x1320, 2)
    head += b"SCRM" + bytes([64, 6, 125, 0xB0, 0, 0]) + bytes(10)
    head += bytes([0, 8, 1, 9]) + bytes([0xFF] * 28) + bytes([0, 0xFF])
    head += struct.pack("<HH", ins_para, pat_para)
    inst = bytes([1]) + b"square.raw".ljust(13, b"\0") + struct.pack("<HIIIBBBBI", data_para,
                                                                      len(WAVE_U), 0, len(WAVE_U),
                                                                      64, 0, 0, 1, 8363)
    inst = inst.ljust(48, b"\0") + b"square".ljust(28, b"\0") + b"SCRS"
    out = head.ljust(ins_para * 16, b"\0") + inst
    out = out.ljust(pat_para * 16, b"\0") + pattern
    return out.ljust(data_para * 16, b"\0") + WAVE_U


def c669_effects(name, param, speed):
    head = b"if" + b"seed".ljust(108, b"\0") + bytes([1, 1, 0]) + bytes([0]) + bytes([0xFF] * 127)
    head += bytes([speed if speed < 16 else 6]) + bytes(127) + bytes([63]) + bytes(127)
    head += b"square".ljust(13, b"\0") + struct.pack("<III", len(WAVE_U), 0, len(WAVE_U))
    grid = [[bytes([0xFF, 0, 0xFF])] * 8 for _ in range(64)]
    for row, ch, n, eff, p in rows_of(name, param):
        fx = bytes([EFFECTS[eff][2] << 4 | (p & 15)]) if eff else b"\xff"
        if n is not None:
            grid[row][ch] = bytes([n << 2, 0x0F]) + fx  # instrument 0, full volume
        else:
            grid[row][ch] = bytes([0xFF, 0]) + fx
    return head + b"".join(b"".join(r) for r in grid) + WAVE_U


AMF_EFFECTS = {"porta_down": 0x84, "porta_up": 0x84, "toneporta": 0x86, "vibrato": 0x89,
               "arpeggio": 0x88}


def amf_effects(name, param, speed):
    tracks = []
    for ch in range(4):
        events = []
        for row, c, n, eff, p in rows_of(name, param):
            if c != ch:
                continue
            if n is not None:
                events += [(row, 0x80, 0), (row, 36 + n, 64)]  # instrument 1, note, volume
            if eff:
                # The slide command is signed: down for a positive value, up for a negative one.
                value = (0x100 - p) & 0xFF if eff == "porta_up" else p
                events.append((row, AMF_EFFECTS[eff], value))
        if ch == 2:
            events.append((0, 0x81, speed))
        events.sort(key=lambda e: e[0])
        tracks.append(struct.pack("<HB", len(events), 0) + b"".join(bytes(e) for e in events))
    out = b"AMF\x0c" + b"seed".ljust(32, b"\0") + struct.pack("<BBHB", 1, 1, 4, 4) + bytes(16)
    out += struct.pack("<4H", 1, 2, 3, 4)  # the pattern's tracks
    out += bytes([1]) + b"square".ljust(32, b"\0") + bytes(13) + struct.pack(
        "<IIHBII", 1, len(WAVE_U), 8363, 64, 0, len(WAVE_U))
    out += struct.pack("<4H", 1, 2, 3, 4)  # the track table
    return out + b"".join(tracks) + WAVE_U


def effect_seeds():
    makers = {"669": c669_effects, "mtm": mtm_effects, "stm": stm_effects, "s3m": s3m_effects,
              "amf": amf_effects,
              "mod": mod_effects,
              "mod8": lambda n, p, s: mod_effects(n, p, s, 8, b"8CHN")}
    for fmt, make in makers.items():
        for name, param, speed in PROGRAMS:
            yield "valid_%s_%s" % (fmt, name), make(name, param, speed)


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
    for name, data in effect_seeds():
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
