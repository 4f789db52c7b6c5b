#!/usr/bin/env python3
"""Writes the text files that the benchmark and the identity check convert.

  make_text.py short NAME MB     lines of 10 to 80 bytes, some empty, a few long, CR LF
  make_text.py fixed NAME MB LEN lines of exactly LEN bytes of words, CR LF
  make_text.py mixed NAME        short, empty, 200-byte and long lines, tabs, NULs, high
                                 bytes, then a Ctrl-Z and bytes after it, CR LF
  make_text.py host NAME         lines ended by LF alone, as a Linux editor writes them

The bytes depend only on the arguments: a generator of our own, not the language's, so
that a file made today is the file made next year.
"""

import sys

WORDS = (
    b"the of and to in is that it for was on are as with his they be at one have this from or had by "
    b"word but what some we can out other were all there when up use your how said an each she which do "
    b"their time if will way about many then them write would like so these her long make thing see him "
    b"two has look more day could go come did number sound no most people my over know water than call "
    b"first who may down side been now find any new work part take get place made live where after back "
    b"little only round man year came show every good me give our under name very through just form "
    b"sentence great think say help low line differ turn cause much mean before move right boy old too "
    b"same tell does set three want air well also play small end put home read hand port large spell add "
    b"even land here must big high such follow act why ask men change went light kind off need house "
    b"picture try us again animal point mother world near build self earth father head stand own page "
    b"should country found answer school grow study still learn plant cover food sun four between state "
    b"keep eye never last let thought city tree cross farm hard start might story saw far sea draw left "
    b"late run don't while press close night real life few north open seem together next white children "
    b"begin got walk example ease paper group always music those both mark often letter until mile river "
    b"car feet care second book carry took science eat room friend began idea fish mountain stop once "
    b"base hear horse cut sure watch color face wood main enough plain girl usual young ready above ever "
    b"red list though feel talk bird soon body dog family direct pose leave song measure door product "
    b"black short numeral class wind question happen complete ship area half rock order fire south "
    b"problem piece told knew pass since top whole king space heard best hour better true. during "
    b"hundred five remember step early hold west ground interest reach fast verb sing listen six table "
    b"travel less morning ten simple several vowel toward war lay against pattern slow center love "
    b"person money serve appear road map rain rule govern pull cold notice voice unit power town fine "
    b"certain fly fall lead cry dark machine note wait plan figure star box noun field rest correct "
    b"able pound done beauty drive stood contain front teach week final gave green oh quick develop "
    b"ocean warm free minute strong special mind behind clear tail produce fact street inch multiply "
    b"nothing course stay wheel full force blue object decide surface deep moon island foot system busy "
    b"test record boat common gold possible plane stead dry wonder laugh thousand ago ran check game "
    b"shape equate hot miss brought heat snow tire bring yes distant fill east paint language among"
).split()


class Draw:
    """A linear congruential generator: the same numbers on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF
        return (self.state >> 33) % n

    def between(self, low, high):
        return low + self.below(high - low + 1)


def words_of_length(draw, length):
    """Words and blanks, cut or filled to exactly `length` bytes, first letter upper case."""
    out = bytearray()
    while len(out) < length:
        if out:
            out += b" "
        out += WORDS[draw.below(len(WORDS))]
    line = bytes(out[:length]).rstrip(b" ")
    line = line + b"." * (length - len(line))
    return line[:1].upper() + line[1:]


def words_up_to(draw, length):
    """Whole words, as many as fit in `length` bytes (at least one), and a full stop."""
    out = bytearray(WORDS[draw.below(len(WORDS))])
    while True:
        word = WORDS[draw.below(len(WORDS))]
        if len(out) + 1 + len(word) + 1 > length:
            break
        out += b" " + word
    return bytes(out[:1].upper() + out[1:] + b".")


def short_line(draw):
    roll = draw.below(1000)
    if roll < 90:
        return b""
    if roll < 95:
        return words_of_length(draw, draw.between(200, 2000))
    line = words_up_to(draw, draw.between(10, 80))
    if roll < 120:
        return b"\t" + line
    return line


def block(make_line, target_bytes, seed):
    draw = Draw(seed)
    parts, size = [], 0
    while size < target_bytes:
        line = make_line(draw) + b"\r\n"
        parts.append(line)
        size += len(line)
    return b"".join(parts)


def write_repeated(name, megabytes, make_line):
    # One megabyte of distinct lines, written again and again: the line shapes vary
    # far beyond what a predictor could learn, and a 100 MB file is made in a second.
    total = int(megabytes * 1000 * 1000)
    unit = block(make_line, min(total, 1000 * 1000), 1)
    with open(name, "wb") as f:
        written = 0
        while written + len(unit) <= total:
            f.write(unit)
            written += len(unit)
        rest = unit[: total - written]
        f.write(rest[: rest.rfind(b"\r\n") + 2] if b"\r\n" in rest else b"")


def mixed():
    draw = Draw(7)
    lines = [
        b"",
        b"Plain short line",
        b"\tTab at the start and\tone inside",
        b"Tab at the end\t",
        b"NUL \x00 inside and at the end\x00",
        b"High bytes \x80\x9a\xe1\xfe\xff and box \xc9\xcd\xbb",
        b"Control bytes \x01\x07\x08\x0b\x0c\x1b\x1c\x1d\x1e\x1f end",
        b"A lone LF\nin the middle and a CR LF after",
        b"",
        b"",
        b"x" * 79,
        b"y" * 80,
        b"z" * 81,
        b"w" * 255,
        b"v" * 256,
    ]
    for n in range(40):
        lines.append(short_line(draw))
    for n in range(20):
        lines.append(words_of_length(draw, 200))
    lines.append(words_of_length(draw, 20000))
    lines.append(b"\t".join(words_of_length(draw, draw.between(1, 30)) for _ in range(40)))
    lines.append(bytes(range(256)).replace(b"\r", b"").replace(b"\x1a", b""))
    for n in range(20):
        lines.append(short_line(draw))
    body = b"\r\n".join(lines) + b"\r\nLast line before Ctrl-Z\r\n"
    return body + b"\x1a" + b"After the Ctrl-Z: never read\r\n"


def host():
    draw = Draw(11)
    lines = [short_line(draw).replace(b"\r", b"") for _ in range(200)]
    lines.insert(5, b"\tTab, NUL \x00 and high \xe1\xfe bytes")
    return b"\n".join(lines) + b"\nNo line end at the end"


def main(argv):
    kind, name = argv[1], argv[2]
    if kind == "short":
        write_repeated(name, float(argv[3]), short_line)
    elif kind == "fixed":
        length = int(argv[4])
        write_repeated(name, float(argv[3]), lambda draw: words_of_length(draw, length))
    elif kind == "mixed":
        open(name, "wb").write(mixed())
    elif kind == "host":
        open(name, "wb").write(host())
    else:
        sys.exit("unknown kind: " + kind)


if __name__ == "__main__":
    main(sys.argv)
