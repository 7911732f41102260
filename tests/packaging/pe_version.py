"""pe_version.py - reads the version resource of a Windows program back from its bytes.

Usage: pe_version.py PROGRAM.EXE prints what it holds. As a module,
read_version(data) returns {"file": (a, b, c, d), "product": (a, b, c, d),
"strings": {table: {name: value}}, "translations": [(language, code page)]},
or raises VersionError when the file has no such resource or a damaged one.

The path there: the PE header's resource directory (data directory 2), its
tree of type 16 (RT_VERSION), first name, first language, to the data; that
is a VS_VERSIONINFO block whose value is the fixed part (signature FEEF04BD)
and whose children are StringFileInfo (string tables of name and value) and
VarFileInfo (Translation).
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class VersionError(Exception):
    pass


def _unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise VersionError(f"truncated at offset {offset:#x}")
    return struct.unpack_from(fmt, data, offset)


def _sections(data):
    """The resource directory's RVA and the sections (RVA, size, file offset)."""
    if data[:2] != b"MZ":
        raise VersionError("not an MZ file")
    (pe,) = _unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise VersionError("no PE header")
    _, count, _, _, _, optional_size, _ = _unpack("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = _unpack("<H", data, optional)
    directories = {0x10B: 96, 0x20B: 112}.get(magic)
    if directories is None:
        raise VersionError(f"unknown optional header magic {magic:#x}")
    (number,) = _unpack("<I", data, optional + directories - 4)
    if number <= 2:
        raise VersionError("no resource directory")
    resource_rva, resource_size = _unpack("<II", data, optional + directories + 2 * 8)
    if resource_rva == 0 or resource_size == 0:
        raise VersionError("no resource directory")
    sections = []
    table = optional + optional_size
    for i in range(count):
        _, virtual_size, rva, raw_size, raw_offset = _unpack("<8sIIII", data, table + 40 * i)
        sections.append((rva, max(virtual_size, raw_size), raw_offset))
    return resource_rva, sections


def _offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise VersionError(f"RVA {rva:#x} lies in no section")


def _entries(data, base, directory):
    """The entries (id or name offset, is a directory, target) of one resource directory."""
    named, ids = _unpack("<HH", data, base + directory + 12)
    result = []
    for i in range(named + ids):
        name, target = _unpack("<II", data, base + directory + 16 + 8 * i)
        result.append((name, bool(target & 0x80000000), target & 0x7FFFFFFF))
    return result


def _version_data(data):
    resource_rva, sections = _sections(data)
    base = _offset(sections, resource_rva)
    types = [e for e in _entries(data, base, 0) if e[0] == RT_VERSION and e[1]]
    if not types:
        raise VersionError("no version resource")
    names = [e for e in _entries(data, base, types[0][2]) if e[1]]
    if not names:
        raise VersionError("the version resource has no name entry")
    languages = [e for e in _entries(data, base, names[0][2]) if not e[1]]
    if not languages:
        raise VersionError("the version resource has no language entry")
    rva, size, _, _ = _unpack("<IIII", data, base + languages[0][2])
    start = _offset(sections, rva)
    if start + size > len(data):
        raise VersionError("the version resource runs past the end of the file")
    return data[start:start + size]


def _align(offset):
    return (offset + 3) & ~3


def _block(data, offset):
    """One block: (key, value bytes, is text, children, offset after it)."""
    length, value_length, kind = _unpack("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise VersionError(f"a block of length {length} at {offset:#x} does not fit")
    end = offset + length
    at = offset + 6
    key_end = at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise VersionError(f"an unterminated key at {offset:#x}")
    key = data[at:key_end].decode("utf-16-le")
    at = _align(key_end + 2)
    size = value_length * 2 if kind == 1 else value_length
    value = data[at:at + size]
    at = _align(at + size)
    children = []
    while at < end:
        child = _block(data, at)
        children.append(child)
        at = _align(child[4])
    return key, value, kind == 1, children, end


def _text(value):
    return value.decode("utf-16-le").split("\0", 1)[0]


def read_version(data):
    key, value, _, children, _ = _block(_version_data(data), 0)
    if key != "VS_VERSION_INFO":
        raise VersionError(f"the version resource's key is {key!r}")
    if len(value) < 52:
        raise VersionError("the version resource has no fixed part")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
    if signature != FIXED_SIGNATURE:
        raise VersionError(f"the fixed part's signature is {signature:#x}")
    version = {"file": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
               "product": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
               "strings": {}, "translations": []}
    for child_key, _, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table, _, _, strings, _ in grandchildren:
                version["strings"][table] = {name: _text(text) for name, text, _, _, _ in strings}
        elif child_key == "VarFileInfo":
            for name, pairs, _, _, _ in grandchildren:
                if name == "Translation":
                    version["translations"] += list(struct.iter_unpack("<HH", pairs[:len(pairs) // 4 * 4]))
    return version


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        version = read_version(data)
    except VersionError as error:
        print(f"{sys.argv[1]}: {error}")
        return 1
    print("FILEVERSION    " + ".".join(map(str, version["file"])))
    print("PRODUCTVERSION " + ".".join(map(str, version["product"])))
    for table, strings in version["strings"].items():
        print(f"StringFileInfo {table}")
        for name, value in strings.items():
            print(f"  {name:17s}{value}")
    for language, code_page in version["translations"]:
        print(f"Translation    {language:#06x}, {code_page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
